#include "controls/CloseOnEscape.h"

#include "controls/MenuRouter.h"

#include <QShortcut>
#include <QWidget>

namespace CloseOnEscape {

void Attach(QWidget *window)
{
    if (!window)
        return;
    // The shortcut works within its window (the default context) and goes
    // with it; the window is the receiver, so no call outlives it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    MenuRouter::AttachShortcuts(window);
}

}  // namespace CloseOnEscape
