#pragma once

// Starting a run: the checks of the site and save folders and the making of
// the output folder, as the main window's Go does them before it starts the
// worker. No widgets: a refusal comes back as a message for the window to show.

#include "core/FolderItem.h"
#include "run/RunTypes.h"

#include <atomic>

class THoptimize;

#include <QString>

#include <optional>
#include <vector>

namespace RunControl {

struct OutputFolderCheck
{
    std::optional<FolderItem> FinalFolder;  // set when the run may start
    QString headline;                       // the refusal, when not
    QString explanation;

    bool ok() const { return FinalFolder.has_value(); }
};

// Works out and makes the output folder of a run: the child of saveFolder
// named like siteFolder. Refuses, with the user's message, a missing site
// folder, a missing save folder, an output folder that is the site folder,
// lies inside it or contains it (compared by their real paths, links
// resolved), and an output folder that cannot be made. An existing output
// folder is used as it is.
OutputFolderCheck DoOptimize(const std::optional<FolderItem> &siteFolder,
                             const std::optional<FolderItem> &saveFolder);

// True when path equals folder or lies below it (both absolute, clean).
bool IsSameOrInside(const QString &path, const QString &folder);

// The rows of a site folder in tree order, as the site list shows them all
// expanded: each folder followed by its items, names sorted without regard to
// case, hidden items left out. A link to a folder is listed as one row and
// never entered; a link to a file is listed like a file. An item whose name is
// not valid UTF-8 is listed as one row that carries its error.
std::vector<RunRow> ListSite(const FolderItem &siteFolder);

// Appends to rows an unlisted row for the ".htaccess" of the site folder and
// of each listed folder, where it is a file: the server's rules, which the
// mirror must hold for publishing. Likewise for the ".well-known" folder
// there, where it is a real folder: unlisted rows for it and its whole tree
// (links and hidden names but ".htaccess" left out), copied unchanged. No
// other hidden item is added.
void AddServerRules(const FolderItem &siteFolder, std::vector<RunRow> &rows);

// Go: checks the folders and makes the output folder (DoOptimize), reads the
// settings once, and starts thread on rows (the site list's rows in list
// order; all of them, folders expanded). stopFlag is the window's Stop, which
// must outlive the run. On a refusal nothing is started and the check holds
// the message for the user.
OutputFolderCheck StartRun(THoptimize &thread, const std::optional<FolderItem> &siteFolder,
                           const std::optional<FolderItem> &saveFolder, std::vector<RunRow> rows,
                           std::atomic<bool> *stopFlag);

// The progress window's line while a run goes on: "Bytes Saved: 12 K".
QString BytesSavedText(qint64 totalSize);
// The end-of-run savings line: the first "^0" of template ("Trevalon saved
// you ^0.") replaced by "<saved> of <full>".
QString SavingsText(const QString &lineTemplate, qint64 totalSize, qint64 fullSize);

}  // namespace RunControl
