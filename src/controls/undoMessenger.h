#pragma once

#include <QString>
#include <QVariant>

// The one-method interface through which the snapshot timer reports to its text control.
class undoMessenger
{
public:
    virtual ~undoMessenger() = default;
    virtual bool sendMessage(const QString &message, const QVariant &payload) = 0;
};
