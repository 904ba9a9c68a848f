#pragma once

// A self-drawn push button: flat face with a white gloss over its top half,
// a centred bold caption with a white copy one pixel lower, a one-pixel frame,
// an optional drop-down triangle, and a darkened look while pressed. MouseDown
// is raised at the press itself (for a menu that opens at once) and Action when
// the press is released inside.

#include <QColor>
#include <QImage>
#include <QWidget>

class AquaButton : public QWidget
{
    Q_OBJECT
public:
    explicit AquaButton(QWidget *parent = nullptr);

    QString Caption() const { return pCaption; }
    void SetCaption(const QString &caption);
    QColor BackgroundColor() const { return pBGColor; }
    void SetBackgroundColor(const QColor &color);
    bool IsEnabled() const { return pState != 2; }
    void SetIsEnabled(bool on);
    bool isDropDownMenu = false;

    // 0 normal, 1 pressed, 2 disabled.
    int State() const { return pState; }
    // The frame colour: each channel of the face less 100, not below 0.
    QColor FrameColor() const;
    // Left edge of the caption and the triangle's corners for the current size.
    int CaptionLeft() const;
    QPolygon TrianglePoints() const;

    static QImage CreateGradient(int width, int height, const QColor &first, const QColor &second);

Q_SIGNALS:
    void Action();
    void MouseDown(int x, int y);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void SetState(int state);
    bool Inside(const QPoint &p) const;
    QFont CaptionFont() const;

    QString pCaption;
    QColor pBGColor = QColor(0xEB, 0xEB, 0xEB);
    int pState = 0;
    bool mTracking = false;
};
