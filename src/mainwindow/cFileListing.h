#pragma once

// The site list: the listed website as a tree, one row per visible file and
// folder, with each item's size before and, once a run has processed it,
// after optimisation, and the saving in percent.
//
// Columns: 0 the name (icon drawn in front, row buttons at the right end),
// 1 the listed size, 2 the output size (both as cell tags, drawn as bars),
// 3 the saving. Each row's first cell carries a ListData record ("folder",
// "indent", and after a result "errors", "optimized-folder", "change").
//
// Listing rules: names starting with "." and names listed whole-line in the
// folder's ".hidden" file are left out; a name that is not valid UTF-8 gets a
// plain row whose errors say that it cannot be read ("name-error"); a symbolic link is listed as a plain
// row and never entered (no loops, no escaping the site); a folder row's size
// is the sum of the files listed below it.

#include "controls/MegaListbox.h"
#include "core/FolderItem.h"
#include "mainwindow/ListData.h"

#include <QImage>

#include <memory>
#include <optional>

class cFileListing : public MegaListbox
{
    Q_OBJECT
public:
    explicit cFileListing(QWidget *parent = nullptr);

    // The site folder of the last top-level listing.
    std::optional<FolderItem> MyFolder;
    // Plain rows listed by the last top-level listing over the whole tree.
    qint64 TotalNumberOfFiles = 0;

    // The row's source item (it may have gone since it was listed).
    virtual std::optional<FolderItem> GetFolder(int row) const;
    // Expands every folder row, top to bottom, and sums the folder sizes.
    virtual void ExpandAllFolders();
    // Records a processed file's result in its row: the output size, the
    // error text, the output file and the bytes saved, which also go to change
    // (negative when the output grew). A row without a record: nothing, and
    // change is not written. No file: NilObjectException.
    // Records the error text of a file that produced no output (a dangling
    // link, an unreadable source), so its row still shows the errors badge.
    void SetErrorsForFile(int row, const QString &errors);
    virtual void SetOptimizedSizeForFile(const std::optional<FolderItem> &file, int row, qint64 &change,
                                         const QString &errors, bool flag);
    // The row's output file; nothing while the row has no result.
    virtual std::optional<FolderItem> GetOptimizedFile(int row) const;
    // Opens the before/after comparison of the row's files.
    virtual void ShowPreviewWindow(int row);
    // Lists the folder's visible items; indent 0 lists the whole tree anew.
    virtual void ShowFolder(const std::optional<FolderItem> &folder, int indent);
    // A value of the row's record by key; an empty text when missing.
    virtual QVariant GetVariantForCellTagFromKey(int row, const QString &key) const;

    // The row's record, or nullptr.
    std::shared_ptr<ListData> RowData(int row) const;

    // The saving text of column 3 for a listed and an output size: "0%" when
    // nothing was saved, else the percentage with at most two decimals.
    static QString SavingText(qint64 listedSize, qint64 change);

    // Row-button marks (-1: none), for the window and tests.
    int mouseOverButtonRow() const { return MouseOverButtonRow; }
    int mouseDownButtonRow() const { return MouseDownButtonRow; }
    int mouseOverErrorsButton() const { return MouseOverErrorsButton; }
    int mouseDownErrorsButton() const { return MouseDownErrorsButton; }
    const QImage &previewButtonPicture() const { return PreviewButton; }

    // The list's active look (selected row drawn in the strong colours).
    bool IsActive() const;

Q_SIGNALS:
    // Raised while the name of an existing row's item is painted: the holder
    // may draw at the right end of the text area and answers the width it took.
    void CellTextPaintBadge(QPainter *g, int x, int y, int row, int column, QSize area, int *width);

protected:
    virtual void ShowErrorsWindow(int row);

    void Event_Open() override;
    void Event_ExpandRow(int row) override;
    void Event_CollapseRow(int row) override;
    void Event_DoubleClick(int row) override;
    void Event_Change() override;
    bool Event_KeyDown(const QString &key) override;
    bool Event_CellBackgroundPaint(QPainter &g, int row, int column, const QSize &cell) override;
    bool Event_CellTextPaint(QPainter &g, int row, int column, int x, int y, const QSize &area) override;
    void Event_MouseMove(int x, int y) override;
    bool Event_MouseDown(int x, int y) override;
    void Event_MouseUp(int x, int y) override;

private:
    int GetIndent(int row) const;
    void SumFolderSizes();
    void DrawPreviewButton(QPainter &g, int row, int col0W);
    void DrawErrorsBadge(QPainter &g, int row, int col0W);
    void DrawSizeBar(QPainter &g, int column, qint64 value, int colW);
    bool InPreviewRange(int x) const;
    bool InErrorsRange(int x) const;

    bool ListingFiles = false;
    QImage PreviewButton;
    QImage PreviewButtonSelected;
    QImage PreviewButtonSelectedMouseOver;
    QImage PreviewButtonMouseOver;
    QImage PreviewButtonSelectedMouseDown;
    QImage PreviewButtonMouseDown;
    int MouseOverButtonRow = -1;
    int MouseDownButtonRow = -1;
    int MouseDownErrorsButton = -1;
    int MouseOverErrorsButton = -1;
};
