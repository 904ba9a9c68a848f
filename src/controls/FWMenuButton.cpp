/*
 * Resizes to a width, with negatives becoming zero, then renders again.
 */
#include "controls/FWMenuButton.h"

#include <algorithm>

void FWMenuButton::SetWidth(int width)
{
    resize(std::max(0, width), height());
    Render();
}
