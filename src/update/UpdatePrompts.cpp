#include "update/UpdatePrompts.h"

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

Answer showBox(QWidget *parent, const Question &question)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Trevalon"));
    box.setIcon(question.stopIcon ? QMessageBox::Critical : QMessageBox::Warning);
    box.setText(question.message);
    box.setInformativeText(question.explanation);
    // Archive entry names and server texts are never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QPushButton *action = box.addButton(
        question.actionCaption.isEmpty() ? QStringLiteral("OK") : question.actionCaption, QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(
        question.cancelCaption.isEmpty() ? QStringLiteral("Cancel") : question.cancelCaption, QMessageBox::RejectRole);
    box.setDefaultButton(action);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == action ? Action : Cancel;
}

}  // namespace

Answer Ask(QWidget *parent, const Question &question)
{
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

}  // namespace UpdatePrompts
