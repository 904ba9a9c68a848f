#pragma once

#include "controls/MenuItem.h"

#include <QPointer>
#include <QWidget>

class QGridLayout;

// A small picker of special characters; a click on one types it into the
// control that has the keyboard focus. The picker never takes the focus itself,
// so the control being edited stays the target.
class CharacterPicker : public QWidget
{
    Q_OBJECT
public:
    explicit CharacterPicker(QWidget *parent = nullptr);

    // The one picker of the application, created on first use.
    static CharacterPicker *Shared();
    static QStringList Characters();

    // Types text into the control that has the focus (or had it last outside the picker).
    void Insert(const QString &text);
    QWidget *Target() const;

Q_SIGNALS:
    void Inserted(const QString &text);

private:
    QPointer<QWidget> mLastTarget;
};

// Edit > "Special Characters...": always enabled; opens the character picker.
class CharacterPaletteMenuItem : public MenuItem
{
    Q_OBJECT
public:
    explicit CharacterPaletteMenuItem(QObject *parent = nullptr);

    void Event_EnableMenu() override { Enable(); }
    bool Event_Action() override;
    bool ActsForItself() const override { return true; }
};
