#pragma once

// Puts a source file back in place of its optimised copy in the output
// folder, so that neither file is ever lost:
//   1. the source is copied to a hidden temporary name beside the copy, with
//      its permissions, and stamped as the run stamps a finished output (the
//      source's exact date and the size record), so that the next run leaves
//      it alone until the source changes;
//   2. the optimised copy is moved to the Trash;
//   3. the temporary file takes the copy's name.
// A failure at any step removes the temporary file and leaves both files as
// they were: after step 3 fails, the optimised copy is taken back out of the
// Trash.

#include <QString>

#include <functional>

namespace RestoreOriginal {

enum class Step { Copy, Trash, Rename };

struct Outcome
{
    bool ok = false;
    // For the user when it failed: what could not be done, and the system's
    // reason.
    QString headline;
    QString explanation;
};

// Replaces target (an existing file) by a copy of source (an existing file).
Outcome Run(const QString &source, const QString &target);

// Tests make a step fail after its preparations (the copy is written, the
// Trash and the temporary file are in place) by answering true for it.
inline std::function<bool(Step)> FailStep;

}  // namespace RestoreOriginal
