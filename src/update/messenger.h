#pragma once

// How a job reports to the object that owns it: a message name and a payload.
// The extraction thread sends exactly one message per run, "Uncompressed" or
// "Error", with a FolderItem as payload; the answer is not used.

#include <QString>
#include <QVariant>

class messenger
{
public:
    virtual ~messenger() = default;
    virtual bool SendMessage(const QString &message, const QVariant &payload) = 0;
};
