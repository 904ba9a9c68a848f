/*
 * Prepares and starts a run. DoOptimize checks the site and save folders and makes the output
 * folder. ListSite walks the site tree into rows, and AddServerRules appends unlisted rows for
 * server rules and ".well-known" trees, found from the folder rows ListSite produced. StartRun
 * repeats the folder check, reads the settings once, and hands the rows to the worker thread. The
 * two text helpers format the savings figures for the progress window and for the end of the run.
 */
#include "run/RunControl.h"

#include "core/FileCommands.h"
#include "core/RuntimeExceptionPlus.h"
#include "core/mLocalization.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "platform/FileSystemErrors.h"
#include "platform/FolderListing.h"
#include "run/THoptimize.h"

#include <QCollator>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

namespace RunControl {

namespace {

// The real path of a folder that may not exist yet: its nearest existing
// ancestor resolved, the rest appended.
QString realPathOf(const QString &path)
{
    // For "/a/b/c", where only "/a" exists and links to "/x", the loop moves "c" and then "b" into
    // rest, stops at "/a", and the result is "/x/b/c".
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/")) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash + 1));
        // A slash at index 0 means the parent is the root, and the loop's condition stops there.
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    QString real = QFileInfo(existing).canonicalFilePath();
    // When the existing part cannot be resolved, its cleaned path is used as it is.
    if (real.isEmpty())
        real = existing;
    for (const QString &part : rest)
        real = real == QLatin1String("/") ? real + part : real + QLatin1Char('/') + part;
    return QDir::cleanPath(real);
}

void listInto(const QString &folder, std::vector<RunRow> &rows)
{
    // The hidden names are read per folder, so each folder's own list decides what is left out of
    // it.
    const QString hidden = FileCommands::GetInvisibleFileNames(FolderItem(folder));
    std::vector<platform::FolderEntry> items = platform::ListFolder(folder).entries;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode orders "img2" before "img10".
    collator.setNumericMode(true);
    std::sort(items.begin(), items.end(), [&](const platform::FolderEntry &a, const platform::FolderEntry &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    for (const platform::FolderEntry &entry : items) {
        const FolderItem item(entry.path);
        if (FileCommands::IsInvisibleFile(item, hidden))
            continue;
        // An undecodable name gets a row carrying its error and is never entered, even when it is
        // a folder.
        if (!entry.nameValid) {
            rows.push_back(RunRow{entry.path, false, platform::UndecodableNameError(entry)});
            continue;
        }
        const QFileInfo info(entry.path);
        // A link to a folder is not entered, so a link that points back up the tree cannot make
        // the walk loop.
        const bool realFolder = info.isDir() && !info.isSymLink();
        rows.push_back(RunRow{entry.path, realFolder});
        // The children are listed right after the folder's own row, which gives the tree order the
        // site list shows.
        if (realFolder)
            listInto(entry.path, rows);
    }
}

const QString kServerRules = QStringLiteral(".htaccess");
const QString kWellKnown = QStringLiteral(".well-known");

// A ".well-known" folder holds what the site must publish at a fixed place
// (certificate challenges, "security.txt"): public by definition, so its
// whole tree reaches the mirror as it stands. Links are not followed, and
// hidden names stay out there as everywhere, the server's rules excepted.
void addWellKnown(const QString &folder, std::vector<RunRow> &found)
{
    found.push_back(RunRow{folder, true, QString(), true});
    for (const platform::FolderEntry &entry : platform::ListFolder(folder).entries) {
        if (!entry.nameValid)
            continue;
        const QFileInfo info(entry.path);
        if (info.isSymLink())
            continue;
        if (info.isDir()) {
            if (!entry.name.startsWith(QLatin1Char('.')))
                addWellKnown(entry.path, found);
        } else if (info.isFile() && (!entry.name.startsWith(QLatin1Char('.')) || entry.name == kServerRules)) {
            found.push_back(RunRow{entry.path, false, QString(), true});
        }
    }
}

}  // namespace

bool IsSameOrInside(const QString &path, const QString &folder)
{
    // The root contains every absolute path.
    if (folder == QLatin1String("/"))
        return true;
    // The slash test keeps "/site2" from counting as inside "/site": the character at index 5 is
    // "2", not "/".
    return path == folder
        || (path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/'));
}

OutputFolderCheck DoOptimize(const std::optional<FolderItem> &siteFolder,
                             const std::optional<FolderItem> &saveFolder)
{
    try {
        OutputFolderCheck check;
        if (!FileCommands::FileIsOK(siteFolder) || !siteFolder->isDirectory()) {
            check.headline = QStringLiteral("Unable to back up folder");
            return check;
        }
        if (!FileCommands::FileIsOK(saveFolder) || !saveFolder->isDirectory()) {
            qDebug("FinalFolder doesnt exist");
            check.headline = QStringLiteral("You must select a folder to save your optimized website too.");
            check.explanation = QStringLiteral(
                "You can set the default directory to save your optimized website to in the Preferences.");
            return check;
        }
        // The output folder always takes the site folder's own name inside the save folder.
        const FolderItem finalFolder = saveFolder->child(siteFolder->name());
        const QString realSite = realPathOf(siteFolder->path());
        const QString realFinal = realPathOf(finalFolder.path());
        // Both directions are refused: an output folder inside the site would be walked as part of
        // the tree being read, and a site inside the output folder would receive the outputs.
        if (IsSameOrInside(realFinal, realSite) || IsSameOrInside(realSite, realFinal)) {
            check.headline = QStringLiteral("You cannot save the optimized folder back to its original location.");
            check.explanation =
                QStringLiteral("Select a new location for your optimized folder in the Preferences.");
            return check;
        }
        const QFileInfo finalInfo(finalFolder.path());
        if (finalInfo.exists() && !finalInfo.isDir()) {
            check.headline = QStringLiteral("Could not create backup folder");
            check.explanation = QStringLiteral("Something that is not a folder stands at %1.").arg(finalFolder.path());
            return check;
        }
        // Only one level is made, which is enough because the save folder was checked to be a
        // folder above. The 0777 mode is narrowed by the process's umask.
        if (!finalInfo.exists() && ::mkdir(QFile::encodeName(finalFolder.path()).constData(), 0777) != 0) {
            // errno is saved at once, before any other call can change it.
            const int error = errno;
            check.headline = QStringLiteral("Could not create backup folder");
            check.explanation = QStringLiteral("The folder %1 could not be made: %2.")
                                    .arg(finalFolder.path(), platform::systemErrorText(error));
            return check;
        }
        check.FinalFolder = finalFolder;
        return check;
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.DoOptimize"));
    }
}

std::vector<RunRow> ListSite(const FolderItem &siteFolder)
{
    std::vector<RunRow> rows;
    // A site path that is not a folder gives an empty list.
    if (siteFolder.isDirectory())
        listInto(siteFolder.path(), rows);
    return rows;
}

void AddServerRules(const FolderItem &siteFolder, std::vector<RunRow> &rows)
{
    std::vector<RunRow> found;
    auto look = [&](const QString &folder) {
        const QString path = folder + QLatin1Char('/') + kServerRules;
        if (QFileInfo(path).isFile())
            found.push_back(RunRow{path, false, QString(), true});
        const QFileInfo wellKnown(folder + QLatin1Char('/') + kWellKnown);
        if (wellKnown.isDir() && !wellKnown.isSymLink())
            addWellKnown(wellKnown.filePath(), found);
    };
    look(siteFolder.path());
    // Unlisted rows are not searched, so folders that addWellKnown already walked are not looked
    // at again, and their ".htaccess" files are not added twice.
    for (const RunRow &row : rows)
        if (row.isFolder && !row.unlisted && row.nameError.isEmpty())
            look(row.sourcePath);
    // The found rows go after every listed row, so the listed rows keep their tree order.
    rows.insert(rows.end(), found.begin(), found.end());
}

OutputFolderCheck StartRun(THoptimize &thread, const std::optional<FolderItem> &siteFolder,
                           const std::optional<FolderItem> &saveFolder, std::vector<RunRow> rows,
                           std::atomic<bool> *stopFlag)
{
    // Checked again here, not trusted from an earlier check, and this also makes the output folder
    // before the worker starts.
    OutputFolderCheck check = DoOptimize(siteFolder, saveFolder);
    if (!check.ok())
        return check;
    RunJob job;
    job.OriginalFolder = *siteFolder;
    job.FinalFolder = *check.FinalFolder;
    job.rows = std::move(rows);
    // Read once, so changes to the preferences during the run do not reach it.
    job.settings = RunSettings::FromPreferences();
    job.StopThread = stopFlag;
    // The compressor's helper starts beside the run's first files when it is
    // not up yet (scripts were switched on since start-up, or it ended); the
    // run's scripts wait for it.
    if (JavaScriptCompressor::Wanted())
        JavaScriptCompressor::shared().StartInBackground();
    if (!thread.Start(std::move(job))) {
        // Clearing the folder makes ok() false for the caller. The output folder that was just
        // made stays in place.
        check.FinalFolder.reset();
        check.headline = QStringLiteral("The previous optimization is still finishing.");
        check.explanation = QStringLiteral("Please try again in a moment.");
    }
    return check;
}

QString BytesSavedText(qint64 totalSize)
{
    // The size is passed as a double because FileCommands::FormatFileSize takes one.
    return mLocalization::kBytesSaved() + QStringLiteral(": ") + FileCommands::FormatFileSize(double(totalSize));
}

QString SavingsText(const QString &lineTemplate, qint64 totalSize, qint64 fullSize)
{
    QString line = lineTemplate;
    const int at = line.indexOf(QLatin1String("^0"));
    // Only the first "^0" is replaced; a template without one is returned unchanged.
    if (at >= 0)
        line.replace(at, 2, FileCommands::FormatFileSize(double(totalSize)) + QStringLiteral(" of ")
                                + FileCommands::FormatFileSize(double(fullSize)));
    return line;
}

}  // namespace RunControl
