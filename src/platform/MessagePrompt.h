#pragma once

// Messages for the user that code without widgets may raise. The GUI installs
// a handler that shows a message box on the GUI thread; until then (and in
// tests) the default handler writes the message to standard error. Tests may
// install a recording handler instead.

#include <QString>

#include <functional>

namespace platform {

struct UserMessage
{
    QString headline;     // the message box's text
    QString explanation;  // its informative text; may be empty
};

using MessageHandler = std::function<void(const UserMessage &)>;

// Shows (or hands to the installed handler) one message. Safe to call from any
// thread; the handler decides how to reach the GUI thread.
void showMessage(const QString &headline, const QString &explanation = QString());

// Installs handler and returns the one it replaces; an empty handler puts the
// default (standard error) back.
MessageHandler setMessageHandler(MessageHandler handler);

}  // namespace platform
