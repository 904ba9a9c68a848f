/*
 * A list control built on QTreeView, with its own row model and delegate, that can be flat or show
 * folders with disclosure triangles. Row edits go through the model; BeginUpdate and EndUpdate put
 * the model in silent mode, and on the way in the selection and scroll place are saved. When the
 * batch ends with a reset, rebuildView puts them back. Painting runs per cell: drawRow hands each
 * visible section to the delegate, and paintCell and paintCellBackground draw boxes, buttons,
 * option arrows and text. Mouse, key, drag and paint points call virtual Event_ methods. By
 * default these emit signals, and the boolean ones let a connected slot claim the action through a
 * result pointer.
 */
#include "controls/MegaListbox.h"

#include "controls/HelpTags.h"
#include "controls/MegaListboxDelegate.h"
#include "controls/mGraphics.h"
#include "platform/MessagePrompt.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIndentStep = 16;   // tree indentation per level and disclosure width
// The check box is drawn this size inside a slot of kCheckBoxRoom pixels, and textLeft skips that
// slot before the text.
constexpr int kCheckBoxSize = 14;
constexpr int kCheckBoxRoom = 20;
constexpr int kTextPadding = 3;

// Fixed painting colours: a dragged column's fill, the selection bar used while the list is not
// active, the row-button looks, the drop frame and the disclosure triangle.
const QColor kDraggedColumn(0xB0B0B0);
const QColor kInactiveStart(0xA1B0CF);
const QColor kInactiveEnd(0x7185AB);
const QColor kInactiveTop(0x91A0C0);
const QColor kFlatButton(0x8899BC);
const QColor kFlatButtonSelectedCaption(0x88A0C6);
const QColor kBevelTop(0xF6F6F6);
const QColor kBevelBottom(0xE2E2E2);
const QColor kBevelBorder(0xA0A0A0);
const QColor kBevelCaption(0x222222);
const QColor kDragFrame(0x3E54DE);
const QColor kDisclosure(0x6E6E6E);

// Row spans [first, last] of a selection, merged and sorted.
std::vector<std::pair<int, int>> selectedSpans(const QItemSelection &selection)
{
    // Example: ranges [5,7], [2,3] and [4,4] sort to [2,3], [4,4], [5,7]. These merge into the
    // single span [2,7], because a span that starts at most one row after the previous end is
    // joined onto it.
    std::vector<std::pair<int, int>> spans;
    spans.reserve(size_t(selection.size()));
    for (const QItemSelectionRange &range : selection)
        if (range.isValid())
            spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto &s : spans) {
        // A range that only touches the previous one (its first row is previous last + 1) is
        // joined as well, so SelCount and ListIndex see one block of rows.
        if (!merged.empty() && s.first <= merged.back().second + 1)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

// A valid XML element name made from a column heading: letters, digits, '_',
// '-' and '.' are kept, anything else becomes '_', and a name that would not
// start with a letter or '_' gets a leading '_'.
QString elementName(const QString &heading, int column)
{
    // Example: "a/b" becomes "a_b", "2ndcol" becomes "_2ndcol", and an empty heading for column
    // index 2 becomes "column3".
    QString name;
    name.reserve(heading.size() + 1);
    for (const QChar ch : heading) {
        if (ch.isLetterOrNumber() || ch == u'_' || ch == u'-' || ch == u'.')
            name.append(ch);
        else
            name.append(u'_');
    }
    if (name.isEmpty())
        return QStringLiteral("column%1").arg(column + 1);
    if (!name.at(0).isLetter() && name.at(0) != u'_')
        name.prepend(u'_');
    return name;
}

// Only the space character is removed; tabs and other blanks stay.
QString withoutBlanks(const QString &text)
{
    QString out = text;
    out.remove(u' ');
    return out;
}

// One CSV field after RFC 4180: quoted when asked or when it holds a comma,
// a quote or a line end; inner quotes doubled.
QString csvField(const QString &text, bool alwaysQuote)
{
    // Example: the field say "hi" comes out as "say ""hi""" with outer quotes, while plain text
    // with no comma, quote or line end is returned unchanged unless alwaysQuote is set.
    const bool needs = alwaysQuote || text.contains(u',') || text.contains(u'"')
        || text.contains(u'\n') || text.contains(u'\r');
    if (!needs)
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

// ===================================================================== MegaListPopup

MegaListPopup::~MegaListPopup() = default;

// Shows the option texts as a context menu at globalPos and blocks until it closes. The result is
// the picked entry's position in the menu, so two options with the same text are still told apart,
// and -1 means the menu was dismissed.
int MegaListPopup::Choose(const MegaListOptions &options, const QPoint &globalPos, QWidget *parent)
{
    QMenu menu(parent);
    for (const QString &option : options.Options)
        menu.addAction(option);
    QAction *picked = menu.exec(globalPos);
    return picked ? int(menu.actions().indexOf(picked)) : -1;
}

// ===================================================================== construction

MegaListbox::MegaListbox(QWidget *parent)
    : QTreeView(parent)
{
    // The list owns its model and delegate as Qt children; every row and cell call below goes
    // through m_model.
    m_model = new MegaListboxModel(this);
    setModel(m_model);
    m_delegate = new MegaListboxDelegate(this);
    setItemDelegate(m_delegate);

    // There is no view indentation and no root decoration: the list indents and draws its own
    // disclosure triangles (textLeft, disclosureRect), so the base view must add none.
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(true);
    setMouseTracking(true);
    // Per-item scrolling makes the vertical scroll bar's value a row index. rowRectInViewport,
    // GetRowFromY and the drag auto-scroll compute (row - value) * row height from it.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setAcceptDrops(true);

    // The base and text colours are fixed to white and black rather than taken from the style.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);

    header()->setVisible(false);
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // Heading click: a disabled header or an Event_SortColumn handler that claims the click stops
    // it. Clicking the sorted column again flips its direction; clicking another column makes it
    // the sorted one with whatever direction it last had.
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (disableHeaders || Event_SortColumn(column))
            return;
        if (m_sortedColumn == column)
            SetColumnSortDirection(column, -ColumnSortDirection(column));
        else
            m_sortedColumn = column;
        Sort();
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { handleSelectionModelChange(); });
    // Before the model goes silent for a change, the current selection, current row and scroll
    // place are recorded so rebuildView can put them back.
    connect(m_model, &MegaListboxModel::silentChangeStarting, this, &MegaListbox::markSelection);

    // One entry each, matching a one-column list; SetColumnCount resizes all three per column with
    // direction 1 (ascending) and alignment and offset 0.
    m_sortDirections.assign(1, 1);
    m_alignments.assign(1, 0);
    m_alignmentOffsets.assign(1, 0);
}

MegaListbox::~MegaListbox()
{
    if (m_tmrHideScrollbars)
        m_tmrHideScrollbars->stop();
}

// Runs once, on the first show. It resets the click and selection memory, records the device pixel
// ratio, and watches the top-level window so its Close event reaches EnsureClosed; then Event_Open
// lets the holder fill the list.
void MegaListbox::EnsureOpened()
{
    if (m_opened)
        return;
    m_opened = true;
    mLastClickColumn = -1;
    mLastClickRow = -1;
    LastRow = -1;
    retinaScaleFactor = float(devicePixelRatioF());
    m_isRetina = retinaScaleFactor > 1.0f;
    if (QWidget *w = window(); w && w != this)
        w->installEventFilter(this);
    Event_Open();
}

void MegaListbox::EnsureClosed()
{
    // Guarded so the window's close and any other caller fire Event_Close only once; after this
    // the hide-scroll-bars timer pointer is null, so HideScrollBars does nothing.
    if (m_closed)
        return;
    m_closed = true;
    if (m_tmrHideScrollbars) {
        m_tmrHideScrollbars->stop();
        m_tmrHideScrollbars = nullptr;
    }
    Event_Close();
}

void MegaListbox::showEvent(QShowEvent *event)
{
    QTreeView::showEvent(event);
    EnsureOpened();
    // Widths given as percentages or shares need the viewport width, which is known only once the
    // widget is shown.
    applyColumnWidths();
}

bool MegaListbox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && event->type() == QEvent::Close)
        EnsureClosed();
    return QTreeView::eventFilter(watched, event);
}

// ===================================================================== batches

void MegaListbox::BeginUpdate()
{
    // Batches nest: each BeginUpdate raises the depth and enters silent mode, and each EndUpdate
    // lowers it.
    ++m_batchDepth;
    m_model->beginSilent();
}

void MegaListbox::EndUpdate()
{
    // An unmatched EndUpdate is ignored, so the depth never goes below zero.
    if (m_batchDepth == 0)
        return;
    --m_batchDepth;
    // A true result from endSilent leads to a full rebuild that restores selection and scroll.
    // Otherwise only the outermost EndUpdate repaints, since inner ones leave the batch open.
    if (m_model->endSilent())
        rebuildView();
    else if (m_batchDepth == 0)
        viewport()->update();
}

void MegaListbox::syncView()
{
    // A hook that reads the selection while the list paints must not make the
    // view re-lay out its rows under the painter.
    if (m_painting)
        return;
    // Pending model changes are applied first. Inside a batch that needs a reset the view is
    // rebuilt at once, so selection queries made mid-batch see the current rows.
    m_model->flushPending();
    if (m_model->isSilent() && m_model->resetPending())
        rebuildView();
}

// Selected rows are remembered by a mark on each row object, not by index, so they can be found
// again after a sort or insert moves them.
void MegaListbox::markSelection()
{
    m_savedScrollV = verticalScrollBar()->value();
    m_savedScrollH = horizontalScrollBar()->value();
    int count = 0;
    for (const auto &span : selectedSpans(selectionModel()->selection())) {
        for (int r = span.first; r <= span.second; ++r) {
            if (MegaListRow *row = m_model->row(r)) {
                row->mark = true;
                ++count;
            }
        }
    }
    m_savedSelCount = count;
    const QModelIndex current = currentIndex();
    // The current row is kept as a pointer and compared by identity in rebuildView.
    m_savedCurrent = current.isValid() ? m_model->row(current.row()) : nullptr;
}

void MegaListbox::rebuildView()
{
    // m_restoring keeps handleSelectionModelChange quiet while the old selection is selected again
    // row by row.
    m_restoring = true;
    m_model->performReset();
    const int n = m_model->rowCount();
    const int lastColumn = m_model->columns() - 1;
    QItemSelection selection;
    QModelIndex current;
    int restored = 0;
    // Marked rows are gathered into runs, with one selection range per run. Example: marks on rows
    // 2, 3, 4 and 7 give the ranges 2..4 and 7..7, each spanning all columns.
    if (m_savedSelCount > 0 || m_savedCurrent) {
        int runStart = -1;
        for (int r = 0; r < n; ++r) {
            MegaListRow *row = m_model->row(r);
            if (row == m_savedCurrent)
                current = m_model->index(r, 0);
            // Each mark is cleared as it is read, so a later batch starts with no stale marks.
            if (row->mark) {
                row->mark = false;
                ++restored;
                if (runStart < 0)
                    runStart = r;
            } else if (runStart >= 0) {
                selection.select(m_model->index(runStart, 0), m_model->index(r - 1, lastColumn));
                runStart = -1;
            }
        }
        // A run that reaches the last row is closed here, since the loop only closes runs at an
        // unmarked row.
        if (runStart >= 0)
            selection.select(m_model->index(runStart, 0), m_model->index(n - 1, lastColumn));
    }
    if (current.isValid())
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // If marked rows were removed during the batch, fewer rows come back than were saved, and the
    // listeners are told once the restore is done.
    const int lostSelection = m_savedSelCount - restored;
    m_savedCurrent = nullptr;
    m_savedSelCount = 0;
    if (m_savedScrollV != 0 || m_savedScrollH != 0) {
        executeDelayedItemsLayout();  // the scroll range must be known to restore the place
        verticalScrollBar()->setValue(m_savedScrollV);
        horizontalScrollBar()->setValue(m_savedScrollH);
    }
    m_restoring = false;
    if (lostSelection != 0)
        handleSelectionModelChange();
}

// ===================================================================== columns

int MegaListbox::ColumnCount() const
{
    return m_model->columns();
}

void MegaListbox::SetColumnCount(int n)
{
    // The three per-column settings follow the model's column count, which may differ from n if
    // the model adjusts it.
    m_model->setColumns(n);
    const size_t count = size_t(m_model->columns());
    m_sortDirections.resize(count, 1);
    m_alignments.resize(count, 0);
    m_alignmentOffsets.resize(count, 0);
    applyColumnWidths();
}

QString MegaListbox::Heading(int column) const
{
    return m_model->heading(column);
}

void MegaListbox::SetHeading(int column, const QString &text)
{
    m_model->setHeading(column, text);
}

bool MegaListbox::HasHeading() const
{
    return !header()->isHidden();
}

void MegaListbox::SetHasHeading(bool on)
{
    header()->setVisible(on);
}

int MegaListbox::HeaderHeight() const
{
    return header()->isHidden() ? 0 : header()->height();
}

void MegaListbox::SetColumnWidths(const QString &widths)
{
    m_columnWidths = widths;
    applyColumnWidths();
}

// Reads m_columnWidths as a comma list with one entry per column: "N%" is a share of the viewport
// width, a plain number is pixels, and "*", an empty entry, a missing entry or an unreadable one
// takes an equal part of what is left. Example: width 300 with "25%,100,*" gives 75, 100 and
// 300-175=125.
void MegaListbox::applyColumnWidths()
{
    // resizeSection can trigger a resize and re-enter through applyRelativeWidths; the flag stops
    // that recursion.
    if (m_applyingWidths)
        return;
    m_applyingWidths = true;
    const int available = viewport()->width();
    const QStringList entries = m_columnWidths.split(u',');
    const int n = ColumnCount();
    std::vector<int> widths(size_t(n), -1);
    int fixed = 0;
    int stars = 0;
    double percentSoFar = 0;  // rounded by running sum, so the parts add up to the whole
    for (int c = 0; c < n; ++c) {
        const QString e = c < entries.size() ? entries.at(c).trimmed() : QString();
        bool ok = false;
        if (e.endsWith(u'%')) {
            const double pct = e.chopped(1).trimmed().toDouble(&ok);
            if (ok) {
                // Example: width 100 with "33.3%,33.3%": the first column gets lround(33.3)=33,
                // and the second gets lround(66.6)-33=34, so the two fill 67 pixels with no gap
                // from rounding each part alone.
                const long before = std::lround(available * percentSoFar / 100.0);
                percentSoFar += pct;
                widths[size_t(c)] = int(std::lround(available * percentSoFar / 100.0) - before);
            }
        } else if (!e.isEmpty() && e != u"*") {
            const double px = e.toDouble(&ok);
            if (ok)
                widths[size_t(c)] = int(std::lround(px));
        }
        if (widths[size_t(c)] < 0)
            ++stars;
        else
            fixed += widths[size_t(c)];
    }
    // Shares never go negative: when fixed widths exceed the viewport, each share column gets 0.
    // Whole pixels left over by the division stay unused.
    const int share = stars ? std::max(0, available - fixed) / stars : 0;
    for (int c = 0; c < n; ++c)
        header()->resizeSection(c, widths[size_t(c)] < 0 ? share : widths[size_t(c)]);
    m_applyingWidths = false;
}

void MegaListbox::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    applyRelativeWidths();
}

void MegaListbox::applyRelativeWidths()
{
    // Percentages and shares follow the row area's width (which also changes
    // when the vertical scroll bar comes or goes).
    if (m_columnWidths.contains(u'%') || m_columnWidths.contains(u'*')
        || m_columnWidths.split(u',').size() < ColumnCount())
        applyColumnWidths();
}

// Out-of-range columns read as width 0 and are ignored when set; negative widths become 0.
int MegaListbox::ColumnWidthActual(int column) const
{
    return (column >= 0 && column < ColumnCount()) ? header()->sectionSize(column) : 0;
}

void MegaListbox::SetColumnWidthActual(int column, int width)
{
    if (column >= 0 && column < ColumnCount())
        header()->resizeSection(column, std::max(0, width));
}

int MegaListbox::ColumnType(int column) const
{
    return m_model->columnType(column);
}

void MegaListbox::SetColumnType(int column, int type)
{
    m_model->setColumnType(column, type);
}

int MegaListbox::ColumnAlignment(int column) const
{
    return (column >= 0 && size_t(column) < m_alignments.size()) ? m_alignments[size_t(column)] : 0;
}

void MegaListbox::SetColumnAlignment(int column, int alignment)
{
    if (column >= 0 && size_t(column) < m_alignments.size()) {
        m_alignments[size_t(column)] = alignment;
        // Row -1 repaints the whole column strip.
        InvalidateCell(-1, column);
    }
}

int MegaListbox::ColumnAlignmentOffset(int column) const
{
    return (column >= 0 && size_t(column) < m_alignmentOffsets.size()) ? m_alignmentOffsets[size_t(column)] : 0;
}

void MegaListbox::SetColumnAlignmentOffset(int column, int offset)
{
    if (column >= 0 && size_t(column) < m_alignmentOffsets.size()) {
        m_alignmentOffsets[size_t(column)] = offset;
        InvalidateCell(-1, column);
    }
}

void MegaListbox::SetHierarchical(bool on)
{
    m_hierarchical = on;
    viewport()->update();
}

void MegaListbox::SetSelectionType(int type)
{
    m_selectionType = type;
    // Type 1 allows several rows to be selected; any other value allows one.
    setSelectionMode(type == 1 ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void MegaListbox::SetDraggingColumn(int column)
{
    m_draggingColumn = column;
    InvalidateCell(-1, column);
    Refresh();
}

// ===================================================================== rows

void MegaListbox::AddRow(const QStringList &texts)
{
    // The first text goes in through append. The rest are written straight into the cells and
    // reported with one rowChanged over columns 1 to size-1. Cells that mutableCell does not give
    // are skipped.
    const int r = m_model->append(texts.value(0), false);
    if (texts.size() > 1) {
        for (int c = 1; c < texts.size(); ++c)
            if (MegaListCell *cell = m_model->mutableCell(r, c))
                cell->text = texts.at(c);
        m_model->rowChanged(r, 1, texts.size() - 1);
    }
}

void MegaListbox::AddFolder(const QString &text)
{
    m_model->append(text, true);
}

void MegaListbox::InsertRow(int row, const QString &text, int indent)
{
    m_model->insert(row, text, false, indent);
}

void MegaListbox::InsertFolder(int row, const QString &text, int indent)
{
    m_model->insert(row, text, true, indent);
}

void MegaListbox::RemoveRow(int row)
{
    m_model->remove(row);
}

void MegaListbox::DeleteAllRows()
{
    // Selection is checked before clearing, so listeners hear of the change only when there was a
    // selection to lose. Inside a batch the rebuild reports it instead.
    const bool hadSelection = !m_model->isSilent() && SelCount() > 0;
    m_model->clear();
    if (hadSelection)
        handleSelectionModelChange();
}

QString MegaListbox::Cell(int row, int column) const
{
    return m_model->cell(row, column).text;
}

void MegaListbox::SetCell(int row, int column, const QString &text)
{
    if (MegaListCell *cell = m_model->mutableCell(row, column)) {
        cell->text = text;
        m_model->rowChanged(row, column, column);
    }
}

QVariant MegaListbox::CellTag(int row, int column) const
{
    return m_model->cell(row, column).tag;
}

void MegaListbox::SetCellTag(int row, int column, const QVariant &tag)
{
    if (MegaListCell *cell = m_model->mutableCell(row, column)) {
        cell->tag = tag;
        m_model->rowChanged(row, column, column);
    }
}

QVariant MegaListbox::RowTag(int row) const
{
    const MegaListRow *r = m_model->row(row);
    return r ? r->rowTag : QVariant();
}

void MegaListbox::SetRowTag(int row, const QVariant &tag)
{
    if (MegaListRow *r = m_model->row(row))
        r->rowTag = tag;
}

int MegaListbox::CellState(int row, int column) const
{
    return m_model->cell(row, column).state;
}

void MegaListbox::SetCellState(int row, int column, int state)
{
    if (MegaListCell *cell = m_model->mutableCell(row, column)) {
        // States outside 0..2 are clamped, so a cell holds only unchecked, checked or the mixed
        // state.
        cell->state = quint8(std::clamp(state, 0, 2));
        m_model->rowChanged(row, column, column);
    }
}

int MegaListbox::CellType(int row, int column) const
{
    return m_model->cell(row, column).type;
}

void MegaListbox::SetCellType(int row, int column, int type)
{
    if (MegaListCell *cell = m_model->mutableCell(row, column)) {
        cell->type = quint8(type);
        m_model->rowChanged(row, column, column);
    }
}

bool MegaListbox::RowIsFolder(int row) const
{
    const MegaListRow *r = m_model->row(row);
    return r && r->folder;
}

int MegaListbox::RowDepth(int row) const
{
    const MegaListRow *r = m_model->row(row);
    return r ? r->depth : 0;
}

bool MegaListbox::Expanded(int row) const
{
    const MegaListRow *r = m_model->row(row);
    return r && r->expanded;
}

// Only folder rows expand, and setting the current state again does nothing. When expanding,
// Event_ExpandRow runs between beginChildren and endChildren so its handler can insert the child
// rows; when collapsing, the descendants are removed before Event_CollapseRow.
void MegaListbox::SetExpanded(int row, bool on)
{
    MegaListRow *r = m_model->row(row);
    if (!r || !r->folder || r->expanded == on)
        return;
    r->expanded = on;
    if (on) {
        m_model->rowChanged(row, 0, 0);
        m_model->beginChildren(row);
        Event_ExpandRow(row);
        m_model->endChildren();
    } else {
        m_model->removeDescendants(row);
        m_model->rowChanged(row, 0, 0);
        Event_CollapseRow(row);
    }
}

void MegaListbox::ExpandAllRows()
{
    // ListCount is read on every pass, so child folders inserted by an expansion are themselves
    // reached and expanded; the batch gives one rebuild for all of them.
    UpdateBatch batch(*this);
    for (int i = 0; i < ListCount(); ++i)
        SetExpanded(i, true);
}

// ===================================================================== selection

int MegaListbox::ListIndex() const
{
    // Returns the lowest selected row, not the current row. syncView runs first so the answer
    // holds even in the middle of a batch.
    const_cast<MegaListbox *>(this)->syncView();
    const auto spans = selectedSpans(selectionModel()->selection());
    return spans.empty() ? -1 : spans.front().first;
}

int MegaListbox::SelCount() const
{
    const_cast<MegaListbox *>(this)->syncView();
    int n = 0;
    for (const auto &s : selectedSpans(selectionModel()->selection()))
        n += s.second - s.first + 1;
    return n;
}

// Any index out of range clears the selection; otherwise the row becomes current and the only
// selected row.
void MegaListbox::SetListIndex(int row)
{
    syncView();
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->setCurrentIndex(m_model->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool MegaListbox::Selected(int row) const
{
    const_cast<MegaListbox *>(this)->syncView();
    if (row < 0 || row >= m_model->rowCount())
        return false;
    return selectionModel()->isSelected(m_model->index(row, 0));
}

void MegaListbox::SetSelected(int row, bool on)
{
    syncView();
    if (row < 0 || row >= m_model->rowCount())
        return;
    // On, a multi-selection list adds the row; a single-selection list replaces the selection with
    // it. Off always just deselects it.
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Rows;
    if (!on)
        flags |= QItemSelectionModel::Deselect;
    else if (m_selectionType == 1)
        flags |= QItemSelectionModel::Select;
    else
        flags |= QItemSelectionModel::ClearAndSelect;
    selectionModel()->select(m_model->index(row, 0), flags);
}

int MegaListbox::ScrollPosition() const
{
    return verticalScrollBar()->value();
}

void MegaListbox::SetScrollPosition(int row)
{
    syncView();
    // The scroll range must be laid out first, or the value would be clamped to a stale maximum.
    // The value is a row index because of per-item scrolling.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(std::max(0, row));
}

int MegaListbox::ScrollPositionX() const
{
    return horizontalScrollBar()->value();
}

// Only records the column; Sort or a heading click applies it.
void MegaListbox::SetSortedColumn(int column)
{
    m_sortedColumn = column;
}

int MegaListbox::ColumnSortDirection(int column) const
{
    return (column >= 0 && size_t(column) < m_sortDirections.size()) ? m_sortDirections[size_t(column)] : 1;
}

void MegaListbox::SetColumnSortDirection(int column, int direction)
{
    // Any negative direction is stored as -1 and anything else as 1.
    if (column >= 0 && size_t(column) < m_sortDirections.size())
        m_sortDirections[size_t(column)] = direction < 0 ? -1 : 1;
}

void MegaListbox::Sort()
{
    if (m_sortedColumn < 0 || m_sortedColumn >= ColumnCount())
        return;
    // Sorting inside a batch makes the model reset once, and the marked selection and scroll place
    // are restored afterwards.
    const bool ascending = ColumnSortDirection(m_sortedColumn) > 0;
    {
        UpdateBatch batch(*this);
        m_model->sortRows(m_sortedColumn, ascending);
    }
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(m_sortedColumn, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Order of events: Event_LastSelectedRow sees the previous first row and may claim the change,
// which stops everything after it. SelectionChanged fires only when the first selected row or the
// count differs from last time. Change fires on every call unless DontFireChange is set.
void MegaListbox::handleSelectionModelChange()
{
    if (m_restoring || NoChange)
        return;
    if (Event_LastSelectedRow(LastRow))
        return;
    const int index = ListIndex();
    const int count = SelCount();
    if (index != LastRow || count != OldSelCount)
        Event_SelectionChanged(index);
    if (!DontFireChange)
        Event_Change();
    LastRow = index;
    OldSelCount = count;
}

// ===================================================================== geometry

void MegaListbox::SetDefaultRowHeight(int height)
{
    m_defaultRowHeight = height;
    doItemsLayout();
    viewport()->update();
}

int MegaListbox::RowHeight() const
{
    // Font height plus 4, but never below 18 pixels.
    return std::max(18, fontMetrics().height() + 4);
}

int MegaListbox::GetRowHeight() const
{
    // -1 means no fixed height is set, so the height follows the font.
    return m_defaultRowHeight == -1 ? RowHeight() : m_defaultRowHeight;
}

QModelIndex MegaListbox::viewIndex(int row, int column) const
{
    return m_model->cellIndex(row, column);
}

QRect MegaListbox::rowRectInViewport(int row) const
{
    const QModelIndex index = viewIndex(row, 0);
    if (!index.isValid())
        return {};
    const int h = GetRowHeight();
    // Works out the row's place from row height and scroll value rather than asking the view, so
    // it relies on uniform heights and per-item scrolling; an invalid index gives a null rect.
    return QRect(0, (index.row() - verticalScrollBar()->value()) * h, viewport()->width(), h);
}

QRect MegaListbox::CellRect(int row, int column) const
{
    const QRect r = rowRectInViewport(row);
    if (r.isNull() || column < 0 || column >= ColumnCount())
        return {};
    // The x comes from the header's viewport position, so the rect follows horizontal scrolling
    // and column order.
    return QRect(header()->sectionViewportPosition(column), r.y(), header()->sectionSize(column), r.height());
}

int MegaListbox::RowFromXY(int x, int y) const
{
    const QModelIndex index = indexAt(QPoint(x, y));
    return index.isValid() ? index.row() : -1;
}

int MegaListbox::ColumnFromXY(int x, int y) const
{
    const QModelIndex index = indexAt(QPoint(x, y));
    return index.isValid() ? index.column() : -1;
}

int MegaListbox::GetRowFromY(int y) const
{
    if (y < 0)
        return -1;
    // Probes at the left edge of the first visible column, so any y inside a row hits a cell
    // whatever x the caller had.
    const int x0 = header()->sectionViewportPosition(header()->logicalIndex(0));
    const QModelIndex index = indexAt(QPoint(x0, y));
    if (index.isValid())
        return index.row();
    const int h = GetRowHeight();
    if (h <= 0)
        return ScrollPosition();
    // Below the last row: an index past the end, as far down as y lies.
    const int n = m_model->rowCount();
    // Example: row height 20, 10 rows, scrolled to row 3: the last row ends at (10-3)*20=140, and
    // y=185 gives 10 + 45/20 = 12.
    const int lastBottom = (n - ScrollPosition()) * h;
    return n + std::max(0, y - lastBottom) / h;
}

// Example: in a hierarchical list, column 0 of a depth-2 row with a check box starts its text at
// (2+1)*16 + 20 = 68 pixels.
int MegaListbox::textLeft(int row, int column) const
{
    int left = 0;
    if (column == 0 && m_hierarchical)
        left = (RowDepth(row) + 1) * kIndentStep;
    if (m_model->effectiveType(row, column) == TypeCheckbox)
        left += kCheckBoxRoom;
    return left;
}

QRect MegaListbox::CellTextArea(int row, int column) const
{
    const int left = textLeft(row, column);
    return QRect(left, 0, std::max(0, ColumnWidthActual(column) - left), GetRowHeight());
}

QRect MegaListbox::disclosureRect(int row) const
{
    // The disclosure slot is the 16-pixel step just left of where the row's own indent ends.
    return QRect(RowDepth(row) * kIndentStep, 0, kIndentStep, GetRowHeight());
}

QRect MegaListbox::checkBoxRect(int row, int column) const
{
    // The box sits 3 pixels into the cell, or into the indent in tree mode, and is centred
    // vertically: a 20-pixel row puts its top at (20-14)/2 = 3.
    const int left = ((column == 0 && m_hierarchical) ? (RowDepth(row) + 1) * kIndentStep : 0) + 3;
    return QRect(left, (GetRowHeight() - kCheckBoxSize) / 2, kCheckBoxSize, kCheckBoxSize);
}

void MegaListbox::InvalidateCell(int row, int column)
{
    // In silent mode nothing is repainted; the rebuild or EndUpdate repaints everything.
    if (m_model->isSilent())
        return;
    // Row -1 and column -1 repaint everything, row -1 alone repaints a column strip, and column -1
    // alone repaints one row.
    if (row < 0 && column < 0) {
        viewport()->update();
        return;
    }
    if (row < 0) {
        if (column < ColumnCount())
            viewport()->update(QRect(header()->sectionViewportPosition(column), 0,
                                     header()->sectionSize(column), viewport()->height()));
        return;
    }
    const QRect r = column < 0 ? rowRectInViewport(row) : CellRect(row, column);
    if (!r.isNull())
        viewport()->update(r);
}

void MegaListbox::Refresh()
{
    viewport()->update();
}

void MegaListbox::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                              const QList<int> &roles)
{
    // Here only the row strip inside the viewport is repainted, without the tree view's own
    // per-item handling; the base item-view handler runs only while an editor is open.
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.row() == bottomRight.row()) {
        // One row: repaint that row only (its cells paint from each other's tags).
        const int h = GetRowHeight();
        const QRect r(0, (topLeft.row() - verticalScrollBar()->value()) * h, viewport()->width(), h);
        if (r.intersects(viewport()->rect()))
            viewport()->update(r);
        if (m_delegate->activeEditor())
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    QTreeView::dataChanged(topLeft, bottomRight, roles);
}

void MegaListbox::keyboardSearch(const QString &)
{
    // The list's own type-select (EnableTypeSelection) replaces the view's.
}

// ===================================================================== painting

void MegaListbox::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Cells are painted in visual column order by the delegate, each with a rect from the header.
    // Hidden, zero-width and off-screen sections are skipped.
    const QHeaderView *h = header();
    const int viewWidth = viewport()->width();
    QStyleOptionViewItem cellOption(option);
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (h->isSectionHidden(c))
            continue;
        const int x = h->sectionViewportPosition(c);
        const int w = h->sectionSize(c);
        if (w <= 0 || x + w <= 0 || x >= viewWidth)
            continue;
        cellOption.rect = QRect(x, option.rect.y(), w, option.rect.height());
        itemDelegate()->paint(painter, cellOption, m_model->index(index.row(), c));
    }
}

void MegaListbox::paintEvent(QPaintEvent *event)
{
    // The counter marks painting in progress, so syncView does nothing while hooks called from
    // painting read the selection. The destructor lowers it again on every exit path.
    struct Painting
    {
        int &depth;
        explicit Painting(int &d) : depth(d) { ++depth; }
        ~Painting() { --depth; }
    } painting(m_painting);
    QTreeView::paintEvent(event);
    // The rows below the last one keep their background (alternating colours).
    const int h = GetRowHeight();
    if (h <= 0)
        return;
    const int n = m_model->rowCount();
    // The first y below the last row; past it the loop keeps counting row numbers beyond the end,
    // so alternating colours carry on down to the bottom of the viewport.
    int y = (n - verticalScrollBar()->value()) * h;
    const int bottom = viewport()->height();
    if (y >= bottom)
        return;
    QPainter p(viewport());
    const QHeaderView *hv = header();
    for (int r = n; y < bottom; ++r, y += h) {
        for (int v = 0; v < hv->count(); ++v) {
            const int c = hv->logicalIndex(v);
            if (hv->isSectionHidden(c))
                continue;
            const QRect rect(hv->sectionViewportPosition(c), y, hv->sectionSize(c), h);
            // Cells outside the repainted area are not drawn.
            if (rect.width() <= 0 || !event->rect().intersects(rect))
                continue;
            p.save();
            p.setClipRect(rect, Qt::IntersectClip);
            p.translate(rect.topLeft());
            paintCellBackground(p, r, c, rect.size());
            p.restore();
        }
    }
}

// Painting order for one cell: background first, then the selection fill, the disclosure triangle,
// the check box, the option arrow and the text. Rows past the end and the dragged column get only
// their background.
void MegaListbox::paintCell(QPainter &p, const QRect &rect, int row, int column)
{
    const QSize cell = rect.size();
    p.save();
    p.setClipRect(rect, Qt::IntersectClip);
    p.translate(rect.topLeft());
    const bool backgroundDone = paintCellBackground(p, row, column, cell);
    if (row >= ListCount() || (m_draggingColumn >= 0 && column == m_draggingColumn)) {
        p.restore();
        return;
    }
    const bool selected = Selected(row);
    // The palette highlight is filled only when paintCellBackground did not already claim the
    // background. Its active or inactive colour depends on window activity and focus.
    if (!backgroundDone && selected) {
        const bool active = isActiveWindow() && HasFocus;
        p.fillRect(QRect(QPoint(0, 0), cell),
                   palette().brush(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
    }
    // With the gradient bar, the text is plain white on selected rows and black otherwise; without
    // it the palette's text colours are used.
    const QColor textColour = UseGradient
        ? (selected ? QColor(Qt::white) : QColor(Qt::black))
        : palette().color(selected ? QPalette::HighlightedText : QPalette::Text);

    if (column == 0 && m_hierarchical && RowIsFolder(row)) {
        const QRect d = disclosureRect(row);
        const int mid = d.center().y();
        const int x = d.left();
        QPolygon triangle;
        if (Expanded(row))
            triangle << QPoint(x + 4, mid - 2) << QPoint(x + 12, mid - 2) << QPoint(x + 8, mid + 3);
        else
            triangle << QPoint(x + 6, mid - 4) << QPoint(x + 6, mid + 4) << QPoint(x + 11, mid);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(UseGradient && selected ? QColor(Qt::white) : kDisclosure);
        p.drawPolygon(triangle);
        p.restore();
    }
    if (m_model->effectiveType(row, column) == TypeCheckbox) {
        QStyleOptionButton box;
        box.initFrom(this);
        box.rect = checkBoxRect(row, column);
        const int state = CellState(row, column);
        box.state = QStyle::State_Enabled
            | (state == Checked ? QStyle::State_On : state == Indeterminate ? QStyle::State_NoChange : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &p, this);
    }

    const int left = textLeft(row, column);
    const QSize area(std::max(0, cell.width() - left), cell.height());
    p.save();
    p.translate(left, 0);
    p.setClipRect(QRect(QPoint(0, 0), area), Qt::IntersectClip);
    p.setFont(font());
    p.setPen(textColour);
    if (!NoAutoDrawOptionsMenu && hasOptions(column))
        DrawPopup(p, 0, area.width());
    const QFontMetrics fm(font());
    const int x = kTextPadding + ColumnAlignmentOffset(column);
    // Centres one text line in the row: the top gap is half the spare height, then the baseline is
    // the font ascent below it.
    const int baseline = (area.height() - fm.height()) / 2 + fm.ascent();
    if (!Event_CellTextPaint(p, row, column, x, baseline, area)) {
        // Ten pixels are kept free for the option arrow when the column has options. Text that
        // does not fit is cut with an ellipsis on the right.
        const int room = area.width() - x - kTextPadding - (hasOptions(column) ? 10 : 0);
        if (room > 0) {
            const QString text = fm.elidedText(Cell(row, column), Qt::ElideRight, room);
            Qt::Alignment align = Qt::AlignVCenter;
            switch (ColumnAlignment(column)) {
            case AlignCenter: align |= Qt::AlignHCenter; break;
            case AlignRight: align |= Qt::AlignRight; break;
            default: align |= Qt::AlignLeft; break;
            }
            p.drawText(QRect(x, 0, room, area.height()), int(align), text);
        }
    }
    p.restore();
    p.restore();
}

bool MegaListbox::paintCellBackground(QPainter &g, int row, int column, const QSize &cell)
{
    // Changes in horizontal scroll are found while painting: the difference from the last painted
    // value goes to Event_scrolledX.
    const int scrollX = ScrollPositionX();
    if (scrollX != lastScrollX)
        Event_scrolledX(scrollX - lastScrollX);
    lastScrollX = scrollX;

    const QRect whole(QPoint(0, 0), cell);
    // A column being dragged is painted as a plain grey block; returning true makes paintCell skip
    // its content.
    if (m_draggingColumn >= 0 && column == m_draggingColumn) {
        g.fillRect(whole, kDraggedColumn);
        return true;
    }
    Event_PreBackGroundPaint(g, row, column, cell);
    if (UseAlternateRows)
        g.fillRect(whole, row % 2 == 0 ? EvenColor : OddColor);
    // Row numbers at or past ListCount are the filler rows painted below the list, which get only
    // colours.
    const bool exists = row < ListCount();
    if (exists) {
        if (UseGradient && Selected(row))
            paintSelectionBar(g, cell);
        if (column == ButtonColumn)
            paintRowButtons(g, row, cell);
        if (!NoAutoDrawOptionsMenu && hasOptions(column))
            DrawPopup(g, 0, cell.width());
    }
    if (Event_CellBackgroundPaint(g, row, column, cell))
        return true;
    if (exists && row == dragOverRow && column == 0)
        paintDragFrame(g, row, cell);
    // With the gradient bar, the background counts as done, so paintCell does not lay the palette
    // highlight over it.
    if (UseGradient)
        return true;
    return Event_CellBackgroundPaint(g, row, column, cell);
}

void MegaListbox::paintSelectionBar(QPainter &g, const QSize &cell)
{
    // The fixed inactive colours are used unless the window is active, the list is enabled and has
    // focus.
    const bool inactive = !isActiveWindow() || !isEnabled() || !HasFocus;
    const QColor start = inactive ? kInactiveStart : SelectionGradientStart;
    const QColor end = inactive ? kInactiveEnd : SelectionGradientEnd;
    const QColor top = inactive ? kInactiveTop : SelectionGradientTop;
    mGraphics::gradient(g, -1, cell.width(), 0, GetRowHeight(), start, end);
    g.fillRect(QRect(0, 0, cell.width() + 1, 1), top);
}

QFont MegaListbox::ButtonFont() const
{
    QFont f = font();
    f.setBold(true);
    // Two points smaller but not below 7; fonts sized in pixels report a point size of -1 and keep
    // their size.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(std::max(7.0, f.pointSizeF() - 2.0));
    return f;
}

// Buttons are placed from the right edge leftward in list order, so the first button is rightmost.
// Each is caption width + 16 wide, 16 high, vertically centred, with 5-pixel gaps. Example: cell
// width 200 and captions 40 and 30 wide give rects at x 139 (width 56) and x 88 (width 46).
std::vector<MegaListbox::ButtonPlace> MegaListbox::ButtonPlaces(int row, int cellWidth)
{
    std::vector<ButtonPlace> places;
    if (Buts.empty())
        return places;
    const QFontMetrics fm(ButtonFont());
    const int h = GetRowHeight();
    int sum = 0;
    for (const auto &button : Buts) {
        // A button with no caption asks Event_GetButtonCaption for this row, and "*nobutton*" (in
        // any case) hides the button on that row.
        const QString caption = button->Caption.isEmpty() ? getButtonCaptionForRow(row) : button->Caption;
        if (caption.compare(QLatin1String("*nobutton*"), Qt::CaseInsensitive) == 0)
            continue;
        const int w = fm.horizontalAdvance(caption) + 16;
        sum += w + 5;
        places.push_back({button.get(), caption, QRect(cellWidth - sum, (h - 16) / 2, w, 16)});
    }
    return places;
}

void MegaListbox::paintRowButtons(QPainter &g, int row, const QSize &cell)
{
    const auto places = ButtonPlaces(row, cell.width());
    if (places.empty())
        return;
    const bool selected = Selected(row);
    g.save();
    g.setFont(ButtonFont());
    for (const ButtonPlace &place : places) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(place.rect), 8, 8);
        g.setRenderHint(QPainter::Antialiasing, true);
        // Beveled buttons get a gradient clipped to the rounded shape and a border. Flat ones are
        // filled, inverted on selected rows.
        if (place.button->Beveled) {
            g.save();
            g.setClipPath(shape, Qt::IntersectClip);
            mGraphics::gradient(g, place.rect.left(), place.rect.right(), place.rect.top(),
                                place.rect.height(), kBevelTop, kBevelBottom);
            g.restore();
            g.setPen(kBevelBorder);
            g.setBrush(Qt::NoBrush);
            g.drawRoundedRect(QRectF(place.rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
            g.setPen(kBevelCaption);
        } else {
            g.fillPath(shape, selected ? QColor(Qt::white) : kFlatButton);
            g.setPen(selected ? kFlatButtonSelectedCaption : QColor(Qt::white));
        }
        g.drawText(place.rect, Qt::AlignCenter, place.caption);
    }
    g.restore();
}

void MegaListbox::paintDragFrame(QPainter &g, int row, const QSize &cell)
{
    const int h = GetRowHeight();
    // The corner radius is a quarter of the row height.
    const double radius = (h / 2.0) / 2.0;
    g.save();
    g.setPen(QPen(Selected(row) ? QColor(Qt::white) : kDragFrame, 2));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(QRectF(1, 1, cell.width() - 4, h - 2), radius, radius);
    g.restore();
}

void MegaListbox::DrawPopup(QPainter &g, int top, int width)
{
    // Draws a small up and a small down triangle just inside the right edge, a little above and
    // below the row's middle.
    const int mid = top + GetRowHeight() / 2;
    const int w = width;
    g.save();
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::black);
    g.drawPolygon(QPolygon({QPoint(w - 8, mid - 2), QPoint(w - 4, mid - 2), QPoint(w - 6, mid - 5)}));
    g.drawPolygon(QPolygon({QPoint(w - 8, mid + 2), QPoint(w - 4, mid + 2), QPoint(w - 6, mid + 5)}));
    g.restore();
}

// ===================================================================== option cells and row buttons

bool MegaListbox::hasOptions(int column) const
{
    return column >= 0 && size_t(column) < mPopupOptions.size() && mPopupOptions[size_t(column)];
}

void MegaListbox::ColumnOptions(int column, std::shared_ptr<MegaListOptions> options)
{
    if (column < 0)
        return;
    // The options list grows to reach the column; columns in between stay without options.
    if (size_t(column) >= mPopupOptions.size())
        mPopupOptions.resize(size_t(column) + 1);
    mPopupOptions[size_t(column)] = std::move(options);
    InvalidateCell(-1, column);
}

std::shared_ptr<MegaListOptions> MegaListbox::ColumnOptions(int column) const
{
    return hasOptions(column) ? mPopupOptions[size_t(column)] : nullptr;
}

void MegaListbox::DisplayOptionsMenu(int row, int column)
{
    // Without a chooser the click only beeps and shows a message.
    if (!ActivePopupMenu) {
        QApplication::beep();
        ReportMissingPopup(QStringLiteral("No popupmenu was set for ") + objectName(),
                           QStringLiteral("Set the ActivePopupmenu in the open event of the list box "
                                          "to a new MegaListPopup instance."));
        return;
    }
    const std::shared_ptr<MegaListOptions> options = ColumnOptions(column);
    if (!options)
        return;
    const QRect cell = CellRect(row, column);
    const QPoint at = viewport()->mapToGlobal(cell.isNull() ? QPoint() : cell.bottomLeft());
    const int index = ActivePopupMenu->Choose(*options, at, this);
    // An index the chooser returns outside the option list is ignored, like a dismissed menu.
    if (index < 0 || index >= options->Options.size())
        return;
    const QString text = options->Options.at(index);
    // The chosen text is written into the cell before Event_CellOptionChange runs, so the handler
    // already reads the new value.
    SetCell(row, column, text);
    InvalidateCell(row, column);
    Event_CellOptionChange(row, column, text, index);
}

void MegaListbox::ReportMissingPopup(const QString &headline, const QString &explanation)
{
    platform::showMessage(headline, explanation);
}

void MegaListbox::AddButton(std::shared_ptr<cListButton> button)
{
    if (!button)
        return;
    Buts.push_back(std::move(button));
    viewport()->update();
}

// Hit test using the same layout as ButtonPlaces. The row is taken at the first visible column's
// left edge, and the point is made local to the ButtonColumn cell.
cListButton *MegaListbox::InButton(int x, int y)
{
    if (Buts.empty() || y < 0)
        return nullptr;
    const int row = RowFromXY(header()->sectionViewportPosition(header()->logicalIndex(0)), y);
    if (row < 0 || row >= ListCount())
        return nullptr;
    const QRect cell = CellRect(row, ButtonColumn);
    if (cell.isNull())
        return nullptr;
    const QPoint local(x - cell.left(), y - cell.top());
    for (const ButtonPlace &place : ButtonPlaces(row, cell.width()))
        if (place.rect.contains(local))
            return place.button;
    return nullptr;
}

QString MegaListbox::getButtonCaptionForRow(int row)
{
    return Event_GetButtonCaption(row);
}

int MegaListbox::getButtonWidthForRow(int row)
{
    return QFontMetrics(ButtonFont()).horizontalAdvance(getButtonCaptionForRow(row)) + 16;
}

// ===================================================================== mouse

bool MegaListbox::handlePress(QMouseEvent *event)
{
    // Every press first resets the press state, so a release or double click reads only what this
    // press did.
    m_pressTaken = false;
    m_pressKind = PressKind::None;
    if (event->button() != Qt::LeftButton)
        return false;
    // A press restarts the hide timer, so scroll bars stay while the pointer is in use.
    if (m_tmrHideScrollbars)
        m_tmrHideScrollbars->start();
    draggingFromSelf = true;
    const QPoint pos = event->position().toPoint();
    // Priority: a row button, then an Event_MouseDown handler, then the disclosure triangle, then
    // a check box, then a plain cell click. The first match ends it.
    if (!Buts.empty() && InButton(pos.x(), pos.y())) {
        LastClickX = pos.x();
        LastClickY = pos.y();
        // A taken press keeps the base view out of the following move and release events; its
        // position is kept for the click test on release.
        m_pressTaken = true;
        m_pressKind = PressKind::Taken;
        return true;
    }
    if (Event_MouseDown(pos.x(), pos.y())) {
        m_pressTaken = true;
        m_pressKind = PressKind::Taken;
        return true;
    }
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return false;
    const int row = index.row();
    const int column = index.column();
    const QRect cell = CellRect(row, column);
    const QPoint local = pos - cell.topLeft();
    if (column == 0 && m_hierarchical && RowIsFolder(row) && disclosureRect(row).contains(local)) {
        m_pressKind = PressKind::Disclosure;
        SetExpanded(row, !Expanded(row));
        return true;
    }
    // A click on the box toggles between checked and unchecked, so the mixed state becomes
    // checked. Event_CellAction then reports the new state.
    if (m_model->effectiveType(row, column) == TypeCheckbox && checkBoxRect(row, column).contains(local)) {
        m_pressKind = PressKind::CheckBox;
        SetCellState(row, column, CellState(row, column) == Checked ? Unchecked : Checked);
        Event_CellAction(row, column);
        return true;
    }
    m_pressKind = PressKind::Cell;
    return handleCellClick(row, column, local.x(), local.y());
}

bool MegaListbox::handleCellClick(int row, int column, int x, int y)
{
    // A column with options opens its menu unless Event_ShowMenuHere objects. For an editable cell
    // only the rightmost 20 pixels open it: in a 120-pixel column, x must be over 100.
    if (hasOptions(column) && !Event_ShowMenuHere(row, column, x, y)) {
        const bool editable = CellType(row, column) == TypeEditable || ColumnType(column) == TypeEditable;
        if (!editable || ColumnWidthActual(column) - 20 < x) {
            DisplayOptionsMenu(row, column);
            return true;
        }
    }
    const qint64 now = Ticks();
    // Times are in Ticks units. A second click on the same cell within the double-click interval
    // counts as a double click; it leaves the stored click unchanged, so the time keeps counting
    // from the first click.
    if (UseDoubleClick && now - mLastClickTicks <= DoubleClickTime() && row == mLastClickRow
        && column == mLastClickColumn)
        return Event_CellDoubleClick(row, column);
    mLastClickTicks = now;
    mLastClickRow = row;
    mLastClickColumn = column;
    return Event_CellClick(row, column, x, y);
}

void MegaListbox::mousePressEvent(QMouseEvent *event)
{
    if (handlePress(event))
        return;
    QTreeView::mousePressEvent(event);
}

void MegaListbox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // handlePress runs again for the double-click event, so a second click on a button, triangle
    // or box acts like any other click.
    const bool consumed = handlePress(event);
    if (!consumed)
        QTreeView::mouseDoubleClickEvent(event);
    // The row double-click only follows when the press landed on a plain cell.
    if (m_pressKind == PressKind::Cell)
        handleRowDoubleClick();
}

void MegaListbox::handleRowDoubleClick()
{
    const int index = ListIndex();
    // In tree mode a double click toggles the first selected row unless PreventExpandingOnDBClick
    // is set. ListIndex is read again afterwards, because the toggle may have changed the rows.
    if (m_hierarchical && !PreventExpandingOnDBClick && index >= 0)
        SetExpanded(index, !Expanded(index));
    Event_DoubleClick(ListIndex());
}

void MegaListbox::CallDoubleClick()
{
    const int index = ListIndex();
    if (index >= 0)
        Event_DoubleClick(index);
}

void MegaListbox::mouseReleaseEvent(QMouseEvent *event)
{
    draggingFromSelf = false;
    // Presses the list did not take go to the base view as usual.
    if (!m_pressTaken) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    m_pressTaken = false;
    const QPoint pos = event->position().toPoint();
    const int row = GetRowFromY(pos.y());
    // A row button fires only if the release is within 5 pixels of the press on both axes, still
    // over a button, and on an existing row.
    if (row >= 0 && row < ListCount() && std::abs(pos.x() - LastClickX) < 6 && std::abs(pos.y() - LastClickY) < 6)
        if (cListButton *button = InButton(pos.x(), pos.y()))
            Event_ListButtonAction(button, row);
    Event_MouseUp(pos.x(), pos.y());
}

void MegaListbox::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    Event_MouseMove(pos.x(), pos.y());
    trackPointer(pos.x(), pos.y());
    // While the list has taken a press, moves never reach the base view, so no drag-selection
    // starts.
    if (!m_pressTaken)
        QTreeView::mouseMoveEvent(event);
}

void MegaListbox::trackPointer(int x, int y)
{
    const QModelIndex index = indexAt(QPoint(x, y));
    if (!index.isValid())
        return;
    const int row = index.row();
    const int column = index.column();
    Event_CellMouseOver(row, column);
    if (ShowHelpTag) {
        const QRect cell = CellRect(row, column);
        // The help tag appears under the cell when its text, with the indent, box, padding and
        // offset, is wider than the cell, and is hidden again otherwise.
        const int needed = textLeft(row, column) + kTextPadding + ColumnAlignmentOffset(column)
            + fontMetrics().horizontalAdvance(Cell(row, column));
        if (cell.width() < needed) {
            const QPoint at = viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 1));
            HelpTags::ShowTag(at.x(), at.y(), Cell(row, column));
        } else {
            HelpTags::HideTag();
        }
    }
    // Enter and exit events fire only when the pointer crosses into another cell, exit for the old
    // cell before enter for the new one.
    if (row != curRow || column != curCol) {
        if (curRow >= 0 && curCol >= 0)
            Event_CellMouseExit(curRow, curCol);
        Event_CellMouseEnter(row, column);
        curRow = row;
        curCol = column;
    }
}

bool MegaListbox::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    // Clearing the tracked cell on enter makes the first move inside report an enter.
    case QEvent::Enter:
        curRow = -1;
        curCol = -1;
        break;
    case QEvent::Resize:
        applyRelativeWidths();
        break;
    case QEvent::Leave:
        if (curRow >= 0 && curCol >= 0)
            Event_CellMouseExit(curRow, curCol);
        curRow = -1;
        curCol = -1;
        Event_CellMouseOut();
        HelpTags::HideTag();
        break;
    default:
        break;
    }
    return QTreeView::viewportEvent(event);
}

void MegaListbox::wheelEvent(QWheelEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Whole wheel notches, with the sign flipped: one notch up (angle 120) reports -1, and steps
    // of less than 120 report 0.
    const QPoint steps = event->angleDelta() / 120;
    if (Event_MouseWheel(pos.x(), pos.y(), -steps.x(), -steps.y())) {
        event->accept();
        return;
    }
    QTreeView::wheelEvent(event);
}

void MegaListbox::focusInEvent(QFocusEvent *event)
{
    // The focus flag feeds the active or inactive selection colours, so the rows are repainted.
    HasFocus = true;
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void MegaListbox::focusOutEvent(QFocusEvent *event)
{
    HasFocus = false;
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

bool MegaListbox::CursorOverText(int x, int y) const
{
    const int row = RowFromXY(x, y);
    const int column = ColumnFromXY(x, y);
    if (row < 0 || column < 0)
        return false;
    // Measured from the cell's own left edge, so any column answers alike.
    const int inCell = x - header()->sectionViewportPosition(column);
    // Text width plus offset, 10 pixels of slack and the indent; a check box adds 20 more.
    int limit = fontMetrics().horizontalAdvance(Cell(row, column)) + ColumnAlignmentOffset(column) + 10
        + textLeft(row, column);
    if (m_model->effectiveType(row, column) == TypeCheckbox)
        limit += 20;
    return inCell <= limit;
}

// Walks the logical columns from x=0, ignoring scroll and column order. The comparisons are
// strict, so an x exactly on an edge or midpoint gives -1. Example: widths 100 and 50: x=30 is in
// the left half of column 0, x=60 in its right half, x=110 in the left half of column 1.
int MegaListbox::isWithinColumn(int x, int, bool leftHalf) const
{
    double left = 0;
    for (int c = 0; c < ColumnCount(); ++c) {
        const double w = ColumnWidthActual(c);
        const double half = left + w / 2.0;
        if (leftHalf ? (left < x && x < half) : (half < x && x < left + w))
            return c;
        left += w;
    }
    return -1;
}

void MegaListbox::HideScrollBars()
{
    if (!m_tmrHideScrollbars)
        return;
    // While a mouse button is down, hiding is put off by restarting the timer.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        m_tmrHideScrollbars->start();
        return;
    }
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// ===================================================================== drag and drop

void MegaListbox::dragEnterEvent(QDragEnterEvent *event)
{
    // With drag feedback off, all drag events go to the base view.
    if (!EnableDragFeedback) {
        QTreeView::dragEnterEvent(event);
        return;
    }
    event->acceptProposedAction();
}

void MegaListbox::dragMoveEvent(QDragMoveEvent *event)
{
    if (!EnableDragFeedback) {
        QTreeView::dragMoveEvent(event);
        return;
    }
    const int h = GetRowHeight();
    const QPoint pos = event->position().toPoint();
    int row = GetRowFromY(pos.y());
    // Positions outside existing rows, including the empty area below them, mean no drop row.
    if (row < 0 || row > ListCount() - 1) {
        droppedOnRow = -1;
        row = -1;
    }
    // When a handler declines the highlight, the frame is cleared. The drop is still accepted for
    // reordering the list's own rows and refused otherwise.
    if (Event_PreventHighlightOnDragOver(row, event->mimeData())) {
        droppedOnRow = -1;
        InvalidateCell(row, -1);
        InvalidateCell(dragOverRow, -1);
        dragOverRow = -1;
        if (EnableDragReorder && draggingFromSelf)
            event->acceptProposedAction();
        else
            event->ignore();
        return;
    }
    droppedOnRow = row;
    if (row != dragOverRow)
        InvalidateCell(dragOverRow, -1);
    // Scrolls toward the pointer while it is in the top or bottom row band,
    // faster the deeper it is inside the band.
    const int bottom = viewport()->height();
    // Auto-scroll in row units. Example: row height 20 and viewport height 200: a pointer at y=195
    // is 15 pixels into the bottom band and scrolls down 15 rows; y=5 at the top scrolls up 15
    // rows.
    if (h > 0 && pos.y() > bottom - h)
        SetScrollPosition(ScrollPosition() + (pos.y() - (bottom - h)));
    else if (h > 0 && pos.y() < h && ScrollPosition() > 0)
        SetScrollPosition(std::max(0, ScrollPosition() - (h - pos.y())));
    // The frame moves to the new row: the old row was invalidated above and the new one is
    // invalidated here.
    Event_DraggingOverRow(row);
    InvalidateCell(row, -1);
    dragOverRow = row;
    event->acceptProposedAction();
}

void MegaListbox::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (!EnableDragFeedback) {
        QTreeView::dragLeaveEvent(event);
        return;
    }
    const int was = dragOverRow;
    dragOverRow = -1;
    Refresh();
    InvalidateCell(was, -1);
}

void MegaListbox::dropEvent(QDropEvent *event)
{
    if (!EnableDragFeedback) {
        QTreeView::dropEvent(event);
        return;
    }
    const QMimeData *data = event->mimeData();
    const QList<QUrl> urls = data ? data->urls() : QList<QUrl>();
    if (urls.isEmpty()) {
        // A drop with no URLs is reported once with an empty URL; otherwise Event_DroppedOnRow
        // runs once per URL with the same row.
        Event_DroppedOnRow(droppedOnRow, data, QUrl());
    } else {
        for (const QUrl &url : urls)
            Event_DroppedOnRow(droppedOnRow, data, url);
    }
    droppedOnRow = -1;
    dragOverRow = -1;
    Refresh();
    event->acceptProposedAction();
}

// ===================================================================== keys

QString MegaListbox::keyText(const QKeyEvent *event)
{
    // Keys are turned into one control character each, and the handlers and typeSelect match on
    // those codes. Backspace and Delete share one code, Tab and Backtab share one, and Return and
    // Enter differ. Other keys give their typed text, which may be empty.
    switch (event->key()) {
    case Qt::Key_Left: return QString(QChar(28));
    case Qt::Key_Right: return QString(QChar(29));
    case Qt::Key_Up: return QString(QChar(30));
    case Qt::Key_Down: return QString(QChar(31));
    case Qt::Key_Backspace:
    case Qt::Key_Delete: return QString(QChar(8));
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QString(QChar(9));
    case Qt::Key_Return: return QString(QChar(13));
    case Qt::Key_Enter: return QString(QChar(3));
    case Qt::Key_Escape: return QString(QChar(27));
    case Qt::Key_Home: return QString(QChar(1));
    case Qt::Key_End: return QString(QChar(4));
    case Qt::Key_PageUp: return QString(QChar(11));
    case Qt::Key_PageDown: return QString(QChar(12));
    default: return event->text();
    }
}

void MegaListbox::keyPressEvent(QKeyEvent *event)
{
    // Select-all is checked first and only taken when CanSelectAll allows it.
    if (event->matches(QKeySequence::SelectAll) && CanSelectAll()) {
        EditSelectAll();
        event->accept();
        return;
    }
    const QString key = keyText(event);
    // A Tab with Shift held counts as backward tabbing as well as Backtab itself.
    const bool shiftTab = event->key() == Qt::Key_Backtab
        || (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    if (!key.isEmpty() && handleKey(key, event->modifiers(), shiftTab)) {
        event->accept();
        return;
    }
    // An unhandled Tab is ignored rather than given to the view, so focus moves to the next
    // widget.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();  // the focus moves on
        return;
    }
    QTreeView::keyPressEvent(event);
}

bool MegaListbox::handleKey(const QString &key, Qt::KeyboardModifiers modifiers, bool shiftTab)
{
    const ushort code = key.size() == 1 ? key.at(0).unicode() : 0;
    // In tree mode Left (28) collapses and Right (29) expands the first selected row. With nothing
    // selected the key goes on to the later handlers.
    if (m_hierarchical && (code == 28 || code == 29)) {
        const int index = ListIndex();
        if (index >= 0) {
            SetExpanded(index, code == 29);
            return true;
        }
    }
    if (code == 8 && Event_DeleteKey())
        return true;
    // Tab moves to the next editable cell from before row 0; if none is found it falls through.
    if (EnableTabColumns && code == 9) {
        m_tabBackwards = shiftTab;
        if (DoTabKey(-1, 0))
            return true;
    }
    if (Event_KeyDown(key))
        return true;
    if (!EnableTypeSelection)
        return false;
    // Only printable ASCII without Alt, Control or Meta feeds type-select.
    const bool printable = code >= 32 && code <= 126;
    const bool chord = modifiers & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (printable && !chord) {
        typeSelect(key);
        return true;
    }
    // Any other key restarts the typed prefix with itself and drops the cache, so the next letter
    // starts a fresh search.
    mTypeBuffer = key;
    mLastTypeTime = Ticks();
    mCachedRows.clear();
    mCachedRowIndices.clear();
    return false;
}

void MegaListbox::typeSelect(const QString &key)
{
    const qint64 now = Ticks();
    // Ticks are sixtieths of a second, so keys less than 30 ticks (half a second) apart extend the
    // typed prefix; a slower key starts a new one.
    if (now < mLastTypeTime + 30) {
        mTypeBuffer += key;
    } else {
        mTypeBuffer = key;
        mCachedRows.clear();
        mCachedRowIndices.clear();
    }
    mLastTypeTime = now;

    const int n = ListCount();
    // The cache is rebuilt whenever its size differs from the row count, which includes right
    // after it was cleared.
    if (mCachedRows.size() != n) {
        // Sorted once per burst: each further key is one walk over prefixes.
        std::vector<std::pair<QString, int>> entries;
        entries.reserve(size_t(n));
        for (int r = 0; r < n; ++r)
            entries.emplace_back(Cell(r, TypeSelectColumn), r);
        // A stable, case-insensitive sort, so rows with equal text keep their list order.
        std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
            return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
        });
        mCachedRows.clear();
        mCachedRowIndices.clear();
        mCachedRows.reserve(n);
        mCachedRowIndices.reserve(size_t(n));
        for (auto &e : entries) {
            mCachedRows.append(std::move(e.first));
            mCachedRowIndices.push_back(e.second);
        }
    }
    const qsizetype length = mTypeBuffer.size();
    for (qsizetype i = 0; i < mCachedRows.size(); ++i) {
        // Picks the first sorted entry whose leading characters are not below the typed prefix,
        // case-insensitively. Example: with "apple", "banana", "cherry", typing "b" picks banana
        // and "bz" picks cherry. If every entry is below, nothing changes.
        if (QStringView(mCachedRows.at(i)).left(length).compare(mTypeBuffer, Qt::CaseInsensitive) >= 0) {
            const int row = mCachedRowIndices[size_t(i)];
            SetListIndex(row);
            scrollTo(viewIndex(row, 0));
            return;
        }
    }
}

// Keys typed in a cell editor go to Event_CellKeyDown first; Tab then moves on from this cell when
// column tabbing is on.
bool MegaListbox::handleEditorKey(int row, int column, const QString &key, bool shiftTab)
{
    if (Event_CellKeyDown(row, column, key))
        return true;
    if (EnableTabColumns && key == QString(QChar(9))) {
        m_tabBackwards = shiftTab;
        return DoTabKey(row, column);
    }
    return false;
}

bool MegaListbox::isTabStop(int row, int column) const
{
    // A cell is a tab stop when it, or its whole column, is of the editable type.
    return row >= 0 && row < ListCount()
        && (CellType(row, column) == TypeEditable || ColumnType(column) == TypeEditable);
}

// Searches row by row for the next editable cell after (row, column), or before it when tabbing
// backwards. A found cell's editor opens with its text selected, after any open editor has been
// committed. Example with 3 columns going forward from (2,1): it tries (2,2), then (3,0), (3,1),
// (3,2) and so on. With no stop left, the selection is cleared and false returned.
bool MegaListbox::DoTabKey(int row, int column)
{
    const int last = ColumnCount() - 1;
    const int count = ListCount();
    auto open = [this](int r, int c) {
        if (m_delegate->activeEditor())
            m_delegate->commitAndClose();
        EditCell(r, c);
        if (QLineEdit *editor = ActiveCell())
            editor->selectAll();
        return true;
    };
    if (!m_tabBackwards) {
        const int startRow = (row == -1 && last > 0) ? 0 : row;
        for (int r = startRow; r < count; ++r) {
            int first = 0;
            if (r == startRow) {
                if (column == last)
                    continue;
                first = column + 1;
            }
            for (int c = first; c <= last; ++c)
                if (isTabStop(r, c))
                    return open(r, c);
        }
    } else {
        // Backwards from row -1 starts at count. That row is skipped because its column is 0, so
        // the search begins at the last column of the last row.
        const int startRow = row == -1 ? count : row;
        for (int r = startRow; r >= 0; --r) {
            int first = last;
            if (r == startRow) {
                if (column == 0)
                    continue;
                first = column - 1;
            }
            for (int c = first; c >= 0; --c)
                if (isTabStop(r, c))
                    return open(r, c);
        }
    }
    SetListIndex(-1);
    return false;
}

void MegaListbox::EditCell(int row, int column)
{
    // Pending model changes are applied first so the index refers to the current rows.
    syncView();
    const QModelIndex index = viewIndex(row, column);
    if (!index.isValid())
        return;
    scrollTo(index);
    edit(index);
}

void MegaListbox::doEditCell(int row, int column)
{
    EditCell(row, column);
    // Selects from the start up to 10000 characters, which covers the editor's whole text for
    // shorter entries.
    if (QLineEdit *editor = ActiveCell())
        editor->setSelection(0, 10000);
}

QLineEdit *MegaListbox::ActiveCell() const
{
    return m_delegate->activeEditor();
}

void MegaListbox::commitEditedCell(int row, int column, const QString &text)
{
    // An edit is stored in the cell before Event_CellAction, so the handler reads the new text.
    SetCell(row, column, text);
    Event_CellAction(row, column);
}

bool MegaListbox::CanSelectAll() const
{
    // Select-all applies to a multi-selection list or to an open cell editor.
    return m_selectionType == 1 || ActiveCell() != nullptr;
}

void MegaListbox::UpdateSelectAllItem(QAction *editSelectAll)
{
    if (editSelectAll)
        editSelectAll->setEnabled(CanSelectAll());
    Event_EnableMenuItems();
}

bool MegaListbox::EditSelectAll()
{
    syncView();
    // NoChange keeps the selection handler quiet while rows are selected, so listeners get a
    // single Change at the end. In a single-selection list only row 0 is selected.
    NoChange = true;
    const int n = m_model->rowCount();
    if (n > 0) {
        if (m_selectionType == 1)
            selectionModel()->select(QItemSelection(m_model->index(0, 0), m_model->index(n - 1, ColumnCount() - 1)),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
        else
            SetListIndex(0);
    }
    NoChange = false;
    Event_Change();
    return false;
}

// ===================================================================== rows, columns and exports

void MegaListbox::RemoveSingleRow(int row)
{
    // When this row was the only selection, a row stays selected afterwards: the one that moved
    // into its place, or the previous one if the last row was removed. Clearing first makes the
    // selection handler see the index change even though the number stays the same.
    if (SelCount() == 1) {
        RemoveRow(row);
        if (row > ListCount() - 1) {
            SetListIndex(row - 1);
        } else {
            SetListIndex(-1);
            SetListIndex(row);
        }
    } else {
        RemoveRow(row);
    }
}

void MegaListbox::RemoveSelectedRows()
{
    const int wanted = SelCount();
    if (wanted == 0)
        return;
    int removed = 0;
    // Removes from the bottom up so the indices still to be checked do not move, and stops once as
    // many rows as were selected are gone.
    for (int r = ListCount() - 1; r >= 0 && removed < wanted; --r) {
        if (Selected(r)) {
            RemoveRow(r);
            ++removed;
        }
    }
}

int MegaListbox::IndexOf(const QString &text, int column, int start) const
{
    const int n = ListCount();
    // Exact match, ignoring case; a negative start is treated as 0.
    for (int r = std::max(0, start); r < n; ++r)
        if (Cell(r, column).compare(text, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

int MegaListbox::getRowByText(const QString &text, int column) const
{
    return IndexOf(text, column, 0);
}

int MegaListbox::GetActualColumnWidths() const
{
    int sum = 0;
    for (int c = 0; c < ColumnCount(); ++c)
        sum += ColumnWidthActual(c);
    return sum;
}

void MegaListbox::AddArray(const QStringList &texts, bool unique)
{
    UpdateBatch batch(*this);
    for (const QString &text : texts) {
        // Uniqueness is checked against column 0 only, and against rows added earlier in the same
        // call.
        if (unique && IndexOf(text, 0, 0) >= 0)
            continue;
        AddRow(text);
    }
}

bool MegaListbox::HasACheckedRow(int column) const
{
    const int n = ListCount();
    for (int r = 0; r < n; ++r)
        if (CellState(r, column) == Checked)
            return true;
    return false;
}

int MegaListbox::GetNumberOfCheckedRows(int column) const
{
    int count = 0;
    const int n = ListCount();
    for (int r = 0; r < n; ++r)
        if (CellState(r, column) == Checked)
            ++count;
    return count;
}

// Sets each row's check box in the column; it does not touch the row selection.
void MegaListbox::SelectAll(int column, bool value)
{
    const int n = ListCount();
    for (int r = 0; r < n; ++r)
        SetCellCheck(r, column, value);
}

void MegaListbox::DeselectAllCheckedItems(int column)
{
    for (int r = ListCount() - 1; r >= 0; --r)
        SetCellCheck(r, column, false);
}

void MegaListbox::GetSelectedRows(int column, QStringList &texts) const
{
    // Walks from the bottom, so the texts come out in reverse row order.
    for (int r = ListCount() - 1; r >= 0; --r)
        if (Selected(r))
            texts.append(Cell(r, column));
}

QStringList MegaListbox::GetCheckedRowsAsText(int column) const
{
    QStringList out;
    const int n = ListCount();
    for (int r = 0; r < n; ++r)
        if (CellState(r, 0) == Checked)
            out.append(Cell(r, column));
    return out;
}

int MegaListbox::ColumnLeft(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return 0;
    int left = 0;
    // Sums the widths of the columns before it in logical order, with no scroll offset.
    for (int c = 0; c < column; ++c)
        left += ColumnWidthActual(c);
    return left;
}

int MegaListbox::GetColumnFromHeader(const QString &heading) const
{
    for (int c = 0; c < ColumnCount(); ++c)
        if (Heading(c).compare(heading, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

QStringList MegaListbox::GetColumnAsArray(int column) const
{
    QStringList out;
    const int n = ListCount();
    out.reserve(n);
    for (int r = 0; r < n; ++r)
        out.append(Cell(r, column));
    return out;
}

QVariantList MegaListbox::GetColumnTagsAsArray(int column) const
{
    QVariantList out;
    const int n = ListCount();
    out.reserve(n);
    for (int r = 0; r < n; ++r)
        out.append(CellTag(r, column));
    return out;
}

void MegaListbox::SwapColumn(int a, int b)
{
    // Widths, headings, cell data, the dragged column and the sort column with its direction all
    // move together; the same column or an out-of-range one does nothing.
    if (a < 0 || b < 0 || a >= ColumnCount() || b >= ColumnCount() || a == b)
        return;
    const int widthA = ColumnWidthActual(a);
    SetColumnWidthActual(a, ColumnWidthActual(b));
    SetColumnWidthActual(b, widthA);
    const QString headingA = Heading(a);
    SetHeading(a, Heading(b));
    SetHeading(b, headingA);
    if (m_draggingColumn == a)
        m_draggingColumn = b;
    else if (m_draggingColumn == b)
        m_draggingColumn = a;
    m_model->moveColumnData(a, b);
    if (m_sortedColumn >= 0) {
        const int direction = ColumnSortDirection(m_sortedColumn);
        if (m_sortedColumn == a) {
            m_sortedColumn = b;
            SetColumnSortDirection(b, direction);
        } else if (m_sortedColumn == b) {
            m_sortedColumn = a;
            SetColumnSortDirection(a, direction);
        }
    }
    viewport()->update();
}

// Widths are keyed by heading text: columns with the same heading share one entry, and zero-width
// columns are not saved.
void MegaListbox::ColumnWidthsSave()
{
    if (!savedColumnWidths)
        savedColumnWidths = std::make_unique<platform::Dictionary<int>>();
    for (int c = 0; c < ColumnCount(); ++c) {
        const int w = ColumnWidthActual(c);
        if (w > 0)
            savedColumnWidths->insert(Heading(c), w);
    }
}

void MegaListbox::ColumnWidthsApply(int defaultWidth)
{
    if (!savedColumnWidths)
        return;
    QStringList widths;
    for (int c = 0; c < ColumnCount(); ++c) {
        // A heading with no saved width gets defaultWidth; below 1 the width falls back to the
        // heading text's width.
        int w = savedColumnWidths->valueOr(Heading(c), defaultWidth);
        if (w < 1)
            w = fontMetrics().horizontalAdvance(Heading(c));
        SetColumnWidthActual(c, w);
        widths.append(QString::number(w));
    }
    // The applied widths become a pixel spec, so later resizes keep them instead of spreading
    // space by the old percentages or shares.
    m_columnWidths = widths.join(u',');
    applyColumnWidths();
}

QPixmap MegaListbox::GetColumnAsPicture(int column, int pixelsAbove)
{
    if (column < 0 || column >= ColumnCount())
        return {};
    const QScrollBar *bar = horizontalScrollBar();
    // The horizontal scroll bar's height is left out only when it is visible and the columns are
    // wider than the viewport.
    const int allowance = (bar->isVisible() && viewport()->width() < GetActualColumnWidths()) ? bar->height() : 0;
    QWidget *w = window();
    const QPoint viewportOrigin = viewport()->mapTo(this, QPoint(0, 0));
    const QPoint topLeft(viewportOrigin.x() + header()->sectionViewportPosition(column), -std::max(0, pixelsAbove));
    // The picture is taken from the window at the column's place, reaching pixelsAbove above the
    // list, and is cut to the window's bounds; an empty result gives a null pixmap.
    QRect rect(mapTo(w, topLeft), QSize(ColumnWidthActual(column), height() + std::max(0, pixelsAbove) - allowance));
    rect = rect.intersected(w->rect());
    if (rect.isEmpty())
        return {};
    return w->grab(rect);
}

void MegaListbox::CopyColumnToClipboard(int column) const
{
    QGuiApplication::clipboard()->setText(GetColumnAsArray(column).join(u'\n'));
}

void MegaListbox::PastClipboardtoColumn(int column)
{
    const QString text = QGuiApplication::clipboard()->text();
    if (column < 0 || column >= ColumnCount() || text.isEmpty())
        return;
    // Each clipboard line becomes its own new row, with its text in the given column only; with
    // "\r\n" line ends the "\r" stays at the end of each piece.
    const QStringList pieces = text.split(u'\n');
    UpdateBatch batch(*this);
    for (const QString &piece : pieces) {
        AddRow(QString());
        SetCell(LastIndex(), column, piece);
    }
}

platform::XmlNode MegaListbox::AsXML()
{
    using platform::XmlNode;
    XmlNode document = XmlNode::document();
    XmlNode root = XmlNode::element(QStringLiteral("results"));
    const int columns = ColumnCount();
    QStringList names;
    for (int c = 0; c < columns; ++c) {
        XmlNode heading = XmlNode::element(QStringLiteral("header"));
        heading.appendChild(XmlNode::text(withoutBlanks(Heading(c))));
        root.appendChild(std::move(heading));
        // Each column's element name is its heading with spaces removed, lower-cased and made into
        // a valid name, while the header elements keep the original case.
        names.append(elementName(withoutBlanks(Heading(c)).toLower(), c));
    }
    const int n = ListCount();
    for (int r = 0; r < n; ++r) {
        // A handler that returns true has written the row itself (or dropped it), and the default
        // result element is not added.
        if (Event_AddRowToXML(r, root))
            continue;
        XmlNode result = XmlNode::element(QStringLiteral("result"));
        for (int c = 0; c < columns; ++c) {
            XmlNode value = XmlNode::element(names.at(c));
            value.appendChild(XmlNode::text(Cell(r, c)));
            result.appendChild(std::move(value));
        }
        root.appendChild(std::move(result));
    }
    document.appendChild(std::move(root));
    return document;
}

QString MegaListbox::AsTabDelimited() const
{
    QStringList headings;
    for (int c = 0; c < ColumnCount(); ++c)
        headings.append(Heading(c));
    // Cells are joined with tabs and no escaping. The heading line ends with a newline, but the
    // last row does not.
    QString out = headings.join(u'\t');
    out += u'\n';
    QStringList lines;
    const int n = ListCount();
    lines.reserve(n);
    for (int r = 0; r < n; ++r) {
        QStringList cells;
        for (int c = 0; c < ColumnCount(); ++c)
            cells.append(Cell(r, c));
        lines.append(cells.join(u'\t'));
    }
    out += lines.join(u'\n');
    return out;
}

QString MegaListbox::AsCSV() const
{
    static const QString lineEnd = QStringLiteral("\r\n");
    QString out;
    QStringList fields;
    for (int c = 0; c < ColumnCount(); ++c)
        fields.append(csvField(Heading(c), false));
    // Headings are quoted only when needed, every cell value is quoted, and each line, the last
    // included, ends in CR LF.
    out += fields.join(u',') + lineEnd;
    const int n = ListCount();
    for (int r = 0; r < n; ++r) {
        fields.clear();
        for (int c = 0; c < ColumnCount(); ++c)
            fields.append(csvField(Cell(r, c), true));
        out += fields.join(u',') + lineEnd;
    }
    return out;
}

// ===================================================================== events: default handling

void MegaListbox::Event_EnableMenuItems() { Q_EMIT EnableMenuItems(); }

// Each boolean event passes a pointer to a result that starts false. A connected slot may set it
// to claim the action, and the value is read back once the emit returns; with no slot, the default
// handling runs.
bool MegaListbox::Event_CellClick(int row, int column, int x, int y)
{
    bool result = false;
    Q_EMIT CellClick(row, column, x, y, &result);
    return result;
}

bool MegaListbox::Event_CellDoubleClick(int row, int column)
{
    bool result = false;
    Q_EMIT CellDoubleClick(row, column, &result);
    return result;
}

void MegaListbox::Event_Open() { Q_EMIT Open(); }

bool MegaListbox::Event_CellTextPaint(QPainter &g, int row, int column, int x, int y, const QSize &area)
{
    bool result = false;
    Q_EMIT CellTextPaint(&g, row, column, x, y, area, &result);
    return result;
}

bool MegaListbox::Event_CellBackgroundPaint(QPainter &g, int row, int column, const QSize &cell)
{
    bool result = false;
    Q_EMIT CellBackgroundPaint(&g, row, column, cell, &result);
    return result;
}

void MegaListbox::Event_CellAction(int row, int column) { Q_EMIT CellAction(row, column); }

void MegaListbox::Event_CellOptionChange(int row, int column, const QString &text, int index)
{
    Q_EMIT CellOptionChange(row, column, text, index);
}

void MegaListbox::Event_CellMouseOver(int row, int column) { Q_EMIT CellMouseOver(row, column); }
void MegaListbox::Event_CellMouseOut() { Q_EMIT CellMouseOut(); }
void MegaListbox::Event_MouseMove(int x, int y) { Q_EMIT MouseMove(x, y); }
void MegaListbox::Event_CellMouseEnter(int row, int column) { Q_EMIT CellMouseEnter(row, column); }
void MegaListbox::Event_CellMouseExit(int row, int column) { Q_EMIT CellMouseExit(row, column); }

bool MegaListbox::Event_LastSelectedRow(int row)
{
    bool result = false;
    Q_EMIT LastSelectedRow(row, &result);
    return result;
}

void MegaListbox::Event_Change() { Q_EMIT Change(); }

bool MegaListbox::Event_ShowMenuHere(int row, int column, int x, int y)
{
    bool result = false;
    Q_EMIT ShowMenuHere(row, column, x, y, &result);
    return result;
}

void MegaListbox::Event_DroppedOnRow(int row, const QMimeData *data, const QUrl &item)
{
    Q_EMIT DroppedOnRow(row, data, item);
}

void MegaListbox::Event_ListButtonAction(cListButton *button, int row) { Q_EMIT ListButtonAction(button, row); }

bool MegaListbox::Event_MouseDown(int x, int y)
{
    bool result = false;
    Q_EMIT MouseDown(x, y, &result);
    return result;
}

void MegaListbox::Event_DraggingOverRow(int row) { Q_EMIT DraggingOverRow(row); }

bool MegaListbox::Event_PreventHighlightOnDragOver(int row, const QMimeData *data)
{
    bool result = false;
    Q_EMIT PreventHighlightOnDragOver(row, data, &result);
    return result;
}

void MegaListbox::Event_PreBackGroundPaint(QPainter &g, int row, int column, const QSize &cell)
{
    Q_EMIT PreBackGroundPaint(&g, row, column, cell);
}

QString MegaListbox::Event_GetButtonCaption(int row)
{
    QString caption;
    Q_EMIT GetButtonCaption(row, &caption);
    return caption;
}

void MegaListbox::Event_MouseUp(int x, int y) { Q_EMIT MouseUp(x, y); }

bool MegaListbox::Event_KeyDown(const QString &key)
{
    bool result = false;
    Q_EMIT KeyDown(key, &result);
    return result;
}

bool MegaListbox::Event_AddRowToXML(int row, platform::XmlNode &parent)
{
    bool result = false;
    Q_EMIT AddRowToXML(row, &parent, &result);
    return result;
}

void MegaListbox::Event_DoubleClick(int row) { Q_EMIT DoubleClick(row); }

bool MegaListbox::Event_DeleteKey()
{
    bool result = false;
    Q_EMIT DeleteKey(&result);
    return result;
}

bool MegaListbox::Event_CellKeyDown(int row, int column, const QString &key)
{
    bool result = false;
    Q_EMIT CellKeyDown(row, column, key, &result);
    return result;
}

void MegaListbox::Event_SelectionChanged(int row) { Q_EMIT SelectionChanged(row); }

bool MegaListbox::Event_SortColumn(int column)
{
    bool result = false;
    Q_EMIT SortColumn(column, &result);
    return result;
}

void MegaListbox::Event_scrolledX(int delta) { Q_EMIT scrolledX(delta); }

bool MegaListbox::Event_MouseWheel(int x, int y, int deltaX, int deltaY)
{
    bool result = false;
    Q_EMIT MouseWheel(x, y, deltaX, deltaY, &result);
    return result;
}

void MegaListbox::Event_Close() { Q_EMIT Close(); }
void MegaListbox::Event_ExpandRow(int row) { Q_EMIT ExpandRow(row); }
void MegaListbox::Event_CollapseRow(int row) { Q_EMIT CollapseRow(row); }

qint64 MegaListbox::Ticks() const
{
    // One clock shared by every list, started on first use.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    // Milliseconds scaled to sixtieths of a second: 1000 ms gives 60 ticks.
    return clock.elapsed() * 60 / 1000;
}

int MegaListbox::DoubleClickTime() const
{
    // The system double-click interval in the same tick units: 500 ms gives 30.
    return QApplication::doubleClickInterval() * 60 / 1000;
}
