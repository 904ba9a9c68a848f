#pragma once

// A progress bar for 64-bit amounts: the maximum and the value are divided by
// the smallest power of ten that brings the maximum to 30000 or less, so the
// bar's own 32-bit range is never exceeded.

#include <QProgressBar>

class BetterProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit BetterProgressBar(QWidget *parent = nullptr);

    // Chooses the scale for max (>= 0) and sets the bar's maximum to max / scale.
    void SetMaximum(qint64 max);
    // Sets the bar's value to value / scale when the maximum is above 0 and the
    // scaled value does not exceed it; otherwise the bar keeps its value.
    void SetValue(qint64 value);

    qint64 Scale() const { return m_scale; }

private:
    qint64 m_scale = 0;  // 0 until the first SetMaximum
};
