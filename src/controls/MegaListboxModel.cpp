/*
 * Stores a tree as a flat, pre-ordered list of rows in which each row records its depth, so a
 * row's descendants are the consecutive rows after it that are deeper. Changes reach the view in
 * one of two ways. Outside a silent batch, each change sends its own insert, remove, reset or
 * data-change notification. Inside one, touchStructure freezes the view's row count, and the view
 * hears nothing until endSilent reports a pending reset and the caller runs performReset. Rows
 * appended between beginChildren and endChildren collect in m_pending, and flushPending splices
 * them into m_rows in one insertion; row() and announced() translate list indexes across that gap.
 */
#include "controls/MegaListboxModel.h"

#include <algorithm>
#include <iterator>

MegaListboxModel::MegaListboxModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    // Headings and types start with one slot to match the initial m_columnCount of 1.
    m_headings.resize(1);
    m_columnTypes.resize(1, 0);
}

MegaListboxModel::~MegaListboxModel() = default;

int MegaListboxModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Once a silent batch has changed the structure, the view keeps seeing the row count it had
    // before the batch, because it learns of the changes only at performReset.
    if (m_silent && m_resetPending)
        return m_announcedCount;
    return int(m_rows.size());
}

int MegaListboxModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columnCount;
}

QVariant MegaListboxModel::data(const QModelIndex &index, int role) const
{
    // Only rows in m_rows are visible to the view; pending rows have no model index yet. A cell
    // beyond a short row's vector reads as an empty variant.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const MegaListRow &r = *m_rows[size_t(index.row())];
    const size_t c = size_t(index.column());
    if (c >= r.cells.size())
        return {};
    const MegaListCell &cell = r.cells[c];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell.text;
    case Qt::UserRole:
        return cell.tag;
    default:
        return {};
    }
}

QVariant MegaListboxModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return heading(section);
    return {};
}

Qt::ItemFlags MegaListboxModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows are flat for the view: folding is the list's own business.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.row() < int(m_rows.size())) {
        const MegaListRow &r = *m_rows[size_t(index.row())];
        const size_t c = size_t(index.column());
        // A cell's own nonzero type overrides its column's type, and only the effective type 3
        // makes a cell editable.
        const int type = (c < r.cells.size() && r.cells[c].type) ? r.cells[c].type : columnType(index.column());
        if (type == 3)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

MegaListRow *MegaListboxModel::row(int r)
{
    // Forwards to the const overload so both share the pending-row index translation.
    return const_cast<MegaListRow *>(static_cast<const MegaListboxModel *>(this)->row(r));
}

const MegaListRow *MegaListboxModel::row(int r) const
{
    if (r < 0)
        return nullptr;
    // Pending rows take list indexes m_pendingAt to m_pendingAt+size-1, and later indexes step
    // back over them. For example, with m_pendingAt 5 and three pending rows, r=6 gives pending[1]
    // and r=9 gives m_rows[6].
    if (m_pendingAt >= 0 && r >= m_pendingAt) {
        const int k = r - m_pendingAt;
        if (k < int(m_pending.size()))
            return m_pending[size_t(k)].get();
        r -= int(m_pending.size());
    }
    return r < int(m_rows.size()) ? m_rows[size_t(r)].get() : nullptr;
}

const MegaListCell &MegaListboxModel::cell(int r, int c) const
{
    // A function-local static lets out-of-range lookups return a reference that stays valid.
    static const MegaListCell empty;
    const MegaListRow *p = row(r);
    if (!p || c < 0 || size_t(c) >= p->cells.size())
        return empty;
    return p->cells[size_t(c)];
}

MegaListCell *MegaListboxModel::mutableCell(int r, int c)
{
    MegaListRow *p = row(r);
    if (!p || c < 0 || c >= m_columnCount)
        return nullptr;
    // Short rows are grown to the full column count so that a real stored cell is returned.
    // Growing the vector can move its cells, so earlier pointers into the same row should not be
    // kept across this call.
    if (size_t(c) >= p->cells.size())
        p->cells.resize(size_t(m_columnCount));
    return &p->cells[size_t(c)];
}

void MegaListboxModel::setColumns(int n)
{
    // The column count never drops below one.
    n = std::max(1, n);
    if (n == m_columnCount)
        return;
    // While a reset is already pending the view is not told about column changes, since the coming
    // reset covers them.
    const bool tell = !(m_silent && m_resetPending);
    if (n > m_columnCount) {
        if (tell)
            beginInsertColumns(QModelIndex(), m_columnCount, n - 1);
        m_columnCount = n;
        m_headings.resize(n);
        m_columnTypes.resize(size_t(n), 0);
        if (tell)
            endInsertColumns();
    } else {
        if (tell)
            beginRemoveColumns(QModelIndex(), n, m_columnCount - 1);
        m_columnCount = n;
        m_headings.resize(n);
        m_columnTypes.resize(size_t(n), 0);
        // Shrinking truncates both stored and pending rows; growing leaves short rows short,
        // because cell() and mutableCell() handle them.
        for (auto &r : m_rows)
            if (r->cells.size() > size_t(n))
                r->cells.resize(size_t(n));
        for (auto &r : m_pending)
            if (r->cells.size() > size_t(n))
                r->cells.resize(size_t(n));
        if (tell)
            endRemoveColumns();
    }
}

QString MegaListboxModel::heading(int c) const
{
    return (c >= 0 && c < m_headings.size()) ? m_headings.at(c) : QString();
}

void MegaListboxModel::setHeading(int c, const QString &text)
{
    if (c < 0 || c >= m_columnCount)
        return;
    m_headings[c] = text;
    Q_EMIT headerDataChanged(Qt::Horizontal, c, c);
}

int MegaListboxModel::columnType(int c) const
{
    return (c >= 0 && size_t(c) < m_columnTypes.size()) ? m_columnTypes[size_t(c)] : 0;
}

void MegaListboxModel::setColumnType(int c, int type)
{
    if (c < 0 || c >= m_columnCount)
        return;
    // The type is stored as quint8, so an int outside 0–255 is reduced modulo 256.
    m_columnTypes[size_t(c)] = quint8(type);
    // Every announced row in the column is refreshed, because both flags() and painting depend on
    // the effective type.
    if (!isSilent() && !m_rows.empty())
        Q_EMIT dataChanged(index(0, c), index(int(m_rows.size()) - 1, c));
}

int MegaListboxModel::effectiveType(int r, int c) const
{
    // An own type of 0 means the cell inherits its column's type.
    const int own = cell(r, c).type;
    return own ? own : columnType(c);
}

MegaListRow *MegaListboxModel::makeRow(const QString &text, bool folder, int depth) const
{
    auto *r = new MegaListRow;
    // Each new row gets one cell per current column, with text only in column 0.
    r->cells.resize(size_t(m_columnCount));
    r->cells[0].text = text;
    r->folder = folder;
    r->depth = depth;
    return r;
}

void MegaListboxModel::touchStructure()
{
    // Only the first structural change of a batch acts here. The count is recorded and the signal
    // is sent before m_resetPending is set and before the change is made, so handlers still see
    // rowCount and announced() matching the view.
    if (m_silent && !m_resetPending) {
        m_announcedCount = int(m_rows.size());
        Q_EMIT silentChangeStarting();
        m_resetPending = true;
    }
}

int MegaListboxModel::announced(int r) const
{
    // Returns the view row for a list index, or -1 while a reset is pending or for a pending row.
    // For example, with m_pendingAt 5 and two pending rows, r=8 maps to 6.
    if (r < 0 || (m_silent && m_resetPending))
        return -1;
    if (m_pendingAt >= 0 && r >= m_pendingAt) {
        if (r < m_pendingAt + int(m_pending.size()))
            return -1;
        r -= int(m_pending.size());
    }
    return r < int(m_rows.size()) ? r : -1;
}

QModelIndex MegaListboxModel::cellIndex(int r, int c) const
{
    const int a = announced(r);
    return a < 0 ? QModelIndex() : index(a, c);
}

// Counts the consecutive following rows that are deeper than r, pending ones included, and stops
// at the first row of equal or smaller depth. For depths 0,1,2,1,0, row 0 has three descendants.
int MegaListboxModel::descendantCount(int r) const
{
    const MegaListRow *p = row(r);
    if (!p)
        return 0;
    const int total = count();
    int n = 0;
    for (int i = r + 1; i < total; ++i) {
        if (row(i)->depth <= p->depth)
            break;
        ++n;
    }
    return n;
}

void MegaListboxModel::startPendingIfNeeded()
{
    if (m_pendingAt >= 0 || m_unfolding.empty())
        return;
    const Unfolding &u = m_unfolding.back();
    // The insertion point is fixed once per group of pending rows, after the innermost parent's
    // existing descendants and clamped to the end of m_rows.
    m_pendingAt = std::min(u.parent + 1 + descendantCount(u.parent), int(m_rows.size()));
}

int MegaListboxModel::append(const QString &text, bool folder)
{
    // Inside an unfolding the row goes to the side buffer at the innermost unfolding's depth, and
    // its list index is returned. Outside one it is a top-level row at the end.
    if (!m_unfolding.empty()) {
        startPendingIfNeeded();
        m_pending.emplace_back(makeRow(text, folder, m_unfolding.back().depth));
        m_lastIndex = m_pendingAt + int(m_pending.size()) - 1;
        return m_lastIndex;
    }
    const int at = int(m_rows.size());
    if (m_silent) {
        touchStructure();
        m_rows.emplace_back(makeRow(text, folder, 0));
    } else {
        beginInsertRows(QModelIndex(), at, at);
        m_rows.emplace_back(makeRow(text, folder, 0));
        endInsertRows();
    }
    m_lastIndex = at;
    return at;
}

void MegaListboxModel::insert(int r, const QString &text, bool folder, int depth)
{
    // Pending rows are flushed first so that r indexes m_rows directly. r is then clamped to
    // 0..size, and a negative depth becomes 0.
    flushPending();
    r = std::clamp(r, 0, int(m_rows.size()));
    if (m_silent) {
        touchStructure();
        m_rows.emplace(m_rows.begin() + r, makeRow(text, folder, std::max(0, depth)));
    } else {
        beginInsertRows(QModelIndex(), r, r);
        m_rows.emplace(m_rows.begin() + r, makeRow(text, folder, std::max(0, depth)));
        endInsertRows();
    }
    m_lastIndex = r;
}

void MegaListboxModel::remove(int r)
{
    flushPending();
    if (r < 0 || r >= int(m_rows.size()))
        return;
    // The row and all of its descendants are removed as one contiguous block.
    const int n = 1 + descendantCount(r);
    if (m_silent) {
        touchStructure();
        m_rows.erase(m_rows.begin() + r, m_rows.begin() + r + n);
    } else {
        beginRemoveRows(QModelIndex(), r, r + n - 1);
        m_rows.erase(m_rows.begin() + r, m_rows.begin() + r + n);
        endRemoveRows();
    }
}

int MegaListboxModel::removeDescendants(int r)
{
    flushPending();
    // An invalid r gives zero descendants, so nothing is removed and 0 is returned.
    const int n = descendantCount(r);
    if (n == 0)
        return 0;
    if (m_silent) {
        touchStructure();
        m_rows.erase(m_rows.begin() + r + 1, m_rows.begin() + r + 1 + n);
    } else {
        beginRemoveRows(QModelIndex(), r + 1, r + n);
        m_rows.erase(m_rows.begin() + r + 1, m_rows.begin() + r + 1 + n);
        endRemoveRows();
    }
    return n;
}

void MegaListboxModel::clear()
{
    // Pending rows are discarded rather than inserted; open unfoldings stay on the stack.
    m_pending.clear();
    m_pendingAt = -1;
    if (m_silent) {
        touchStructure();
        m_rows.clear();
    } else {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }
    m_lastIndex = -1;
}

void MegaListboxModel::moveColumnData(int a, int b)
{
    flushPending();
    // Rows are padded to the full column count so both indexes exist. Only text and tag are
    // swapped; state and type stay in place.
    for (auto &r : m_rows) {
        if (r->cells.size() < size_t(m_columnCount))
            r->cells.resize(size_t(m_columnCount));
        std::swap(r->cells[size_t(a)].text, r->cells[size_t(b)].text);
        std::swap(r->cells[size_t(a)].tag, r->cells[size_t(b)].tag);
    }
    if (!(m_silent && m_resetPending) && !m_rows.empty())
        Q_EMIT dataChanged(index(0, std::min(a, b)), index(int(m_rows.size()) - 1, std::max(a, b)));
}

namespace {

using RowVec = std::vector<std::unique_ptr<MegaListRow>>;

// Sorts the sibling groups of rows[begin, end) (each group a row at `depth`
// followed by its descendants) into out, keeping each group's own order sorted too.
void sortRange(RowVec &rows, size_t begin, size_t end, int column, bool ascending, RowVec &out)
{
    // A group is a head row plus its descendants, as the half-open range [first, last). For depths
    // 0,1,0 over rows 0–2, this gives groups {0,2} and {2,3}.
    struct Group { size_t first, last; };
    std::vector<Group> groups;
    for (size_t i = begin; i < end;) {
        const int d = rows[i]->depth;
        size_t j = i + 1;
        while (j < end && rows[j]->depth > d)
            ++j;
        groups.push_back({i, j});
        i = j;
    }
    // A row with no cell in the sort column sorts as empty text.
    auto text = [&](const Group &g) -> const QString & {
        static const QString none;
        const auto &cells = rows[g.first]->cells;
        return size_t(column) < cells.size() ? cells[size_t(column)].text : none;
    };
    // Comparison ignores letter case, and the stable sort keeps rows with equal text in their
    // previous order.
    std::stable_sort(groups.begin(), groups.end(), [&](const Group &x, const Group &y) {
        const int c = text(x).compare(text(y), Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    // Each head is moved out and then its descendants are sorted recursively, so out remains
    // pre-ordered with every subtree still directly below its parent. The moved-from slots of rows
    // are left empty.
    for (const Group &g : groups) {
        out.push_back(std::move(rows[g.first]));
        if (g.last > g.first + 1)
            sortRange(rows, g.first + 1, g.last, column, ascending, out);
    }
}

}  // namespace

void MegaListboxModel::sortRows(int column, bool ascending)
{
    flushPending();
    if (m_rows.size() < 2 || column < 0 || column >= m_columnCount)
        return;
    // This only marks the batch when silent; otherwise the view gets one reset around the swap
    // instead of a move per row.
    touchStructure();
    RowVec sorted;
    sorted.reserve(m_rows.size());
    sortRange(m_rows, 0, m_rows.size(), column, ascending, sorted);
    if (!m_silent)
        beginResetModel();
    m_rows = std::move(sorted);
    if (!m_silent)
        endResetModel();
}

void MegaListboxModel::beginChildren(int r)
{
    flushPending();
    const MegaListRow *p = row(r);
    // Nested calls stack, with the innermost last. Children sit one level below r, or at depth 0
    // when r is not a row.
    m_unfolding.push_back({r, p ? p->depth + 1 : 0});
}

void MegaListboxModel::endChildren()
{
    // This level's rows are spliced in before the unfolding is popped, so the next level's
    // insertion point is computed from settled rows.
    flushPending();
    if (!m_unfolding.empty())
        m_unfolding.pop_back();
}

void MegaListboxModel::flushPending()
{
    if (m_pending.empty()) {
        m_pendingAt = -1;
        return;
    }
    // Clamping keeps the splice point valid even if m_rows shrank after the position was chosen.
    const int at = std::clamp(m_pendingAt, 0, int(m_rows.size()));
    const int n = int(m_pending.size());
    RowVec moving;
    moving.swap(m_pending);
    m_pendingAt = -1;
    if (m_silent) {
        touchStructure();
        m_rows.insert(m_rows.begin() + at, std::make_move_iterator(moving.begin()),
                      std::make_move_iterator(moving.end()));
    } else {
        beginInsertRows(QModelIndex(), at, at + n - 1);
        m_rows.insert(m_rows.begin() + at, std::make_move_iterator(moving.begin()),
                      std::make_move_iterator(moving.end()));
        endInsertRows();
    }
}

void MegaListboxModel::rowChanged(int r, int firstColumn, int lastColumn)
{
    const int a = announced(r);
    // Nothing is sent for unannounced rows or during a silent batch. Columns are clamped so that
    // lastColumn is at least firstColumn, for example (2, -1) becomes (2, 2).
    if (a < 0 || m_silent)
        return;
    firstColumn = std::clamp(firstColumn, 0, m_columnCount - 1);
    lastColumn = std::clamp(lastColumn, firstColumn, m_columnCount - 1);
    Q_EMIT dataChanged(index(a, firstColumn), index(a, lastColumn));
}

bool MegaListboxModel::endSilent()
{
    // Batches nest, and only the end of the outermost batch can report that a reset is due; the
    // caller must then call performReset.
    if (m_silent > 0)
        --m_silent;
    return m_silent == 0 && m_resetPending;
}

void MegaListboxModel::performReset()
{
    beginResetModel();
    // The flag is cleared inside the reset, so the view re-reads rowCount as the real row count.
    m_resetPending = false;
    endResetModel();
}
