#pragma once

// A drawn control that hands its painting to its holder (or a subclass)
// through Paint: straight into the widget's painter, or through an off-screen
// back buffer that is then copied to the screen in one step. Which of the two
// is fixed when the control opens, from the system's version code: the buffer
// is used only on systems whose code is below 0x1000, which no desktop this
// program runs on has; subclasses may report another code. CV_NoUpdate stops
// all painting.
//
// Events: each is a virtual Event_<Name> hook whose default emits the signal
// of the same name.

#include <QImage>
#include <QWidget>

class DoubleBufferCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit DoubleBufferCanvas(QWidget *parent = nullptr);
    ~DoubleBufferCanvas() override;

    // Runs the opening now if it has not run yet (it runs by itself at the first show).
    void EnsureOpened();
    // Repaints the whole control without erasing its background first.
    void Redraw();

    bool DoubleBuffered() const { return mDoubleBuffer; }
    // The back buffer (null in direct mode and before the first paint).
    const QImage &BackBuffer() const { return mBackBuffer; }

    bool CV_NoUpdate = false;

Q_SIGNALS:
    void Paint(QPainter *g);
    void Open();
    void AboutToUpdateBufferSize();
    void BufferSizeChanged();

protected:
    // The system's version code and whether it could be read; the default
    // reports a current desktop (0x1000 or above).
    virtual int SystemVersionCode(bool *ok) const;

    virtual void Event_Paint(QPainter &g);
    virtual void Event_Open();
    virtual void Event_AboutToUpdateBufferSize();
    virtual void Event_BufferSizeChanged();

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // In buffered mode: fill the back buffer with the window colour before each Paint.
    bool eraseBuffer = false;

private:
    void CheckBackBuffer();

    QImage mBackBuffer;
    bool mDoubleBuffer = false;
    int lastWidth = 0;
    int lastHeight = 0;
    bool mOpened = false;
};
