#pragma once

#include "controls/undoMessenger.h"

#include <QTimer>

// The snapshot timer of a text control: when it fires it asks its messenger
// for a snapshot ("undoAction"); without a messenger it switches itself off.
class TMRUndoTimer : public QTimer
{
    Q_OBJECT
public:
    explicit TMRUndoTimer(undoMessenger *messenger, QObject *parent = nullptr);
    ~TMRUndoTimer() override;

    void Release() { myMessenger = nullptr; }
    void Event_Action();

private:
    undoMessenger *myMessenger = nullptr;
};
