#pragma once

// Shows the application's icon, with its transparent parts, scaled into the
// 64 by 64 points at the top-left corner of its area. When it opens (at its
// first show, or EnsureOpened) it gives the program-wide icon picture the mask
// from "AppIconMask.jpg", so every later user of the icon draws it masked.
// Without an "AppIcon.jpg" it stays empty.

#include <QWidget>

class cAppIcon : public QWidget
{
    Q_OBJECT
public:
    explicit cAppIcon(QWidget *parent = nullptr);
    ~cAppIcon() override;

    // Runs the opening now if it has not run yet.
    void EnsureOpened();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool mOpened = false;
};
