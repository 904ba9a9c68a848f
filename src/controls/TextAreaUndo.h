/*
 * Joins QPlainTextEdit to UndoTextCore: the Core overrides give the shared undo code the text,
 * selection and read-only state, and RaiseEnableMenuItems turns its enabling request into the
 * EnableMenuItems signal.
 */
#pragma once

// The multi-line text area of the program's forms: the undo field's history,
// menu commands, contextual menu (headed by Undo) and find-and-replace. While
// MultiLine is off it keeps to one line: Return, Enter or a trailing line end
// is raised as Action.

#include "controls/UndoTextCore.h"

#include <QPlainTextEdit>

#include <functional>

class TextAreaUndo : public QPlainTextEdit, public UndoTextCore
{
    Q_OBJECT
public:
    explicit TextAreaUndo(QWidget *parent = nullptr);
    ~TextAreaUndo() override;

    // When off, Return and Enter are swallowed after raising Action, and a line end left in the
    // text is stripped.
    bool MultiLine = true;

    QString Text() const { return toPlainText(); }
    // Unlike CoreSetText, this change reaches NoteEdit as an edit.
    void SetText(const QString &text) { setPlainText(text); }
    void AppendText(const QString &text);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool on) { setReadOnly(on); }
    int SelStart() const { return CoreSelStart(); }
    int SelLength() const { return CoreSelLength(); }
    // Selection changes go through CoreSetSelection, which clamps them to the text; SetSelStart
    // collapses the selection and SetSelLength keeps the current start.
    void SetSelStart(int start) { CoreSetSelection(start, 0); }
    void SetSelLength(int length) { CoreSetSelection(SelStart(), length); }
    QString SelText() const { return CoreSelText(); }
    void SetSelText(const QString &text) { CoreSetSelText(text); }
    void SelectAll() { selectAll(); }
    int ScrollPosition() const;

    // Returning true consumes the key or press; KeyDown and MouseDown are emitted first either
    // way.
    std::function<bool(const QString &key)> KeyDownHandler;
    std::function<bool(int x, int y)> MouseDownHandler;

Q_SIGNALS:
    void TextChange();
    void EnableMenuItems();
    void Open();
    void MouseDown(int x, int y);
    void Action();
    void KeyDown(const QString &key);
    void GotFocus();
    void LostFocus();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;

    QString CoreText() const override { return toPlainText(); }
    void CoreSetText(const QString &text) override;
    bool CoreReadOnly() const override { return isReadOnly(); }
    int CoreSelStart() const override;
    int CoreSelLength() const override;
    void CoreSetSelection(int start, int length) override;
    QString CoreSelText() const override;
    void CoreSetSelText(const QString &text) override;
    void CoreSelectAll() override { selectAll(); }
    void CoreCursorToEnd() override;
    QWidget *CoreWidget() override { return this; }
    void RaiseEnableMenuItems() override { Q_EMIT EnableMenuItems(); }

private:
    void Event_TextChange();
    bool mOpened = false;
    // Set only while CoreSetText runs.
    bool mSettingText = false;
};
