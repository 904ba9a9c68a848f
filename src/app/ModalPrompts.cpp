/*
 * Shows the application's message boxes through one replaceable handler kept in a function-local
 * static. Tell and Ask pack their texts into a Prompt and pass it to run. run gives the Prompt to
 * the installed handler when one is set, and otherwise builds a QMessageBox. SetHandler swaps the
 * handler and hands back the one it replaced.
 */
#include "app/ModalPrompts.h"

#include <QLabel>
#include <QMessageBox>

namespace ModalPrompts {

namespace {

Handler &installed()
{
    // The static is built on its first use, so a handler can be installed before any box has been
    // shown.
    static Handler handler;
    return handler;
}

int showBox(QWidget *parent, const Prompt &prompt)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Trevalon"));
    box.setText(prompt.headline);
    box.setInformativeText(prompt.explanation);
    if (prompt.format == TextFormat::Plain) {
        // Text from outside the program is never read as markup.
        box.setTextFormat(Qt::PlainText);
        // setTextFormat covers only the main text, because the informative text has its own label.
        // That label is found by its Qt object name; if no child has that name, its format is left
        // as it is.
        if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    if (prompt.question) {
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Any answer but Yes, including closing the box, gives No.
        return box.exec() == QMessageBox::Yes ? Yes : No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return 0;
}

int run(QWidget *parent, const Prompt &prompt)
{
    if (const Handler &handler = installed())
        return handler(parent, prompt);
    return showBox(parent, prompt);
}

}  // namespace

void Tell(QWidget *parent, const QString &headline, const QString &explanation, TextFormat format)
{
    run(parent, Prompt{headline, explanation, format, false});
}

int Ask(QWidget *parent, const QString &headline, const QString &explanation)
{
    // A handler may return any int; every value other than Yes becomes No, so callers only ever
    // see the two answers.
    return run(parent, Prompt{headline, explanation, TextFormat::Auto, true}) == Yes ? Yes : No;
}

Handler SetHandler(Handler handler)
{
    // The old handler is moved out before the new one is stored, so the value returned is the
    // replaced one. An empty handler left installed makes run fall back to the box.
    Handler previous = std::move(installed());
    installed() = std::move(handler);
    return previous;
}

}  // namespace ModalPrompts
