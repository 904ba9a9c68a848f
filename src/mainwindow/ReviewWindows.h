#pragma once

// How the site list reaches the review windows (the before/after comparison
// and the HTML errors list), which live in a library above this one. The
// review code installs these at start-up; while a hook is empty the list's
// row buttons simply open nothing.

#include "core/FolderItem.h"

#include <QString>

#include <functional>
#include <optional>

namespace ReviewWindows {

// Shows the comparison window (creating it when none is open) with the two
// files; nothing for either clears it.
inline std::function<void(const std::optional<FolderItem> &source, const std::optional<FolderItem> &output)>
    ShowComparison;
// Empties the open comparison window without bringing it forward.
inline std::function<void()> ClearComparison;
// Closes the comparison window when it is open.
inline std::function<void()> CloseComparison;
// Told by the comparison window after it has put source back in place of its
// optimised copy output (same path): the site list refreshes the row of that
// pair, if it still shows it. The main window installs it.
inline std::function<void(const FolderItem &source, const FolderItem &output)> OriginalRestored;
// Shows the errors window (creating it when none is open) with a page's
// error text.
inline std::function<void(const QString &errors)> ShowErrors;

}  // namespace ReviewWindows

class cReportGenerator;
#include <memory>

namespace ReviewWindows {

// Opens the report window with a run's tallies.
inline std::function<void(const std::shared_ptr<cReportGenerator> &report)> ShowReport;

}  // namespace ReviewWindows
