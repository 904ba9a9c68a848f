#pragma once

// The questions the software update asks the user, in modal message boxes on
// the GUI thread, and what it hands to the desktop (a web page to open, a file
// to show in the file manager). Tests install handlers in place of the user
// and of the desktop.

#include "core/FolderItem.h"

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace UpdatePrompts {

struct Question
{
    QString message;        // the box's text
    QString explanation;    // its informative text (shown as plain text)
    QString actionCaption;  // the default button; empty: "OK"
    QString cancelCaption;  // the cancel button; empty: "Cancel"
    bool stopIcon = false;  // the critical icon instead of the warning one
};

enum Answer { Action, Cancel };

using Handler = std::function<Answer(QWidget *parent, const Question &question)>;

// Asks question modally and returns the button pressed. GUI thread only.
Answer Ask(QWidget *parent, const Question &question);

// Installs handler in place of the message box and returns the previous one;
// an empty handler puts the message box back.
Handler SetHandler(Handler handler);

// Opens address in the user's web browser, but only a non-empty http or https
// address; answers whether it was handed on.
bool ShowURL(const QString &address);
// Shows the item selected in the file manager.
void Reveal(const FolderItem &item);

struct Desktop
{
    std::function<void(const QUrl &page)> openPage;
    std::function<void(const FolderItem &item)> reveal;
};
// Installs desktop in place of the real one and returns the previous one;
// empty members put the real desktop back.
Desktop SetDesktop(Desktop desktop);

}  // namespace UpdatePrompts
