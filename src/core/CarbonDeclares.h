#pragma once

// What the program asks of the desktop directly: system feature tests, bringing
// the application to the front, and resizing a window.

class QWindow;

namespace CarbonDeclares {

// Feature levels that older desktops lacked (high-resolution drawing, page
// snapshots). Every desktop this program runs on has them all.
bool IsTiger();
bool IsLeopard();
bool IsLion();

// Raises every top-level window of the application and activates the last.
void BringAllWindowsToFront();

// Sets the window's size, keeping its position, and redraws it. The fourth
// argument is accepted for the callers' sake and has no effect.
void SmoothResize(QWindow *window, int width, int height, int unused = 0);

// Has no effect (window managers draw the collapse control themselves).
void SetWindowCollapseWidget(QWindow *window, bool show);

}  // namespace CarbonDeclares
