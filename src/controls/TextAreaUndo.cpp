/*
 * Adapts QPlainTextEdit to UndoTextCore: the Core methods map text and selection onto the
 * document's cursor, textChanged feeds NoteEdit, and key, mouse, focus and menu events are raised
 * as signals or sent to the shared undo and popup code.
 */
#include "controls/TextAreaUndo.h"

#include "controls/TextFieldUndo.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>

TextAreaUndo::TextAreaUndo(QWidget *parent) : QPlainTextEdit(parent)
{
    InitUndo(this, true);
    connect(this, &QPlainTextEdit::textChanged, this, &TextAreaUndo::Event_TextChange);
}

TextAreaUndo::~TextAreaUndo()
{
    // Clears the timer's messenger, so a later timeout stops the timer rather than sending
    // undoAction.
    if (myUndoTimer)
        myUndoTimer->Release();
}

void TextAreaUndo::AppendText(const QString &text)
{
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    c.insertText(text);
}

int TextAreaUndo::ScrollPosition() const
{
    return verticalScrollBar()->value();
}

void TextAreaUndo::showEvent(QShowEvent *event)
{
    // The history is reset once, at the first show, and Open follows it.
    if (!mOpened) {
        mOpened = true;
        ResetHistory();
        Q_EMIT Open();
    }
    QPlainTextEdit::showEvent(event);
}

void TextAreaUndo::CoreSetText(const QString &value)
{
    // setPlainText emits textChanged at once; the flag keeps Event_TextChange from recording this
    // as a user edit.
    mSettingText = true;
    setPlainText(value);
    mSettingText = false;
}

int TextAreaUndo::CoreSelStart() const
{
    return textCursor().selectionStart();
}

int TextAreaUndo::CoreSelLength() const
{
    const QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void TextAreaUndo::CoreSetSelection(int start, int length)
{
    const int size = static_cast<int>(toPlainText().size());
    // With 10 characters, start 12 becomes 10 and any length then becomes 0.
    start = qBound(0, start, size);
    length = qBound(0, length, size - start);
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

QString TextAreaUndo::CoreSelText() const
{
    // The document marks line ends inside a selection with U+2029.
    return textCursor().selectedText().replace(QChar(0x2029), QLatin1Char('\n'));
}

void TextAreaUndo::CoreSetSelText(const QString &text)
{
    QTextCursor c = textCursor();
    c.insertText(text);
    setTextCursor(c);
}

void TextAreaUndo::CoreCursorToEnd()
{
    QTextCursor c = textCursor();
    c.movePosition(QTextCursor::End);
    setTextCursor(c);
}

void TextAreaUndo::Event_TextChange()
{
    if (!MultiLine) {
        QString value = toPlainText();
        // In one-line mode a text that StripLineEnd alters is written back with signals blocked,
        // so this slot does not run again, and raised as Action.
        if (StripLineEnd(value)) {
            {
                const QSignalBlocker block(this);
                setPlainText(value);
            }
            CoreCursorToEnd();
            verticalScrollBar()->setValue(0);
            Q_EMIT Action();
        }
    }
    // Only changes not made through CoreSetText count as edits.
    if (!mSettingText)
        NoteEdit();
    Q_EMIT TextChange();
}

bool TextAreaUndo::event(QEvent *e)
{
    if (e->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(e);
        // Ignoring the override leaves Undo and Redo to a matching shortcut; without one the key
        // still reaches keyPressEvent.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            e->ignore();
            return true;
        }
    }
    return QPlainTextEdit::event(e);
}

void TextAreaUndo::keyPressEvent(QKeyEvent *event)
{
    // Undo and Redo use the shared history, not the document's own.
    if (event->matches(QKeySequence::Undo)) {
        UndoAction();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        RedoAction();
        event->accept();
        return;
    }
    const bool lineEnd = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Action is raised before the handler runs, so a handled Return still raises it.
    if (!MultiLine && lineEnd)
        Q_EMIT Action();
    const QString key = TextFieldUndo::KeyString(event);
    Q_EMIT KeyDown(key);
    if (KeyDownHandler && KeyDownHandler(key)) {
        event->accept();
        return;
    }
    if (!MultiLine && lineEnd) {
        event->accept();  // a one-line area takes no line break
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextAreaUndo::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    Q_EMIT MouseDown(p.x(), p.y());
    if (MouseDownHandler && MouseDownHandler(p.x(), p.y())) {
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void TextAreaUndo::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    if (HasFocus)
        return;
    HasFocus = true;
    Q_EMIT GotFocus();
}

void TextAreaUndo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // Focus lost to a popup or another window keeps HasFocus and the selection; otherwise the
    // selection collapses to its start.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;
    HasFocus = false;
    if (CoreSelLength() > 0)
        CoreSetSelection(CoreSelStart(), 0);
    Q_EMIT LostFocus();
}

void TextAreaUndo::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    // ShowPopup takes the place of QPlainTextEdit's own menu.
    ShowPopup();
}
