/*
 * Lists a site folder as a tree of rows and shows each item's size before and after a run. Each
 * row keeps a ListData record in the tag of cell 0, its listed bytes in the tag of cell 1, its
 * output bytes in the tag of cell 2 and the saving text in cell 3. ShowFolder at indent 0 clears
 * the list and lists the top folder, then ExpandAllFolders expands every folder row (each
 * expansion calls ShowFolder again one level deeper) and SumFolderSizes fills in the folder
 * totals. A run records results through SetOptimizedSizeForFile or SetErrorsForFile, and painting
 * reads those tags. Four row marks (-1 for none) track hover and press on the preview button and
 * the errors badge, and a release on the pressed row opens the review windows.
 */
#include "mainwindow/cFileListing.h"

#include "core/FileCommands.h"
#include "core/GLOBALS.h"
#include "core/Resources.h"
#include "core/RuntimeExceptionPlus.h"
#include "engine/FileKinds.h"
#include "mainwindow/BundlePictures.h"
#include "mainwindow/ReviewWindows.h"
#include "platform/FolderListing.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

// Column 0's text offset: it leaves room for the 32-pixel icon that Event_CellTextPaint draws at x
// 0.
constexpr int kNameOffset = 35;
// Fill for unselected rows only; selected rows are not filled here.
const QColor kRowBackground(0xF1F1F1);

// Sizes of the list's drawing, in points: 0 is the list's own (small) size.
QFont sizedFont(const QFont &base, int pixelSize, bool bold)
{
    QFont f = base;
    // A size of 0 keeps the base font's size, so the calls here (all with 0) only make the font
    // bold.
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// "###,###,###": whole bytes with thousands separators.
QString formatBytes(qint64 bytes)
{
    // The English locale fixes the separator to a comma whatever the system locale is, e.g.
    // 1234567 becomes "1,234,567".
    return QLocale(QLocale::English).toString(bytes);
}

// The entries of a folder as the list shows them: sorted by name without
// regard to case (numbers by value), as a file manager shows them. Names that
// are not valid UTF-8 are among them, so that they get a row of their own.
std::vector<platform::FolderEntry> sortedEntries(const QString &folder)
{
    std::vector<platform::FolderEntry> items = platform::ListFolder(folder).entries;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode compares digit runs by value, so "img2" sorts before "img10".
    collator.setNumericMode(true);
    std::sort(items.begin(), items.end(), [&](const platform::FolderEntry &a, const platform::FolderEntry &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return items;
}

// A folder the list enters: a real folder, not a link to one, not a package.
bool isListedFolder(const QFileInfo &info)
{
    // The link test comes before IsRealDirectory, so a link to a real folder is never entered.
    return info.isDir() && !info.isSymLink() && FileCommands::IsRealDirectory(FolderItem(info.absoluteFilePath()));
}

// Declared ahead because plainSize and listedSize call each other for packages.
qint64 listedSize(const QString &folder);

// The size a row shows for an item that is not entered: a file's length; a
// package's contents; a link to a folder counts nothing (its contents are not
// listed).
qint64 plainSize(const QFileInfo &info)
{
    if (info.isDir())
        return info.isSymLink() ? 0 : listedSize(info.absoluteFilePath());
    return info.size();
}

// The bytes of the visible files below folder, by the listing's own rules.
qint64 listedSize(const QString &folder)
{
    qint64 sum = 0;
    // The hidden-name list is read once per folder and passed to each IsInvisibleFile check.
    const QString hidden = FileCommands::GetInvisibleFileNames(FolderItem(folder));
    for (const platform::FolderEntry &entry : sortedEntries(folder)) {
        // Undecodable names add nothing, which matches the size 0 their rows show in ShowFolder.
        if (!entry.nameValid || FileCommands::IsInvisibleFile(FolderItem(entry.path), hidden))
            continue;
        const QFileInfo info(entry.path);
        // The recursion is as deep as the folder nesting; links are never entered, so links cannot
        // make it loop.
        sum += isListedFolder(info) ? listedSize(entry.path) : plainSize(info);
    }
    return sum;
}

// True only when the tag converts to an integer above 0. A missing tag or an empty file therefore
// draws no size bar.
bool numericPositive(const QVariant &tag, qint64 *value)
{
    bool ok = false;
    const qint64 v = tag.toLongLong(&ok);
    if (!ok || v <= 0)
        return false;
    *value = v;
    return true;
}

}  // namespace

cFileListing::cFileListing(QWidget *parent) : MegaListbox(parent) {}

bool cFileListing::IsActive() const
{
    // Both checks are needed: the window must be active and the list must hold the focus.
    return isActiveWindow() && HasFocus;
}

std::shared_ptr<ListData> cFileListing::RowData(int row) const
{
    // Checking the bounds lets callers pass -1 (no selection) or a row that is no longer there.
    if (row < 0 || row >= ListCount())
        return nullptr;
    return ListData::FromTag(CellTag(row, 0));
}

// ===================================================================== set-up

void cFileListing::Event_Open()
{
    disableHeaders = true;
    if (isRetina()) {
        // A missing bundle picture gives a null image, and DrawPreviewButton then draws nothing.
        auto pick = [](const BundlePictures::Picture &p) { return p ? *p : QImage(); };
        // These are the double-size pictures; DrawPreviewButton spots them by a height above 20
        // and scales them down to 14 by 14.
        PreviewButton = pick(BundlePictures::PreviewNormal2x());
        PreviewButtonSelected = pick(BundlePictures::PreviewNormalOver2x());
        PreviewButtonMouseDown = pick(BundlePictures::PreviewDown2x());
        PreviewButtonMouseOver = pick(BundlePictures::PreviewOverx());
        PreviewButtonSelectedMouseDown = pick(BundlePictures::PreviewDown2x());
        PreviewButtonSelectedMouseOver = pick(BundlePictures::PreviewSelectedOver2x());
    } else {
        PreviewButton = Resources::GetTiffPicture(QStringLiteral("PreviewReveal.tif"));
        PreviewButtonSelected = Resources::GetTiffPicture(QStringLiteral("PreviewReveal_Selected.tif"));
        PreviewButtonMouseDown = Resources::GetTiffPicture(QStringLiteral("PreviewRevealPressed.tif"));
        PreviewButtonMouseOver = Resources::GetTiffPicture(QStringLiteral("PreviewRevealRollover.tif"));
        PreviewButtonSelectedMouseDown = Resources::GetTiffPicture(QStringLiteral("PreviewRevealPressed_Selected.tif"));
        PreviewButtonSelectedMouseOver =
            Resources::GetTiffPicture(QStringLiteral("PreviewRevealRollover_Selected.tif"));
    }
    SetColumnAlignmentOffset(0, kNameOffset);
    SetDefaultRowHeight(40);
    SetColumnAlignment(1, AlignCenter);
    SetColumnAlignment(2, AlignCenter);
    // The base Event_Open runs last, after the pictures, offsets, row height and alignments are
    // set.
    MegaListbox::Event_Open();
}

// ===================================================================== listing

void cFileListing::ShowFolder(const std::optional<FolderItem> &folder, int indent)
{
    if (!FileCommands::FileIsOK(folder))
        return;
    // Only the top-level call opens a batch. Nested calls made by expansion, and the
    // ExpandAllFolders call at the end, all run inside it.
    std::optional<UpdateBatch> batch;
    if (indent == 0) {
        batch.emplace(*this);
        // While this is true, nested calls count files and leave folder sizes for SumFolderSizes.
        ListingFiles = true;
        DeleteAllRows();
        TotalNumberOfFiles = 0;
    }
    // Read once for this folder; every entry below is checked against it.
    const QString names = FileCommands::GetInvisibleFileNames(*folder);
    for (const platform::FolderEntry &entry : sortedEntries(folder->path())) {
        const FolderItem item(entry.path);
        if (FileCommands::IsInvisibleFile(item, names))
            continue;
        const QFileInfo info(entry.path);
        // An item Qt cannot reach (its name is not valid UTF-8) gets a plain
        // row of size 0 that says why it is left out.
        const bool isFolder = entry.nameValid && isListedFolder(info);
        qint64 size = 0;
        if (isFolder) {
            AddFolder(info.fileName());
            // During a whole-tree listing the sums come in one pass at the end.
            if (!ListingFiles)
                size = listedSize(item.path());
        } else {
            // An undecodable entry shows its raw name, because QFileInfo cannot give one.
            AddRow(entry.nameValid ? info.fileName() : entry.name);
            // Only the whole-tree listing counts files, undecodable rows included; expansions made
            // later by the user leave the count alone.
            if (ListingFiles)
                ++TotalNumberOfFiles;
            if (entry.nameValid)
                size = plainSize(info);
        }
        auto data = std::make_shared<ListData>();
        data->AddTag(QStringLiteral("folder"), item.path());
        // The stored indent is one more than the call's: a top-level item holds 1, Event_ExpandRow
        // passes that back, and its children hold 2.
        data->AddTag(QStringLiteral("indent"), qint32(indent + 1));
        if (!entry.nameValid) {
            // The same text goes to "errors", so the badge shows. A later SetOptimizedSizeForFile
            // or SetErrorsForFile replaces "errors", while "name-error" keeps the reason.
            const QString error = platform::UndecodableNameError(entry);
            data->AddTag(QStringLiteral("name-error"), error);
            data->AddTag(QStringLiteral("errors"), error);
        }
        // Read right after the add, so the tags go to the row just added.
        const int row = LastIndex();
        SetCellTag(row, 0, ListData::AsTag(data));
        // During a whole-tree listing a folder row holds 0 here until SumFolderSizes writes its
        // total.
        SetCellTag(row, 1, QVariant::fromValue<qint64>(size));
    }
    if (indent == 0) {
        MyFolder = folder;
        // MyFolder is set only after the rows exist, and the sums follow inside the same batch.
        ExpandAllFolders();
    }
}

void cFileListing::ExpandAllFolders()
{
    {
        UpdateBatch batch(*this);
        // ListCount() is read on every pass, so folder rows added by an expansion are expanded
        // too.
        for (int i = 0; i < ListCount(); ++i)
            SetExpanded(i, true);
    }
    // Cleared before summing, so folders the user expands later get their own size from
    // listedSize.
    ListingFiles = false;
    SumFolderSizes();
}

// One pass from the bottom: each folder row gets the sum of the rows below it
// (its files and its subfolders' sums), which are all listed by now.
void cFileListing::SumFolderSizes()
{
    // sums[d] holds the total of the rows at depth d met since the last folder row at depth d-1.
    // Example, top to bottom: folder A (depth 0), files of 100 and 50 (depth 1), file of 10 (depth
    // 0). Going up, sums[0] is 10, then sums[1] is 150, then A takes 150 and sums[0] becomes 160.
    std::vector<qint64> sums;
    for (int r = ListCount() - 1; r >= 0; --r) {
        const int depth = RowDepth(r);
        // Grown to depth+2 so that sums[depth+1] exists for a folder at this depth.
        if (sums.size() < size_t(depth) + 2)
            sums.resize(size_t(depth) + 2, 0);
        if (RowIsFolder(r)) {
            // A collapsed folder keeps the size it was listed with, because its children are not
            // rows.
            const qint64 sum = Expanded(r) ? sums[depth + 1] : CellTag(r, 1).toLongLong();
            // Reset so that a sibling folder higher up starts its own total from 0.
            sums[depth + 1] = 0;
            SetCellTag(r, 1, QVariant::fromValue<qint64>(sum));
            sums[depth] += sum;
        } else {
            sums[depth] += CellTag(r, 1).toLongLong();
        }
    }
}

void cFileListing::Event_ExpandRow(int row)
{
    const std::optional<FolderItem> item = GetFolder(row);
    // A row whose item has gone, or has become a link or a package, expands with no rows added.
    if (FileCommands::FileIsOK(item) && isListedFolder(item->info()))
        ShowFolder(item, GetIndent(row));
    MegaListbox::Event_ExpandRow(row);
}

void cFileListing::Event_CollapseRow(int row)
{
    MegaListbox::Event_CollapseRow(row);
}

// ===================================================================== reading rows

std::optional<FolderItem> cFileListing::GetFolder(int row) const
{
    const auto data = RowData(row);
    if (!data)
        return std::nullopt;
    const QString path = data->GetTag(QStringLiteral("folder")).toString();
    // An empty path means the record has no source item, for example a row that is not listed
    // here.
    if (path.isEmpty())
        return std::nullopt;
    return FolderItem(path);
}

std::optional<FolderItem> cFileListing::GetOptimizedFile(int row) const
{
    const auto data = RowData(row);
    if (!data)
        return std::nullopt;
    // Only SetOptimizedSizeForFile writes this key, so a row has no output until a result is
    // recorded.
    const QString path = data->GetTag(QStringLiteral("optimized-folder")).toString();
    if (path.isEmpty())
        return std::nullopt;
    return FolderItem(path);
}

int cFileListing::GetIndent(int row) const
{
    const auto data = RowData(row);
    // With no record the indent is 0, and an expansion then lists children at indent 1.
    return data ? data->GetTag(QStringLiteral("indent")).toInt() : 0;
}

QVariant cFileListing::GetVariantForCellTagFromKey(int row, const QString &key) const
{
    const auto data = RowData(row);
    return data ? data->GetTag(key) : QVariant(QString());
}

// ===================================================================== results

QString cFileListing::SavingText(qint64 listedSize, qint64 change)
{
    // A grown or unchanged file and a zero listed size both show "0%". Example: listed 1000 and
    // change 125 give "12.50", then "12.5%". Change 250 gives "25.00", then "25.", then "25%". The
    // zero loop stops at the point, so "100.00" ends as "100%".
    if (change <= 0 || listedSize <= 0)
        return QStringLiteral("0%");
    QString text = QString::number(double(change) / double(listedSize) * 100.0, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1Char('%');
}

void cFileListing::SetOptimizedSizeForFile(const std::optional<FolderItem> &file, int row, qint64 &change,
                                           const QString &errors, bool)
{
    try {
        const auto data = RowData(row);
        if (!data)
            return;
        // Read before anything is written: for a folder row it is the summed total, for a file the
        // listed length.
        const qint64 listed = CellTag(row, 1).toLongLong();
        // Thrown before change is assigned and caught below, so the caller's change keeps its
        // earlier value.
        if (!file || file->isNull())
            throw NilObjectException(QStringLiteral("No output file to record."));
        const qint64 size = QFileInfo(file->path()).size();
        // Negative when the output is larger than the listed size.
        change = listed - size;
        SetCellTag(row, 2, QVariant::fromValue<qint64>(size));
        data->AddTag(QStringLiteral("errors"), errors);
        data->AddTag(QStringLiteral("optimized-folder"), file->path());
        data->AddTag(QStringLiteral("change"), QVariant::fromValue<qint64>(change));
        // The changed record is stored in the tag again after its keys are updated.
        SetCellTag(row, 0, ListData::AsTag(data));
        // The saving is worked out here, once per result, not while painting;
        // a file written again (an original put back) shows its new saving.
        SetCell(row, 3, size > 0 ? SavingText(listed, change) : QString());
    } catch (...) {
        // Every exception from the body, including the one thrown above, goes to Cascade under
        // this method's name.
        RuntimeExceptionPlus::Cascade(QStringLiteral("cFileListing.SetOptimizedSizeForFile"));
    }
}

void cFileListing::SetErrorsForFile(int row, const QString &errors)
{
    const auto data = RowData(row);
    if (!data)
        return;
    // Only the error text changes; the sizes, the output and the saving stay as they were.
    data->AddTag(QStringLiteral("errors"), errors);
    SetCellTag(row, 0, ListData::AsTag(data));
    // Repainted so that the badge appears at once.
    InvalidateCell(row, 0);
}

// ===================================================================== review windows

void cFileListing::ShowPreviewWindow(int row)
{
    if (row < 0)
        return;
    const std::optional<FolderItem> source = GetFolder(row);
    const std::optional<FolderItem> output = GetOptimizedFile(row);
    // With an output the comparison opens; without one the comparison is cleared, but only if the
    // preview window is already showing.
    if (output) {
        // The ReviewWindows hooks may be unset, so each is checked before it is called.
        if (ReviewWindows::ShowComparison)
            ReviewWindows::ShowComparison(source, output);
    } else if (GLOBALS::PreviewWindowVisible && ReviewWindows::ClearComparison) {
        ReviewWindows::ClearComparison();
    }
}

void cFileListing::ShowErrorsWindow(int row)
{
    if (row < 0)
        return;
    const auto data = RowData(row);
    if (data && ReviewWindows::ShowErrors)
        ReviewWindows::ShowErrors(data->GetTag(QStringLiteral("errors")).toString());
}

void cFileListing::Event_Change()
{
    // A selection change refreshes only the review windows that are already visible and never
    // opens a new one.
    const int row = ListIndex();
    if (row >= 0) {
        if (GLOBALS::PreviewWindowVisible)
            ShowPreviewWindow(row);
        if (GLOBALS::ErrorsWindowVisible)
            ShowErrorsWindow(row);
    }
    MegaListbox::Event_Change();
}

void cFileListing::Event_DoubleClick(int row)
{
    // Opens the preview for the current selection, not for the row passed in.
    if (SelCount() != 0)
        ShowPreviewWindow(ListIndex());
    MegaListbox::Event_DoubleClick(row);
}

bool cFileListing::Event_KeyDown(const QString &key)
{
    // The space key previews the selected row; the base handler still runs, and its answer is
    // dropped.
    if (ListIndex() >= 0 && key == QLatin1String(" "))
        ShowPreviewWindow(ListIndex());
    MegaListbox::Event_KeyDown(key);
    return false;
}

// ===================================================================== painting

bool cFileListing::Event_CellBackgroundPaint(QPainter &g, int row, int column, const QSize &cell)
{
    if (!Selected(row))
        g.fillRect(QRect(QPoint(0, 0), cell), kRowBackground);
    // A row past the end gets only the background.
    if (row >= ListCount())
        return true;
    qint64 value = 0;
    switch (column) {
    case 0:
        // The preview button needs a recorded output; the badge draws only when the row has error
        // text.
        if (GetOptimizedFile(row))
            DrawPreviewButton(g, row, ColumnWidthActual(0));
        // Also a row without output: its errors say why there is none.
        DrawErrorsBadge(g, row, ColumnWidthActual(0));
        break;
    case 1:
    case 2:
        // Columns 1 and 2 draw a bar only for positive sizes.
        if (numericPositive(CellTag(row, column), &value))
            DrawSizeBar(g, column, value, cell.width());
        break;
    default:
        break;
    }
    return true;
}

void cFileListing::DrawPreviewButton(QPainter &g, int row, int col0W)
{
    const bool selected = Selected(row);
    const bool over = row == MouseOverButtonRow;
    const bool down = row == MouseDownButtonRow;
    // Hover wins over press, and each state has its own picture for selected rows.
    const QImage &pic = selected ? (over ? PreviewButtonSelectedMouseOver
                                         : down ? PreviewButtonSelectedMouseDown : PreviewButtonSelected)
                                 : (over ? PreviewButtonMouseOver : down ? PreviewButtonMouseDown : PreviewButton);
    if (pic.isNull())
        return;
    const int H = DefaultRowHeight();
    // A double-size picture is drawn from its 28 by 28 source into 14 by 14, right edge at col0W-5
    // and, with row height 40, top at 13. A normal picture is drawn at its own size with its right
    // edge in the same place.
    if (pic.height() > 20)
        g.drawImage(QRect(col0W - 19, (H - 14) / 2, 14, 14), pic, QRect(0, 0, 28, 28));
    else
        g.drawImage(QPoint(col0W - pic.width() - 5, (H - pic.height()) / 2), pic);
}

void cFileListing::DrawErrorsBadge(QPainter &g, int row, int col0W)
{
    const auto data = RowData(row);
    if (!data || data->GetTag(QStringLiteral("errors")).toString().isEmpty())
        return;
    const bool selected = Selected(row);
    QColor colour;
    // Colour order: hover (darker when selected), then press, then selected in an active list,
    // then plain grey.
    if (row == MouseOverErrorsButton && selected)
        colour = QColor(0x1C5F91);
    else if (row == MouseOverErrorsButton)
        colour = QColor(0x909090);
    else if (row == MouseDownErrorsButton)
        colour = QColor(0xA0A0A0);
    else if (selected && IsActive())
        colour = QColor(0x1868A8);
    else
        colour = QColor(0xC0C0C0);

    const int H = DefaultRowHeight();
    // A 50 by 16 pill from col0W-70 to col0W-20; with row height 40 its top is 12.
    const int left = col0W - 70;
    const int top = (H - 16) / 2;
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setPen(Qt::NoPen);
    g.setBrush(colour);
    g.drawRoundedRect(QRectF(left, top, 50, 16), 8, 8);
    g.restore();

    const QFont font = sizedFont(this->font(), 0, true);
    const QFontMetrics fm(font);
    const QString label = QStringLiteral("errors");
    const int x = left + (50 - fm.horizontalAdvance(label)) / 2;
    const int y = top + (16 - fm.height()) / 2 + fm.ascent();
    g.save();
    g.setFont(font);
    g.setPen(QColor(0x666666));
    // A dark copy one pixel lower, under the white text, works as a shadow.
    g.drawText(x, y + 1, label);
    g.setPen(QColor(0xFFFFFF));
    g.drawText(x, y, label);
    g.restore();
}

void cFileListing::DrawSizeBar(QPainter &g, int column, qint64 value, int colW)
{
    // The bar is 10 pixels narrower than the column and centred: a 120-wide column gives a
    // 110-wide bar at x 5, with top 9 when the row height is 40.
    const int barW = colW - 10;
    if (barW <= 0)
        return;
    const int H = DefaultRowHeight();
    const int left = (colW - barW) / 2;
    const int top = (H - 22) / 2;
    // Column 1 (listed) is red and column 2 (output) is green; the lower half is painted darker
    // over the upper fill.
    const QColor upper = column == 1 ? QColor(0xB84B4B) : QColor(0x29A341);
    const QColor lower = column == 1 ? QColor(0xA60D0D) : QColor(0x14912D);
    g.fillRect(QRect(left, top, barW, 22), upper);
    g.fillRect(QRect(left, top + 11, barW, 11), lower);

    const QFont font = sizedFont(this->font(), 0, true);
    const QFontMetrics fm(font);
    const QString text = formatBytes(value);
    const int x = left + (barW - fm.horizontalAdvance(text)) / 2;
    const int y = top + (22 - fm.height()) / 2 + fm.ascent();
    g.save();
    g.setFont(font);
    g.setPen(QColor(Qt::black));
    // The text is drawn black, then light grey one pixel higher, for an embossed look.
    g.drawText(x, y, text);
    g.setPen(QColor(0xEEEEEE));
    g.drawText(x, y - 1, text);
    g.restore();
}

bool cFileListing::Event_CellTextPaint(QPainter &g, int row, int column, int, int, const QSize &area)
{
    // Only column 0 is drawn here; other columns answer false and draw nothing.
    if (column != 0)
        return false;
    const int H = DefaultRowHeight();
    const int R = area.height();  // the row's height
    int taken = 0;
    QFont font = g.font();
    const std::optional<FolderItem> item = GetFolder(row);
    // Only rows whose item passes FileIsOK get the badge signal and an icon; other rows get just
    // the name.
    if (FileCommands::FileIsOK(item)) {
        Q_EMIT CellTextPaintBadge(&g, 0, 0, row, column, area, &taken);
        // Read again because the signal's receiver may have changed the painter's font.
        font = g.font();
        const QFileInfo info = item->info();
        const QString kind = mConditions::GetFileType(FileCommands::Extension(item));
        BundlePictures::Picture icon;
        const bool retina = isRetina();
        if (info.isDir())
            icon = retina ? BundlePictures::finderfolder2x() : BundlePictures::finderfolder32();
        else if (kind == QLatin1String("JPEG") || kind == QLatin1String("GIF") || kind == QLatin1String("PNG"))
            icon = retina ? BundlePictures::image2x() : BundlePictures::image32();
        else
            icon = retina ? BundlePictures::html2x() : BundlePictures::html32();
        if (icon && !icon->isNull()) {
            // Double-size icons are 64 by 64 sources drawn into 32 by 32; both kinds are centred
            // on the default row height.
            if (retina)
                g.drawImage(QRect(0, (H - 32) / 2, 32, 32), *icon, QRect(0, 0, 64, 64));
            else
                g.drawImage(QPoint(0, (H - icon->height()) / 2), *icon);
        }
        // Bold only for folders the list enters, not for links or packages.
        font.setBold(isListedFolder(info));
    }
    font.setPixelSize(14);
    g.setFont(font);
    const QFontMetrics fm(font);
    const int offset = ColumnAlignmentOffset(0);
    // Example: width 300, badge 60 and offset 35 leave 205 pixels, and a longer name is cut with
    // an ellipsis.
    const int room = area.width() - taken - offset;
    if (room > 0) {
        const QString text = fm.elidedText(Cell(row, 0), Qt::ElideRight, room);
        // The text is centred on the cell's actual height, while icons use the default row height.
        const int baseline = int((R - fm.height()) / 2.0 + fm.ascent());
        g.drawText(offset, baseline, text);
    }
    return true;
}

// ===================================================================== row buttons

bool cFileListing::InPreviewRange(int x) const
{
    const int col0W = ColumnWidthActual(0);
    // The range follows the loaded picture's width and ends 5 pixels before the column's right
    // edge.
    return x > col0W - PreviewButton.width() - 5 && x < col0W - 5;
}

bool cFileListing::InErrorsRange(int x) const
{
    const int col0W = ColumnWidthActual(0);
    return x > col0W - 65 && x < col0W - 15;
}

void cFileListing::Event_MouseMove(int x, int y)
{
    // Both hover marks are cleared first and their old rows repainted, so at most one mark is set
    // afterwards.
    for (int *mark : {&MouseOverButtonRow, &MouseOverErrorsButton}) {
        if (*mark >= 0) {
            InvalidateCell(*mark, 0);
            *mark = -1;
        }
    }
    // The preview range is tested first, so it wins where the two ranges overlap.
    if (InPreviewRange(x)) {
        MouseOverButtonRow = RowFromXY(x, y);
        if (MouseOverButtonRow >= 0)
            InvalidateCell(MouseOverButtonRow, 0);
    } else if (InErrorsRange(x)) {
        MouseOverErrorsButton = RowFromXY(x, y);
        if (MouseOverErrorsButton >= 0)
            InvalidateCell(MouseOverErrorsButton, 0);
    }
    MegaListbox::Event_MouseMove(x, y);
}

bool cFileListing::Event_MouseDown(int x, int y)
{
    // The previous press is repainted before a new one is marked.
    if (MouseDownButtonRow >= 0) {
        InvalidateCell(MouseDownButtonRow, 0);
        Refresh();
    }
    // A press on either button answers true and leaves the other press mark as it was.
    if (InPreviewRange(x)) {
        MouseDownButtonRow = RowFromXY(x, y);
        if (MouseDownButtonRow >= 0)
            InvalidateCell(MouseDownButtonRow, 0);
        Refresh();
        return true;
    }
    if (InErrorsRange(x)) {
        MouseDownErrorsButton = RowFromXY(x, y);
        if (MouseDownErrorsButton >= 0)
            InvalidateCell(MouseDownErrorsButton, 0);
        Refresh();
        return true;
    }
    // A press anywhere else clears both press marks and answers false.
    if (MouseDownErrorsButton >= 0)
        InvalidateCell(MouseDownErrorsButton, 0);
    MouseDownErrorsButton = -1;
    MouseDownButtonRow = -1;
    Refresh();
    return false;
}

void cFileListing::Event_MouseUp(int x, int y)
{
    // The button acts only if the release comes while the pointer hovers over the same row that
    // was pressed; MouseMove keeps the hover mark current.
    if (MouseDownButtonRow >= 0 && MouseDownButtonRow == MouseOverButtonRow) {
        const int row = MouseDownButtonRow;
        // The row is selected before the preview opens, so the list and the window agree.
        SetListIndex(row);
        ShowPreviewWindow(row);
        MouseDownButtonRow = -1;
        MouseOverButtonRow = -1;
        Refresh();
    } else if (MouseDownErrorsButton >= 0 && MouseDownErrorsButton == MouseOverErrorsButton) {
        // The errors window takes the row under the release point and opens only if that row has
        // error text.
        const int row = RowFromXY(x, y);
        const auto data = RowData(row);
        if (data && !data->GetTag(QStringLiteral("errors")).toString().isEmpty())
            ShowErrorsWindow(row);
        InvalidateCell(MouseDownErrorsButton, 0);
        MouseDownErrorsButton = -1;
        MouseOverErrorsButton = -1;
        Refresh();
    }
    MegaListbox::Event_MouseUp(x, y);
}
