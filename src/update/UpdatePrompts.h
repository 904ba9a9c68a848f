#pragma once

// The questions the software update asks the user, in modal message boxes on
// the GUI thread. Tests install a handler that answers in place of the user.

#include <QString>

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

}  // namespace UpdatePrompts
