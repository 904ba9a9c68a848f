#pragma once

// The row store behind MegaListbox: a flat list of the rows that are shown,
// each with its depth in the tree, so that a row index is the index the user
// sees. Folding a folder removes its descendants and unfolding asks the list's
// owner for them again, as a hierarchical list box does.
//
// Changes are announced to the view in one of two ways:
//  - directly (one insert, remove or data-change notification per change), or
//  - silently inside a batch (BeginSilent/EndSilent), after which the view is
//    told once through a model reset. A 20 000-row tree unfolds in one batch
//    with one reset instead of thousands of row insertions.
// Rows added while a folder unfolds are gathered in a side buffer and spliced
// in with one insertion when the unfolding ends, so building a tree costs one
// move of the row vector per folder, not per row.

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

struct MegaListCell
{
    QString text;
    QVariant tag;
    quint8 state = 0;  // check box: 0 unchecked, 1 checked, 2 indeterminate
    quint8 type = 0;   // 0 = the column's type
};

struct MegaListRow
{
    std::vector<MegaListCell> cells;  // may be shorter than the column count
    QVariant rowTag;
    int depth = 0;
    bool folder = false;
    bool expanded = false;
    bool mark = false;  // selection kept over a silent rebuild
};

class MegaListboxModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit MegaListboxModel(QObject *parent = nullptr);
    ~MegaListboxModel() override;

    // --- QAbstractItemModel: what the view has been told ---
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // --- the list's own view of the rows (pending rows included) ---
    int count() const { return int(m_rows.size() + m_pending.size()); }
    MegaListRow *row(int r);
    const MegaListRow *row(int r) const;
    const MegaListCell &cell(int r, int c) const;
    MegaListCell *mutableCell(int r, int c);  // nullptr when out of range
    int lastIndex() const { return m_lastIndex; }

    int columns() const { return m_columnCount; }
    void setColumns(int n);
    QString heading(int c) const;
    void setHeading(int c, const QString &text);
    int columnType(int c) const;
    void setColumnType(int c, int type);
    int effectiveType(int r, int c) const;

    // Structural changes (list indexes).
    int append(const QString &text, bool folder);  // honours an open unfolding
    void insert(int r, const QString &text, bool folder, int depth);
    void remove(int r);                              // with its descendants
    int removeDescendants(int r);                    // returns how many
    void clear();
    int descendantCount(int r) const;
    void moveColumnData(int a, int b);               // swap two columns' texts and tags
    void sortRows(int column, bool ascending);

    // Unfolding: rows appended between begin and end become children of r.
    void beginChildren(int r);
    void endChildren();

    // Announces a change of one row (all columns) to the view.
    void rowChanged(int r, int firstColumn, int lastColumn);

    // Silent batches.
    void beginSilent() { ++m_silent; }
    bool endSilent();  // true when the view must now be reset
    bool isSilent() const { return m_silent > 0; }
    bool resetPending() const { return m_resetPending; }
    void performReset();
    void flushPending();

    QModelIndex cellIndex(int r, int c) const;  // the announced index of a list row, or invalid

Q_SIGNALS:
    // Emitted once before the first silent structural change of a batch, while
    // the view still matches the rows; the list marks its selection then.
    void silentChangeStarting();

private:
    void touchStructure();
    int announced(int r) const;  // list index → announced row, -1 when not yet announced
    void startPendingIfNeeded();
    MegaListRow *makeRow(const QString &text, bool folder, int depth) const;

    std::vector<std::unique_ptr<MegaListRow>> m_rows;
    std::vector<std::unique_ptr<MegaListRow>> m_pending;
    int m_pendingAt = -1;                 // list index of the first pending row
    struct Unfolding { int parent; int depth; };
    std::vector<Unfolding> m_unfolding;   // open unfoldings, innermost last
    int m_columnCount = 1;
    QStringList m_headings;
    std::vector<quint8> m_columnTypes;
    int m_lastIndex = -1;
    int m_silent = 0;
    bool m_resetPending = false;
    int m_announcedCount = 0;
};
