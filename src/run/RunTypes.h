#pragma once

// The values that pass between the main window and an optimisation run: the
// rows it is given, the settings it reads once at the start, and the record of
// each row it hands back.

#include "core/FolderItem.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class FileFilter;

// One listed row of the site, in list order.
struct RunRow
{
    RunRow() = default;
    RunRow(QString path, bool folder, QString error = QString(), bool hiddenCompanion = false)
        : sourcePath(std::move(path)), isFolder(folder), nameError(std::move(error)), unlisted(hiddenCompanion)
    {
    }

    QString sourcePath;   // absolute path of the listed item (may be a link)
    bool isFolder = false;
    // Set when the item's name is not valid in the file-name encoding: the
    // item cannot be opened, and this is what its row says instead.
    QString nameError;
    // A hidden item that the mirror needs for publishing (a folder's
    // ".htaccess", a ".well-known" folder and what it holds): copied
    // unchanged, with no row in the list and no part in the counts, the sizes
    // or the tallies.
    bool unlisted = false;
};

// The settings a run needs, read once on the main thread when it starts.
struct RunSettings
{
    bool onlyOptimizedFiles = true;    // skip files whose output is up to date
    bool checkHtmlErrors = false;
    bool optimizePNG = true;
    bool convertPNGToJPEG = true;
    int jpegQuality = 70;              // 0..100
    bool optimizeJPEG = true;
    // The user's exclusion rules, copied so that the preferences window may
    // replace its list while the run reads this one.
    std::vector<std::shared_ptr<const FileFilter>> filters;
    // The optimiser program; empty when it could not be found (PNGs are then
    // copied, and the user has been told once).
    QString optipngPath;
    // The file kind of an extension ("HTML", "CSS", "Javascript", "PNG",
    // "JPEG", "GIF", "XHTML" or empty); the settings' kind lists when unset.
    std::function<QString(const QString &extension)> fileType;

    // Reads every value from the settings store and looks for the optimiser
    // (telling the user once when it is missing). Main thread.
    static RunSettings FromPreferences();
};

// What happened to one row.
enum class RowOutcome {
    FolderCreated,     // a folder row: its output folder exists
    UpToDate,          // output newer than or as new as the source: left alone
    Copied,            // copied unchanged (excluded, no optimiser, or it gave up)
    Optimized,         // written by an optimiser
    Failed,            // nothing usable written (or a folder not read); errorText says why
    NotFound,          // the item vanished since it was listed: passed over
};

// The result of one row, committed in list order.
struct FileRecord
{
    int row = -1;
    bool isFolder = false;
    RowOutcome outcome = RowOutcome::Failed;
    QString sourcePath;
    QString relativePath;        // "/"-separated, below the site folder
    QString outputPath;          // empty when no output was placed
    QString displayName;         // the source's name
    QString extension;
    QString kind;                // the kind the file was dispatched as
    qint64 sourceSize = 0;
    qint64 outputSize = 0;       // length of the output after the row
    qint64 saving = 0;           // sourceSize - outputSize (signed: growth is negative)
    bool savingCounted = false;  // added to the run's total saving
    bool tallied = false;        // handed to the report's tallies
    bool countedOptimized = false; // counted as optimised (and as written)
    bool written = false;        // an output file was written in this run
    bool unlisted = false;       // the row was no list row (RunRow::unlisted)
    QString errorText;           // shown in the row; empty when all went well
    // Set when the row ended in an unexpected exception: the breadcrumb trail.
    // The run ends cleanly after such a row.
    QString exceptionTrail;
};

Q_DECLARE_METATYPE(FileRecord)
