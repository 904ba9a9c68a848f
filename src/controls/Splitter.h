#pragma once

// A thin bar that the user drags to move a boundary inside a window. The bar
// moves by the dragged distance (kept within Minimum and Maximum), and the
// controls beside it within its extent move or change size by the same
// distance. Its orientation follows its shape: taller than wide is vertical.

#include <QList>
#include <QPointer>
#include <QWidget>

class Splitter : public QWidget
{
    Q_OBJECT
public:
    explicit Splitter(QWidget *parent = nullptr);

    int Minimum = 0;
    int Maximum = 0;
    QList<QPointer<QWidget>> AvoidControls;
    bool DrawTransparent = false;

    bool IsAvoidControl(const QWidget *control) const;
    bool IsVertical() const { return width() < height(); }

    // One drag step with the pointer at (x, y) in the bar's coordinates.
    void DragTo(int x, int y);
    void PressAt(int x, int y);

    // Runs the opening now if it has not run (it runs by itself at the first show).
    void EnsureOpened();

Q_SIGNALS:
    void Open();
    void Split();

protected:
    void PickCursor();
    void VerticalSplit(int delta);
    void HorizontalSplit(int delta);
    static void DrawHandlePoint(QPainter &g, int x, int y);
    static bool DontAdjustWidthForVertical(const QWidget *control);
    static bool IsProgressWheel(const QWidget *control);

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    int mXAnchor = 0;
    int mYAnchor = 0;

private:
    QList<QWidget *> Neighbours() const;
    bool mOpened = false;
    bool mPressed = false;
};
