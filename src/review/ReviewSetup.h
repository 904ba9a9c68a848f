#pragma once

// Start-up of the review windows' part: installs the hooks through which the
// main window reaches the HTML errors window and the comparison window.

namespace ReviewSetup {

void Install();

}  // namespace ReviewSetup
