#pragma once

// The run's door to the page engine: one page, style sheet or script file
// optimised into its output path.

#include "core/FolderItem.h"

#include <QString>

namespace PageOptimizer {

enum class Result {
    Written,    // the output holds the optimised text, dated like the source
    GaveUp,     // the engine wrote nothing (the source is no readable text): copy it
    Failed,     // the engine raised an error, *failure says which: copy the source
};

// kind is "HTML", "CSS" or "Javascript". A fresh engine object per file.
// siteFolder is the folder root-relative links are checked against. For a
// page, *errorLog receives the page's error text (broken links, and the HTML
// error check when checkSyntax is set).
Result OptimizeFile(const FolderItem &source, const FolderItem &output, const QString &kind,
                    const FolderItem &siteFolder, bool checkSyntax, QString *errorLog, QString *failure);

}  // namespace PageOptimizer
