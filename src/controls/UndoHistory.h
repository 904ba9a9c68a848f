#pragma once

#include <QString>
#include <QStringList>

// Snapshot history of a text control. The newest snapshot stands for the text
// shown, so undo needs two. Undo moves the newest snapshot to the redo list and
// redo moves it back; a new edit empties the redo list.
class UndoHistory
{
public:
    // The text at the start of editing: the first snapshot.
    void Reset(const QString &text);
    // The snapshot step: records text when it differs from the last text seen
    // (ignoring letter case). True when a snapshot was recorded.
    bool Snapshot(const QString &text);
    bool CanUndo() const { return undoString.size() >= 2; }
    bool CanRedo() const { return !redoString.isEmpty(); }
    // The text to show after one undo / redo step, or a null string when there is none.
    QString Undo();
    QString Redo();
    // Records text shown by the control itself as the last text seen.
    void Seen(const QString &text) { sLastText = text; }

    QStringList undoString;
    QStringList redoString;
    QString sLastText;
    bool Undoing = false;
};
