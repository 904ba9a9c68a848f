/*
 * Wraps a single-line edit around the shared undo core. Each text change goes through
 * Event_TextChange, which strips a trailing line end, raises Action, and tells the core about
 * edits so that its timer can take a snapshot. CoreSetText sets mSettingText, so text the core
 * restores during undo or redo is not noted as a new edit. Key and mouse presses are first raised
 * as signals, and a handler answering true stops QLineEdit's default handling. The history is
 * reset at the first show, just before Open is raised.
 */
#include "controls/TextFieldUndo.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

TextFieldUndo::TextFieldUndo(QWidget *parent) : QLineEdit(parent)
{
    // False means this field's contextual menu has no Undo item; the menu handlers are bound to
    // this widget.
    InitUndo(this, false);
    connect(this, &QLineEdit::textChanged, this, &TextFieldUndo::Event_TextChange);
}

TextFieldUndo::~TextFieldUndo()
{
    if (myUndoTimer)
        myUndoTimer->Release();
}

void TextFieldUndo::AddUndoAction()
{
    history.redoString.clear();
    history.undoString.append(text());
}

void TextFieldUndo::showEvent(QShowEvent *event)
{
    if (!mOpened) {
        mOpened = true;
        // The reset comes before Open, so the text present at the first show becomes the base of
        // the history.
        ResetHistory();
        Q_EMIT Open();
    }
    QLineEdit::showEvent(event);
}

void TextFieldUndo::CoreSetText(const QString &value)
{
    // textChanged from this setText reaches Event_TextChange while the flag is still set, so
    // NoteEdit is skipped for the core's own text.
    mSettingText = true;
    setText(value);
    mSettingText = false;
}

int TextFieldUndo::CoreSelStart() const
{
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

int TextFieldUndo::CoreSelLength() const
{
    return hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
}

void TextFieldUndo::CoreSetSelection(int start, int length)
{
    // Clamps into the text. With "abc", a start of 5 becomes 3, and a length of 4 from start 1
    // becomes 2; a zero length only moves the cursor.
    start = qBound(0, start, static_cast<int>(text().size()));
    length = qBound(0, length, static_cast<int>(text().size()) - start);
    if (length > 0)
        setSelection(start, length);
    else
        setCursorPosition(start);
}

void TextFieldUndo::Event_TextChange()
{
    QString value = text();
    // A value ending in a line end loses it. The blocker keeps the inner setText from re-entering
    // this slot, and the cursor goes to the end.
    if (StripLineEnd(value)) {
        {
            const QSignalBlocker block(this);
            setText(value);
        }
        setCursorPosition(static_cast<int>(value.size()));
        Q_EMIT Action();
    }
    // TextChange is raised for every change, but only changes the core did not make start the
    // snapshot timer.
    if (!mSettingText)
        NoteEdit();
    Q_EMIT TextChange();
}

QString TextFieldUndo::KeyString(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return: return QString(QChar(13));
    case Qt::Key_Enter: return QString(QChar(3));
    case Qt::Key_Backspace: return QString(QChar(8));
    case Qt::Key_Tab: return QString(QChar(9));
    case Qt::Key_Escape: return QString(QChar(27));
    case Qt::Key_Left: return QString(QChar(28));
    case Qt::Key_Right: return QString(QChar(29));
    case Qt::Key_Up: return QString(QChar(30));
    case Qt::Key_Down: return QString(QChar(31));
    case Qt::Key_Delete: return QString(QChar(127));
    default: return event->text();
    }
}

bool TextFieldUndo::event(QEvent *e)
{
    // Answering true with the event ignored skips QLineEdit's own handling of the override, which
    // would accept the keys for its built-in undo.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(e);
        // Undo and redo go through the menu commands, to this field's own history.
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            e->ignore();
            return true;
        }
    }
    return QLineEdit::event(e);
}

void TextFieldUndo::keyPressEvent(QKeyEvent *event)
{
    // Action is raised before QLineEdit handles the key itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT Action();
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Without the menu bar's shortcuts (a window that does not carry them) the
    // keys still reach this field's own history.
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
    // Every other key is raised as KeyDown with its key-event string; a handler answering true
    // swallows it before the field sees it.
    const QString key = KeyString(event);
    Q_EMIT KeyDown(key);
    if (KeyDownHandler && KeyDownHandler(key)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextFieldUndo::mousePressEvent(QMouseEvent *event)
{
    // Coordinates are local to the field; a handler answering true keeps QLineEdit from placing
    // the cursor or starting a selection.
    const QPoint p = event->position().toPoint();
    Q_EMIT MouseDown(p.x(), p.y());
    if (MouseDownHandler && MouseDownHandler(p.x(), p.y())) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void TextFieldUndo::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // HasFocus stays true across a popup or window-activation focus loss (see focusOutEvent), so
    // GotFocus is raised only when focus really returns.
    if (HasFocus)
        return;  // back from a menu or another window
    HasFocus = true;
    Q_EMIT GotFocus();
}

void TextFieldUndo::focusOutEvent(QFocusEvent *event)
{
    // Captured before the base class runs. On a real loss of focus the selection collapses to a
    // cursor at its start: a selection from 2 to 5 leaves the cursor at 2.
    const bool selected = hasSelectedText();
    const int start = selected ? selectionStart() : cursorPosition();
    QLineEdit::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
        return;  // the focus stays here; the selection too (the contextual menu acts on it)
    HasFocus = false;
    if (selected)
        setCursorPosition(start);
    Q_EMIT LostFocus();
}

void TextFieldUndo::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepting the event keeps QLineEdit's own menu from showing; the shared popup takes its
    // place.
    event->accept();
    ShowPopup();
}
