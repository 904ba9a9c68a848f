#pragma once

// What the undo text field and text area share: the snapshot history and its
// timer, undo and redo, find-and-replace through the selection, the Speech
// commands and the contextual edit menu. The controls supply access to their
// text and selection.

#include "controls/TMRUndoTimer.h"
#include "controls/UndoHistory.h"
#include "controls/undoMessenger.h"

#include <QString>

#include <memory>

class MenuItem;
class QObject;
class QWidget;

class UndoTextCore : public undoMessenger
{
public:
    virtual ~UndoTextCore();

    bool sendMessage(const QString &message, const QVariant &payload) override;

    void StyleReplace(const QString &find, const QString &replacement);
    void StyleReplaceAll(const QString &find, const QString &replacement);
    // The text shown now becomes the start of the history.
    void ResetHistory();
    // Builds the contextual menu, shows it at the mouse and carries out the choice.
    void ShowPopup();
    // The contextual menu as ShowPopup builds it, and carrying out one item by its text.
    std::unique_ptr<MenuItem> BuildPopup();
    void CarryOutPopupItem(const QString &text);

    bool UndoAction();
    bool RedoAction();
    bool CanUndo() const;
    bool CanRedo() const { return history.CanRedo(); }
    const UndoHistory &History() const { return history; }

    void StartSpeaking();
    void StopSpeaking();

    // Removes one trailing line end (CR LF, else CR, else LF); true when one was removed.
    static bool StripLineEnd(QString &text);

    bool HasFocus = false;
    int lastticks = 0;

protected:
    void InitUndo(QObject *owner, bool withUndoItem);
    // Starts the snapshot timer after an edit (not for the control's own changes).
    void NoteEdit();
    void BindMenuHandlers(QObject *owner);
    void EnableEditItems();

    virtual QString CoreText() const = 0;
    virtual void CoreSetText(const QString &text) = 0;  // without raising TextChange
    virtual bool CoreReadOnly() const = 0;
    virtual bool CorePassword() const { return false; }
    virtual int CoreSelStart() const = 0;
    virtual int CoreSelLength() const = 0;
    virtual void CoreSetSelection(int start, int length) = 0;
    virtual QString CoreSelText() const = 0;
    virtual void CoreSetSelText(const QString &text) = 0;
    virtual void CoreSelectAll() = 0;
    virtual void CoreCursorToEnd() = 0;
    virtual QWidget *CoreWidget() = 0;
    // Raises the control's own EnableMenuItems event after its own enabling.
    virtual void RaiseEnableMenuItems() {}

    UndoHistory history;
    std::unique_ptr<TMRUndoTimer> myUndoTimer;

private:
    bool mWithUndoItem = false;
};
