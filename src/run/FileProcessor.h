#pragma once

// One row of an optimisation run: where the item belongs in the output folder,
// then exactly one of: make the output folder of a folder row, leave an
// up-to-date output alone, copy an excluded file, or optimise the file by its
// kind (copying it when its kind has no optimiser, the optimiser is switched
// off or gives up). The source is only ever read.
//
// Safe to call from several threads at once for different rows: it holds only
// the run's settings and folders, and returns the row's record instead of
// writing into shared state.

#include "core/FolderItem.h"
#include "run/RunTypes.h"

#include <QString>

#include <memory>

class FileProcessor
{
public:
    FileProcessor(FolderItem originalFolder, FolderItem finalFolder, RunSettings settings);

    // Processes one row. Failures of the file (unreadable, a failed copy, a
    // failed optimiser, a dangling link) come back in the record's errorText;
    // an unexpected exception comes back in exceptionTrail, with the file,
    // the output folder, the relative path and the step it was in.
    FileRecord doOptimizeFile(const RunRow &row, int index) const;

    // True when the run must not optimise the file: the fixed rule for
    // "mootools.js", then the user's rules in order. A rule with an empty
    // text matches nothing.
    bool DontOptimizeFile(const FolderItem &file) const;

    const FolderItem &OriginalFolder() const { return m_original; }
    const FolderItem &FinalFolder() const { return m_final; }
    const RunSettings &Settings() const { return m_settings; }

private:
    void processFile(const FolderItem &source, const FolderItem &output, bool excluded,
                     FileRecord &rec, int &line) const;
    void copyInto(const FolderItem &source, const FolderItem &output, FileRecord &rec) const;
    void optimizePNG(const FolderItem &source, const FolderItem &output, FileRecord &rec, int &line) const;
    // The PNG road: the PNG optimiser, or a copy where it is missing or fails.
    void optimizeAsPNG(const FolderItem &source, const FolderItem &output, FileRecord &rec, int &line) const;

    // Folders already found to be the site's real folders (source side) or
    // the mirror's real folders (output side): each is resolved once a run,
    // not once per file in it. Shared by the threads of a run.
    struct CheckedFolders;
    std::shared_ptr<CheckedFolders> m_checked;

    FolderItem m_original;
    FolderItem m_final;
    QString m_originalReal;  // the site folder with links resolved
    QString m_finalReal;     // the output folder with links resolved
    RunSettings m_settings;
};
