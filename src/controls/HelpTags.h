#pragma once

// The tooltip that controls show for text they cannot show in full. Showing a
// tag replaces any tag shown before, by any control.

#include <QString>

namespace HelpTags {

// Shows text in a tooltip at a screen point; it hides itself after a while.
void ShowTag(int x, int y, const QString &text);
void HideTag();

}  // namespace HelpTags
