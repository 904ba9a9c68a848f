#pragma once

// Start-up of the review windows' part: installs the hooks through which the
// main window reaches the HTML errors window, and the check that a stored
// window place lies on the screens (the one the main window uses itself).

#include "review/ReviewPlace.h"

namespace ReviewSetup {

void Install(ReviewPlace::ScreenCheck screenCheck);

}  // namespace ReviewSetup
