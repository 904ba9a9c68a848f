#pragma once

#include "controls/MenuItem.h"

#include <QPointer>
#include <QWidget>

// One open window in the Window menu; its caption follows the window's title
// and it carries the check mark while its window is the frontmost ordinary one.
class WindowMenuItem : public MenuItem
{
    Q_OBJECT
public:
    // Appends itself to the Window menu.
    explicit WindowMenuItem(QWidget *window);

    void ShowWindow();
    QWidget *GetWindow() const { return mWindow; }

    bool Event_Action() override;
    void Event_EnableMenu() override;
    bool ActsForItself() const override { return true; }

private:
    QPointer<QWidget> mWindow;
};
