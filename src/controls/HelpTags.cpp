/*
 * Shows text in a Qt tooltip at a screen point, or hides the tooltip shown.
 */
#include "controls/HelpTags.h"

#include <QPoint>
#include <QToolTip>

namespace HelpTags {

void ShowTag(int x, int y, const QString &text)
{
    QToolTip::showText(QPoint(x, y), text);
}

void HideTag()
{
    QToolTip::hideText();
}

}  // namespace HelpTags
