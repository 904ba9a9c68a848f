/*
 * Keeps one process-wide message handler behind a mutex. showMessage copies the handler under the
 * lock and calls the copy outside it, so a handler may itself call showMessage or
 * setMessageHandler without deadlock.
 */
#include "platform/MessagePrompt.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdio>

namespace platform {

namespace {

QMutex &handlerMutex()
{
    static QMutex mutex;
    return mutex;
}

MessageHandler &installedHandler()
{
    static MessageHandler handler;
    return handler;
}

void writeToStandardError(const UserMessage &message)
{
    QByteArray text = message.headline.toUtf8();
    if (!message.explanation.isEmpty())
        text += "\n" + message.explanation.toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

}  // namespace

void showMessage(const QString &headline, const QString &explanation)
{
    MessageHandler handler;
    {
        QMutexLocker lock(&handlerMutex());
        // Because of this copy, a message taken just before a replacement still goes to the old
        // handler.
        handler = installedHandler();
    }
    const UserMessage message{headline, explanation};
    if (handler)
        handler(message);
    else
        writeToStandardError(message);
}

MessageHandler setMessageHandler(MessageHandler handler)
{
    QMutexLocker lock(&handlerMutex());
    // The previous handler is returned so that a test can put it back when it is done.
    MessageHandler previous = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return previous;
}

}  // namespace platform
