/*
 * Keeps both stacks as lists whose last element is the top. Undo and Redo move one snapshot
 * between them and set sLastText to the snapshot now shown.
 */
#include "controls/UndoHistory.h"

void UndoHistory::Reset(const QString &text)
{
    undoString = QStringList{text};
    redoString.clear();
    sLastText = text;
}

bool UndoHistory::Snapshot(const QString &text)
{
    bool recorded = false;
    // The comparison ignores case: changing "abc" to "ABC" records nothing, though sLastText still
    // becomes the new text.
    if (text.compare(sLastText, Qt::CaseInsensitive) != 0) {
        redoString.clear();
        undoString.append(text);
        recorded = true;
    }
    sLastText = text;
    return recorded;
}

QString UndoHistory::Undo()
{
    if (!CanUndo())
        return QString();
    redoString.append(undoString.takeLast());
    sLastText = undoString.last();
    return sLastText;
}

QString UndoHistory::Redo()
{
    if (!CanRedo())
        return QString();
    undoString.append(redoString.takeLast());
    sLastText = undoString.last();
    return sLastText;
}
