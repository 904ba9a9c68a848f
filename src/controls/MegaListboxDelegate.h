#pragma once

// Paints MegaListbox cells through the list's own painting and edits its
// editable cells with a line edit whose keys go to the list first.

#include <QPointer>
#include <QStyledItemDelegate>

class MegaListbox;
#include <QLineEdit>

class MegaListboxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MegaListboxDelegate(MegaListbox *list);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    QLineEdit *activeEditor() const { return m_editor; }
    // Commits the open editor's text and closes it.
    void commitAndClose();

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    MegaListbox *m_list;
    mutable QPointer<QLineEdit> m_editor;
    mutable QPersistentModelIndex m_editing;
};
