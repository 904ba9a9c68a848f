#pragma once

// Collects the user messages shown while it lives, in place of showing them.

#include "platform/MessagePrompt.h"

#include <QList>

namespace testmessages {

struct RecordedMessages
{
    QList<platform::UserMessage> messages;
    platform::MessageHandler previous;

    RecordedMessages()
    {
        previous = platform::setMessageHandler([this](const platform::UserMessage &m) { messages.append(m); });
    }
    ~RecordedMessages() { platform::setMessageHandler(previous); }
    RecordedMessages(const RecordedMessages &) = delete;
    RecordedMessages &operator=(const RecordedMessages &) = delete;
};

}  // namespace testmessages
