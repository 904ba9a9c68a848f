#pragma once

// The small busy wheel of the comparison window: twelve spokes, the lit one
// going round while the wheel is shown.

#include <QWidget>

class QTimer;

class ProgressWheel : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget *parent = nullptr);

    static constexpr int kSize = 16;
    // True while it is visible and turning.
    bool Turning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *mTimer = nullptr;
    int mStep = 0;
};
