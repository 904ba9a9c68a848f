#pragma once

// A joined pair of drawn buttons, "+" on the left and "-" on the right, put
// under a list to add and remove its entries. It tracks the pressed half while
// the mouse is down and reports a release over an enabled half as Add or
// Remove. Each half can be switched off on its own. It opens (at its first
// show, or EnsureOpened) at 45 by 22 points with both halves on, then emits
// Open.
//
// Geometry in points: "+" answers to x from 1 to 22, "-" from 23 to the width
// - 1; a release or drag counts only with y from 1 to the height - 1.

#include <QWidget>

class AddRemoveButtons : public QWidget
{
    Q_OBJECT
public:
    explicit AddRemoveButtons(QWidget *parent = nullptr);
    ~AddRemoveButtons() override;

    // Runs the opening now if it has not run yet.
    void EnsureOpened();

    bool AddEnabled() const { return mAddEnabled; }
    void AddEnabled(bool on);
    bool RemoveEnabled() const { return mRemoveEnabled; }
    void RemoveEnabled(bool on);
    // Emit Add or Remove whatever the halves' switches say; no pressed look.
    void PushAdd();
    void PushRemove();
    // Draws the pair into g, at the resolution of the window's scale factor.
    void Update(QPainter &g);

    // The half shown pressed: 0 none, 1 "+", 2 "-".
    int PressedHalf() const { return mButton; }

Q_SIGNALS:
    void Add();
    void Remove();
    void Open();
    void MouseDown(int x, int y, int half);

protected:
    // The scale factor of the control's window (tests replace it).
    virtual double WindowScaleFactor() const;

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int HitTest(int x) const;
    void drawHalf(QPainter &g, int half, int look, bool doubleResolution);

    int mButton = 0;
    bool mAddEnabled = true;
    bool mRemoveEnabled = true;
    bool mOpened = false;
};
