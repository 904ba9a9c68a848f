/*
 * Cell painting and row height are handed to the owning MegaListbox, and editable cells get a
 * frameless QLineEdit. The delegate remembers the open editor and its index so its key filter can
 * offer keys to the list's editor handling first. An unhandled Tab or Backtab commits the text
 * through the list and closes the editor.
 */
#include "controls/MegaListboxDelegate.h"

#include "controls/MegaListbox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

MegaListboxDelegate::MegaListboxDelegate(MegaListbox *list)
    : QStyledItemDelegate(list)
    , m_list(list)
{
}

void MegaListboxDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // The list draws the whole cell itself, so the style's own painting is never called.
    m_list->paintCell(*painter, option.rect, index.row(), index.column());
}

QSize MegaListboxDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Every row gets the list's single row height; the width is just the given rect's.
    return QSize(option.rect.width(), m_list->GetRowHeight());
}

QWidget *MegaListboxDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                           const QModelIndex &index) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    // Only the latest editor is tracked; destroyEditor clears it only when that same editor goes.
    m_editor = editor;
    m_editing = index;
    return editor;
}

void MegaListboxDelegate::setModelData(QWidget *editor, QAbstractItemModel *,
                                       const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        m_list->commitEditedCell(index.row(), index.column(), line->text());
}

void MegaListboxDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    QRect r = option.rect;
    // textLeft is in cell coordinates, so the editor starts after the tree indentation and check
    // box.
    r.setLeft(r.left() + m_list->textLeft(index.row(), index.column()));
    editor->setGeometry(r);
}

void MegaListboxDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (editor == m_editor) {
        m_editor = nullptr;
        m_editing = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void MegaListboxDelegate::commitAndClose()
{
    // Does nothing when no editor is open.
    if (QLineEdit *editor = m_editor) {
        Q_EMIT commitData(editor);
        Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool MegaListboxDelegate::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && object == m_editor && m_editing.isValid()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool isTab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        const bool shiftTab = key->key() == Qt::Key_Backtab
            || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        const QString text = MegaListbox::keyText(key);
        // Keys with empty text skip the list; a true answer swallows the key.
        if (!text.isEmpty() && m_list->handleEditorKey(m_editing.row(), m_editing.column(), text, shiftTab))
            return true;
        // Tab ends editing instead of moving focus; commitData reaches commitEditedCell through
        // setModelData.
        if (isTab) {
            commitAndClose();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
