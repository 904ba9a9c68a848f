#pragma once

// MegaListbox: the program's list control. Every list of the program is one or
// extends it (the site list, the option lists, the heads-up list).
//
// It is a QTreeView over a flat row model (MegaListboxModel): row indexes are
// the rows the user sees; a hierarchical list folds by removing a folder's
// descendants and unfolds by asking the owner for them (Event_ExpandRow), and
// rows added during that event become the folder's children. The list paints
// every cell itself through MegaListboxDelegate: alternating row colours, the
// gradient selection bar, row buttons, option arrows and the drag-over frame.
//
// Events: each is a virtual Event_<Name> hook that a subclass overrides; the
// default implementation emits the Qt signal <Name> for the window holding the
// list. Boolean events answer through a `bool *result` argument of the signal
// (false when nobody sets it).
//
// Coordinates: x and y of the list's mouse and drag events are viewport
// coordinates (0, 0 is the top-left corner of the row area, below the
// heading); x and y of cell events are relative to the cell.
//
// Bulk changes: wrap them in a MegaListbox::UpdateBatch (or BeginUpdate /
// EndUpdate) so that the view is told once, through one model reset, at the
// end; the selection and the scroll position are kept over it.

#include "controls/MegaListboxModel.h"
#include "platform/Dictionary.h"
#include "platform/XmlNode.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QTreeView>
#include <QVariant>

#include <memory>
#include <vector>

class MegaListboxDelegate;
class QAction;
class QLineEdit;
class QMimeData;
class QTimer;

// A button drawn at the right end of every row in the list's ButtonColumn.
class cListButton
{
public:
    QString Caption;   // empty: the list asks GetButtonCaption per row
    QVariant Tag;      // free for the holder
    bool Beveled = false;
};

// The choices of an option cell.
class MegaListOptions
{
public:
    MegaListOptions() = default;
    explicit MegaListOptions(QStringList options) : Options(std::move(options)) {}
    QStringList Options;
};

// The chooser that offers an option cell's choices. The default shows a
// pop-up menu at the given screen point; answers the picked index or -1.
class MegaListPopup
{
public:
    virtual ~MegaListPopup();
    virtual int Choose(const MegaListOptions &options, const QPoint &globalPos, QWidget *parent);
};

class MegaListbox : public QTreeView
{
    Q_OBJECT
public:
    // Cell and column types.
    enum CellTypes { TypeDefault = 0, TypeNormal = 1, TypeCheckbox = 2, TypeEditable = 3 };
    // Column alignments.
    enum Alignments { AlignDefault = 0, AlignLeft = 1, AlignCenter = 2, AlignRight = 3 };
    // Check box states.
    enum CheckStates { Unchecked = 0, Checked = 1, Indeterminate = 2 };

    explicit MegaListbox(QWidget *parent = nullptr);
    ~MegaListbox() override;

    class UpdateBatch
    {
    public:
        explicit UpdateBatch(MegaListbox &list) : m_list(list) { m_list.BeginUpdate(); }
        ~UpdateBatch() { m_list.EndUpdate(); }
        UpdateBatch(const UpdateBatch &) = delete;
        UpdateBatch &operator=(const UpdateBatch &) = delete;
    private:
        MegaListbox &m_list;
    };
    void BeginUpdate();
    void EndUpdate();

    // Runs the list's opening steps once (also done at the first show).
    void EnsureOpened();
    // Runs the list's closing steps once (also done when its window closes).
    void EnsureClosed();

    // ---------------------------------------------------------------- public properties
    bool UseDoubleClick = false;
    bool UseGradient = false;
    std::shared_ptr<MegaListPopup> ActivePopupMenu;
    bool UseAlternateRows = false;
    bool ShowHelpTag = false;
    int LastRow = 0;
    bool DontFireChange = false;
    int dragOverRow = -1;
    bool EnableDragFeedback = false;
    int droppedOnRow = -1;
    bool HasFocus = false;
    int LastClickX = 0;
    int LastClickY = 0;
    bool disableHeaders = false;
    QColor EvenColor = QColor(0xEDF3FE);
    QColor OddColor = QColor(0xFFFFFF);
    QColor SelectionGradientStart = QColor(0x5D94D6);
    QColor SelectionGradientEnd = QColor(0x1956AD);
    QColor SelectionGradientTop = QColor(0x4580C8);
    int ButtonColumn = 0;
    bool EnableTypeSelection = false;
    int TypeSelectColumn = 0;
    bool NoChange = false;
    bool EnableTabColumns = false;
    bool PreventExpandingOnDBClick = false;
    bool EnableDragReorder = false;  // a reorder drag from this list may drop on it
    float retinaScaleFactor = 0;
    bool isRetina() const { return m_isRetina; }

    int DraggingColumn() const { return m_draggingColumn; }
    void SetDraggingColumn(int column);

    // ---------------------------------------------------------------- the list's data
    int ColumnCount() const;
    void SetColumnCount(int n);
    QString Heading(int column) const;
    void SetHeading(int column, const QString &text);
    bool HasHeading() const;
    void SetHasHeading(bool on);
    int HeaderHeight() const;
    // Column widths as text: comma-separated entries, each pixels ("80"),
    // a percentage of the list's width ("52%") or a share of the rest ("*").
    QString ColumnWidths() const { return m_columnWidths; }
    void SetColumnWidths(const QString &widths);
    int ColumnWidthActual(int column) const;
    void SetColumnWidthActual(int column, int width);
    int ColumnType(int column) const;
    void SetColumnType(int column, int type);
    int ColumnAlignment(int column) const;
    void SetColumnAlignment(int column, int alignment);
    int ColumnAlignmentOffset(int column) const;
    void SetColumnAlignmentOffset(int column, int offset);

    bool Hierarchical() const { return m_hierarchical; }
    void SetHierarchical(bool on);
    // Single (0) or multiple (1) selection.
    int SelectionType() const { return m_selectionType; }
    void SetSelectionType(int type);

    int ListCount() const { return m_model->count(); }
    int LastIndex() const { return m_model->lastIndex(); }
    void AddRow(const QStringList &texts);
    void AddRow(const QString &text) { AddRow(QStringList{text}); }
    template <typename... More>
    void AddRow(const QString &first, const QString &second, const More &...more)
    {
        AddRow(QStringList{first, second, QString(more)...});
    }
    void AddFolder(const QString &text);
    void InsertRow(int row, const QString &text, int indent = 0);
    void InsertFolder(int row, const QString &text, int indent = 0);
    void RemoveRow(int row);
    void DeleteAllRows();

    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    QVariant CellTag(int row, int column) const;
    void SetCellTag(int row, int column, const QVariant &tag);
    QVariant RowTag(int row) const;
    void SetRowTag(int row, const QVariant &tag);
    bool CellCheck(int row, int column) const { return CellState(row, column) == Checked; }
    void SetCellCheck(int row, int column, bool on) { SetCellState(row, column, on ? Checked : Unchecked); }
    int CellState(int row, int column) const;
    void SetCellState(int row, int column, int state);
    int CellType(int row, int column) const;
    void SetCellType(int row, int column, int type);
    bool RowIsFolder(int row) const;
    int RowDepth(int row) const;
    bool Expanded(int row) const;
    void SetExpanded(int row, bool on);
    // Unfolds every folder row, top to bottom, in one batch.
    void ExpandAllRows();

    int ListIndex() const;
    void SetListIndex(int row);
    bool Selected(int row) const;
    void SetSelected(int row, bool on);
    int SelCount() const;
    int ScrollPosition() const;
    void SetScrollPosition(int row);
    int ScrollPositionX() const;
    int SortedColumn() const { return m_sortedColumn; }
    void SetSortedColumn(int column);
    // 1 ascending, -1 descending.
    int ColumnSortDirection(int column) const;
    void SetColumnSortDirection(int column, int direction);
    void Sort();

    int DefaultRowHeight() const { return m_defaultRowHeight; }
    void SetDefaultRowHeight(int height);
    int RowHeight() const;

    // Repaints one cell; row -1 = the whole column, column -1 = the whole row.
    void InvalidateCell(int row, int column);
    void Refresh();

    void EditCell(int row, int column);
    QLineEdit *ActiveCell() const;

    // Hit tests in viewport coordinates; -1 when no row or column is there.
    int RowFromXY(int x, int y) const;
    int ColumnFromXY(int x, int y) const;
    // The cell's rectangle in viewport coordinates.
    QRect CellRect(int row, int column) const;
    // The rectangle in cell coordinates where the cell's text area begins
    // (after the tree indentation and the check box).
    QRect CellTextArea(int row, int column) const;

    // ---------------------------------------------------------------- methods
    void ColumnOptions(int column, std::shared_ptr<MegaListOptions> options);
    std::shared_ptr<MegaListOptions> ColumnOptions(int column) const;
    int GetRowHeight() const;
    void RemoveSingleRow(int row);
    void AddButton(std::shared_ptr<cListButton> button);
    cListButton *InButton(int x, int y);
    int GetRowFromY(int y) const;
    int IndexOf(const QString &text, int column, int start) const;
    int GetActualColumnWidths() const;
    void AddArray(const QStringList &texts, bool unique);
    bool HasACheckedRow(int column) const;
    void RemoveSelectedRows();
    int ColumnLeft(int column) const;
    int GetColumnFromHeader(const QString &heading) const;
    platform::XmlNode AsXML();
    QString AsTabDelimited() const;
    void doEditCell(int row, int column);
    void DeselectAllCheckedItems(int column);
    void GetSelectedRows(int column, QStringList &texts) const;
    int GetNumberOfCheckedRows(int column) const;
    bool CursorOverText(int x, int y) const;
    void SelectAll(int column, bool value);
    QString AsCSV() const;
    QStringList GetColumnAsArray(int column) const;
    QVariantList GetColumnTagsAsArray(int column) const;
    void ColumnWidthsSave();
    void ColumnWidthsApply(int defaultWidth);
    void SwapColumn(int a, int b);
    int isWithinColumn(int x, int y, bool leftHalf) const;
    QPixmap GetColumnAsPicture(int column, int pixelsAbove);
    QStringList GetCheckedRowsAsText(int column) const;
    void CallDoubleClick();
    int getRowByText(const QString &text, int column) const;
    QString getButtonCaptionForRow(int row);
    int getButtonWidthForRow(int row);
    void CopyColumnToClipboard(int column) const;
    void PastClipboardtoColumn(int column);
    void HideScrollBars();

    // Select All of the Edit menu: whether it applies now, and the command.
    bool CanSelectAll() const;
    // Enables or disables the Edit menu's Select All item, then raises EnableMenuItems.
    void UpdateSelectAllItem(QAction *editSelectAll);
    bool EditSelectAll();

    // A row button as placed in a row: its rectangle in cell coordinates of
    // the ButtonColumn cell. Painting and hit-testing both use this.
    struct ButtonPlace
    {
        cListButton *button = nullptr;
        QString caption;
        QRect rect;
    };
    std::vector<ButtonPlace> ButtonPlaces(int row, int cellWidth);
    QFont ButtonFont() const;

    MegaListboxModel *listModel() const { return m_model; }

Q_SIGNALS:
    void EnableMenuItems();
    void CellClick(int row, int column, int x, int y, bool *result);
    void CellDoubleClick(int row, int column, bool *result);
    void Open();
    void CellTextPaint(QPainter *g, int row, int column, int x, int y, QSize area, bool *result);
    void CellBackgroundPaint(QPainter *g, int row, int column, QSize cell, bool *result);
    void CellAction(int row, int column);
    void CellOptionChange(int row, int column, const QString &text, int index);
    void CellMouseOver(int row, int column);
    void CellMouseOut();
    void MouseMove(int x, int y);
    void CellMouseEnter(int row, int column);
    void CellMouseExit(int row, int column);
    void LastSelectedRow(int row, bool *result);
    void Change();
    void ShowMenuHere(int row, int column, int x, int y, bool *result);
    void DroppedOnRow(int row, const QMimeData *data, const QUrl &item);
    void ListButtonAction(cListButton *button, int row);
    void MouseDown(int x, int y, bool *result);
    void DraggingOverRow(int row);
    void PreventHighlightOnDragOver(int row, const QMimeData *data, bool *result);
    void PreBackGroundPaint(QPainter *g, int row, int column, QSize cell);
    void GetButtonCaption(int row, QString *caption);
    void MouseUp(int x, int y);
    void KeyDown(const QString &key, bool *result);
    void AddRowToXML(int row, platform::XmlNode *parent, bool *result);
    void DoubleClick(int row);
    void DeleteKey(bool *result);
    void CellKeyDown(int row, int column, const QString &key, bool *result);
    void SelectionChanged(int row);
    void SortColumn(int column, bool *result);
    void scrolledX(int delta);
    void MouseWheel(int x, int y, int deltaX, int deltaY, bool *result);
    void Close();
    void ExpandRow(int row);
    void CollapseRow(int row);

protected:
    // ---------------------------------------------------------------- events (hooks)
    virtual void Event_EnableMenuItems();
    virtual bool Event_CellClick(int row, int column, int x, int y);
    virtual bool Event_CellDoubleClick(int row, int column);
    virtual void Event_Open();
    // g's origin is the cell's text area; x, y where the list would draw the text.
    virtual bool Event_CellTextPaint(QPainter &g, int row, int column, int x, int y, const QSize &area);
    // g's origin is the cell's top-left corner.
    virtual bool Event_CellBackgroundPaint(QPainter &g, int row, int column, const QSize &cell);
    virtual void Event_CellAction(int row, int column);
    virtual void Event_CellOptionChange(int row, int column, const QString &text, int index);
    virtual void Event_CellMouseOver(int row, int column);
    virtual void Event_CellMouseOut();
    virtual void Event_MouseMove(int x, int y);
    virtual void Event_CellMouseEnter(int row, int column);
    virtual void Event_CellMouseExit(int row, int column);
    virtual bool Event_LastSelectedRow(int row);
    virtual void Event_Change();
    virtual bool Event_ShowMenuHere(int row, int column, int x, int y);
    virtual void Event_DroppedOnRow(int row, const QMimeData *data, const QUrl &item);
    virtual void Event_ListButtonAction(cListButton *button, int row);
    virtual bool Event_MouseDown(int x, int y);
    virtual void Event_DraggingOverRow(int row);
    virtual bool Event_PreventHighlightOnDragOver(int row, const QMimeData *data);
    virtual void Event_PreBackGroundPaint(QPainter &g, int row, int column, const QSize &cell);
    virtual QString Event_GetButtonCaption(int row);
    virtual void Event_MouseUp(int x, int y);
    virtual bool Event_KeyDown(const QString &key);
    // parent is the document's "results" element; true: the row is dealt with.
    virtual bool Event_AddRowToXML(int row, platform::XmlNode &parent);
    virtual void Event_DoubleClick(int row);
    virtual bool Event_DeleteKey();
    virtual bool Event_CellKeyDown(int row, int column, const QString &key);
    virtual void Event_SelectionChanged(int row);
    virtual bool Event_SortColumn(int column);
    virtual void Event_scrolledX(int delta);
    virtual bool Event_MouseWheel(int x, int y, int deltaX, int deltaY);
    virtual void Event_Close();
    virtual void Event_ExpandRow(int row);
    virtual void Event_CollapseRow(int row);

    // Time in ticks (sixtieths of a second); tests replace it.
    virtual qint64 Ticks() const;
    virtual int DoubleClickTime() const;
    // Tells the user that an option cell has no chooser.
    virtual void ReportMissingPopup(const QString &headline, const QString &explanation);

    // ---------------------------------------------------------------- Qt
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void keyboardSearch(const QString &search) override;

private:
    friend class MegaListboxDelegate;

    void paintCell(QPainter &p, const QRect &rect, int row, int column);
    bool paintCellBackground(QPainter &g, int row, int column, const QSize &cell);
    void paintSelectionBar(QPainter &g, const QSize &cell);
    void paintRowButtons(QPainter &g, int row, const QSize &cell);
    void paintDragFrame(QPainter &g, int row, const QSize &cell);
    void DrawPopup(QPainter &g, int top, int width);
    void DisplayOptionsMenu(int row, int column);
    bool hasOptions(int column) const;
    QRect disclosureRect(int row) const;   // cell coordinates of column 0
    QRect checkBoxRect(int row, int column) const;  // cell coordinates
    int textLeft(int row, int column) const;

    void handleSelectionModelChange();
    bool handlePress(QMouseEvent *event);
    bool handleCellClick(int row, int column, int x, int y);
    void handleRowDoubleClick();
    void trackPointer(int x, int y);
    bool handleKey(const QString &key, Qt::KeyboardModifiers modifiers, bool shiftTab);
    bool handleEditorKey(int row, int column, const QString &key, bool shiftTab);
    void typeSelect(const QString &key);
    bool DoTabKey(int row, int column);
    bool isTabStop(int row, int column) const;
    void commitEditedCell(int row, int column, const QString &text);

    void syncView();
    void markSelection();
    void rebuildView();
    void applyColumnWidths();
    void applyRelativeWidths();
    int visibleColumnAt(int x) const;
    QModelIndex viewIndex(int row, int column) const;
    QRect rowRectInViewport(int row) const;
    static QString keyText(const QKeyEvent *event);

    MegaListboxModel *m_model = nullptr;
    MegaListboxDelegate *m_delegate = nullptr;

    int mLastClickColumn = 0;
    int mLastClickRow = 0;
    qint64 mLastClickTicks = 0;
    std::vector<std::shared_ptr<MegaListOptions>> mPopupOptions;
    int curCol = 0;
    int curRow = 0;
    bool NoAutoDrawOptionsMenu = false;
    std::vector<std::shared_ptr<cListButton>> Buts;
    std::vector<int> mCachedRowIndices;
    QStringList mCachedRows;
    qint64 mLastTypeTime = 0;
    QString mTypeBuffer;
    std::unique_ptr<platform::Dictionary<int>> savedColumnWidths;
    int m_draggingColumn = -1;
    int OldSelCount = -1;
    int lastScrollX = 0;
    bool m_isRetina = false;
    QPointer<QTimer> m_tmrHideScrollbars;
    bool draggingFromSelf = false;

    bool m_opened = false;
    bool m_closed = false;
    bool m_pressTaken = false;
    enum class PressKind { None, Taken, Disclosure, CheckBox, Cell };
    PressKind m_pressKind = PressKind::None;
    bool m_tabBackwards = false;
    bool m_restoring = false;
    bool m_hierarchical = false;
    int m_selectionType = 0;
    int m_defaultRowHeight = -1;
    int m_sortedColumn = -1;
    std::vector<int> m_sortDirections;
    std::vector<int> m_alignments;
    std::vector<int> m_alignmentOffsets;
    QString m_columnWidths;
    bool m_applyingWidths = false;
    int m_batchDepth = 0;
    int m_painting = 0;  // no model changes are announced while painting
    // kept over a silent rebuild
    int m_savedScrollV = 0;
    int m_savedScrollH = 0;
    int m_savedSelCount = 0;
    MegaListRow *m_savedCurrent = nullptr;
};
