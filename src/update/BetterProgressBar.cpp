/*
 * Shows 64-bit amounts on a 32-bit progress bar by dividing the maximum and every value by a scale
 * chosen from the maximum.
 */
#include "update/BetterProgressBar.h"

#include <limits>

BetterProgressBar::BetterProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setMinimum(0);
}

void BetterProgressBar::SetMaximum(qint64 max)
{
    m_scale = 1;
    // Example: max 5000000 ends at scale 1000 and a bar maximum of 5000.
    while (max / m_scale > 30000)
        m_scale *= 10;
    const int scaled = static_cast<int>(max / m_scale);
    if (maximum() != scaled)
        setMaximum(scaled);
}

void BetterProgressBar::SetValue(qint64 value)
{
    if (m_scale <= 0)
        return;  // no maximum chosen yet
    const qint64 scaled = value / m_scale;
    if (maximum() > 0 && scaled >= std::numeric_limits<int>::min() && scaled <= maximum())
        setValue(static_cast<int>(scaled));
}
