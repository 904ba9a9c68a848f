#pragma once

// The single-line text field of the program's forms: a history of snapshots
// for undo and redo, Return, Enter or a trailing line end raised as Action,
// the Edit and Speech menu commands, a contextual edit menu, and
// find-and-replace through the selection. A password field is never copied,
// cut or read aloud.

#include "controls/UndoTextCore.h"

#include <QLineEdit>

#include <functional>

class TextFieldUndo : public QLineEdit, public UndoTextCore
{
    Q_OBJECT
public:
    explicit TextFieldUndo(QWidget *parent = nullptr);
    ~TextFieldUndo() override;

    QString Text() const { return text(); }
    void SetText(const QString &text) { setText(text); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool on) { setReadOnly(on); }
    bool Password() const { return echoMode() != QLineEdit::Normal; }
    void SetPassword(bool on) { setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); }
    int SelStart() const { return CoreSelStart(); }
    int SelLength() const { return CoreSelLength(); }
    void SetSelStart(int start) { CoreSetSelection(start, 0); }
    void SetSelLength(int length) { CoreSetSelection(SelStart(), length); }
    QString SelText() const { return selectedText(); }
    void SetSelText(const QString &text) { CoreSetSelText(text); }
    void SelectAll() { selectAll(); }

    // Empties the redo list and records the text shown as a snapshot.
    void AddUndoAction();

    // Answers of the Boolean events (true: handled).
    std::function<bool(const QString &key)> KeyDownHandler;
    std::function<bool(int x, int y)> MouseDownHandler;

    // The key as the key events name it: Return "\r", Enter char 3, arrows 28 to 31...
    static QString KeyString(const QKeyEvent *event);

Q_SIGNALS:
    void TextChange();
    void EnableMenuItems();
    void Open();
    void MouseDown(int x, int y);
    void KeyDown(const QString &key);
    void GotFocus();
    void LostFocus();
    void Action();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;

    QString CoreText() const override { return text(); }
    void CoreSetText(const QString &text) override;
    bool CoreReadOnly() const override { return isReadOnly(); }
    bool CorePassword() const override { return Password(); }
    int CoreSelStart() const override;
    int CoreSelLength() const override;
    void CoreSetSelection(int start, int length) override;
    QString CoreSelText() const override { return selectedText(); }
    void CoreSetSelText(const QString &text) override { insert(text); }
    void CoreSelectAll() override { selectAll(); }
    void CoreCursorToEnd() override { setCursorPosition(static_cast<int>(text().size())); }
    QWidget *CoreWidget() override { return this; }
    void RaiseEnableMenuItems() override { Q_EMIT EnableMenuItems(); }

private:
    void Event_TextChange();
    bool mOpened = false;
    bool mSettingText = false;
};
