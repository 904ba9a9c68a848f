/*
 * Each timeout sends undoAction to the messenger; once Release clears it, the next timeout stops
 * the timer instead.
 */
#include "controls/TMRUndoTimer.h"

TMRUndoTimer::TMRUndoTimer(undoMessenger *messenger, QObject *parent) : QTimer(parent), myMessenger(messenger)
{
    connect(this, &QTimer::timeout, this, &TMRUndoTimer::Event_Action);
}

TMRUndoTimer::~TMRUndoTimer()
{
    myMessenger = nullptr;
}

void TMRUndoTimer::Event_Action()
{
    if (myMessenger)
        myMessenger->sendMessage(QStringLiteral("undoAction"), QVariant());
    else
        stop();
}
