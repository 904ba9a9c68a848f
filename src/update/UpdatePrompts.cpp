/*
 * Asks the update's questions in a QMessageBox unless a handler is installed, and passes web pages
 * and files to the desktop or to a replacement Desktop. Both replacements live in function-local
 * statics. SetHandler and SetDesktop swap them in and hand back the previous one, so a test can
 * restore it.
 */
#include "update/UpdatePrompts.h"

#include "update/WebAddress.h"

#include "core/FileCommands.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace UpdatePrompts {

namespace {

Handler &installed()
{
    static Handler handler;
    return handler;
}

Desktop &desktop()
{
    static Desktop d;
    return d;
}

Answer showBox(QWidget *parent, const Question &question)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Trevalon"));
    box.setIcon(question.stopIcon ? QMessageBox::Critical : QMessageBox::Warning);
    box.setText(question.message);
    box.setInformativeText(question.explanation);
    // Archive entry names and server texts are never read as markup.
    box.setTextFormat(Qt::PlainText);
    // setTextFormat covers only the main text; the informative label is looked up by its Qt object
    // name and set apart from it.
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *action = box.addButton(
        question.actionCaption.isEmpty() ? QStringLiteral("OK") : question.actionCaption, QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(
        question.cancelCaption.isEmpty() ? QStringLiteral("Cancel") : question.cancelCaption, QMessageBox::RejectRole);
    box.setDefaultButton(action);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape presses cancel, and any button other than the action button counts as Cancel.
    return box.clickedButton() == action ? Action : Cancel;
}

}  // namespace

Answer Ask(QWidget *parent, const Question &question)
{
    // An installed handler replaces the box entirely; no box is shown.
    if (const Handler &handler = installed())
        return handler(parent, question);
    return showBox(parent, question);
}

Handler SetHandler(Handler handler)
{
    Handler previous = std::move(installed());
    installed() = std::move(handler);
    return previous;
}

bool ShowURL(const QString &address)
{
    // The address comes from the update feed: nothing but a web page is
    // opened (no file, no other program's scheme).
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // Only an address that IsWebAddress accepts is handed on; anything else is dropped and false
    // is returned.
    if (!IsWebAddress(url))
        return false;
    if (desktop().openPage)
        desktop().openPage(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void Reveal(const FolderItem &item)
{
    if (desktop().reveal)
        desktop().reveal(item);
    else
        FileCommands::RevealInFinder(item);
}

Desktop SetDesktop(Desktop replacement)
{
    Desktop previous = std::move(desktop());
    desktop() = std::move(replacement);
    return previous;
}

}  // namespace UpdatePrompts
