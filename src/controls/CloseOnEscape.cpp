#include "controls/CloseOnEscape.h"

#include "controls/MenuRouter.h"

#include <QPointer>
#include <QShortcut>
#include <QWidget>

namespace CloseOnEscape {

void Attach(QWidget *window)
{
    if (!window)
        return;
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, [w = QPointer<QWidget>(window)] {
        if (w)
            w->close();
    });
    MenuRouter::AttachShortcuts(window);
}

}  // namespace CloseOnEscape
