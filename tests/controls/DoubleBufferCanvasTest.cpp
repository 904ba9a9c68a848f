/*
 * Tests the canvas's two paint paths: painting straight onto the widget, or painting into a 32-bit
 * back-buffer image that is then shown on screen. The canvas picks the path from the code that the
 * overridable SystemVersionCode reports, and VersionedCanvas fakes that code and whether it can be
 * read. Recorder logs the order of the canvas signals, and at each Paint it records the painter's
 * device, its starting pen and, when buffered, the buffer's first pixel before drawing a 10 by 10
 * square. Shown places the canvas in a window and waits until that window is exposed, so the
 * repaints actually run.
 */
#include "controls/DoubleBufferCanvas.h"

#include "NamedPicturesTestSupport.h"

#include <QPainter>
#include <QTest>

namespace {

// A canvas on a system that reports the given version code (or none).
class VersionedCanvas : public DoubleBufferCanvas
{
public:
    VersionedCanvas(int code, bool readable, QWidget *parent) : DoubleBufferCanvas(parent), mCode(code), mReadable(readable) {}
    using DoubleBufferCanvas::eraseBuffer;

protected:
    // Reports mReadable through ok and returns mCode in either case, so a test can fake an
    // unreadable code as well as a readable one.
    int SystemVersionCode(bool *ok) const override
    {
        *ok = mReadable;
        return mCode;
    }

private:
    int mCode;
    bool mReadable;
};

struct Recorder
{
    QStringList events;
    QPaintDevice *device = nullptr;
    QColor penAtStart;
    QRgb firstPixelAtStart = 0;
    QList<QRgb> firstPixels;
    QColor fill = Qt::red;

    void attach(DoubleBufferCanvas &canvas)
    {
        QObject::connect(&canvas, &DoubleBufferCanvas::Open, [this] { events << QStringLiteral("open"); });
        QObject::connect(&canvas, &DoubleBufferCanvas::AboutToUpdateBufferSize,
                         [this] { events << QStringLiteral("about"); });
        QObject::connect(&canvas, &DoubleBufferCanvas::BufferSizeChanged, [this] { events << QStringLiteral("size"); });
        // The pixel is sampled before the fill, so it shows what the buffer still held from the
        // last Paint; firstPixelAtStart keeps the latest sample and firstPixels keeps every one.
        QObject::connect(&canvas, &DoubleBufferCanvas::Paint, [this, &canvas](QPainter *g) {
            events << QStringLiteral("paint");
            device = g->device();
            penAtStart = g->pen().color();
            if (canvas.DoubleBuffered())
                firstPixels << (firstPixelAtStart = canvas.BackBuffer().pixel(0, 0));
            g->fillRect(QRect(0, 0, 10, 10), fill);
        });
    }
};

struct Shown
{
    QWidget window;
    Shown() { window.resize(100, 80); }
    void show()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Lets the paint events queued by show() run before the test starts checking the recorded
        // events.
        QApplication::processEvents();
    }
};

TEST(DoubleBufferCanvas, PaintsDirectlyOnEveryCurrentSystem)
{
    Shown s;
    DoubleBufferCanvas canvas(&s.window);
    canvas.setGeometry(0, 0, 40, 30);
    Recorder r;
    r.attach(canvas);
    s.show();
    canvas.repaint();
    EXPECT_FALSE(canvas.DoubleBuffered());
    EXPECT_FALSE(canvas.testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(r.device, static_cast<QPaintDevice *>(&canvas));
    EXPECT_TRUE(canvas.BackBuffer().isNull());
    // The size is reported at the first paint (from 0 by 0) and after each change only.
    ASSERT_GE(r.events.size(), 3);
    // Only the first three entries are compared, because the repaint on the line above adds
    // further events.
    EXPECT_EQ(r.events.mid(0, 3), QStringList({"open", "size", "paint"}));
    EXPECT_EQ(r.events.count(QStringLiteral("size")), 1);
    EXPECT_FALSE(r.events.contains(QStringLiteral("about")));
    canvas.resize(50, 30);
    canvas.repaint();
    EXPECT_EQ(r.events.count(QStringLiteral("size")), 2);
    EXPECT_EQ(grabWidget(canvas).at(5, 5), 0xFF0000u);
}

TEST(DoubleBufferCanvas, NoUpdateStopsAllPainting)
{
    Shown s;
    VersionedCanvas canvas(0x0903, true, &s.window);
    canvas.setGeometry(0, 0, 40, 30);
    // Set before the window is shown, so even the first paint is suppressed and only Open is
    // recorded.
    canvas.CV_NoUpdate = true;
    Recorder r;
    r.attach(canvas);
    s.show();
    for (int i = 0; i < 3; ++i)
        canvas.repaint();
    canvas.resize(60, 60);
    canvas.repaint();
    EXPECT_EQ(r.events, QStringList({"open"}));
    EXPECT_TRUE(canvas.BackBuffer().isNull());
}

TEST(DoubleBufferCanvas, OldSystemsPaintThroughTheBackBuffer)
{
    Shown s;
    VersionedCanvas canvas(0x0903, true, &s.window);
    canvas.setGeometry(0, 0, 40, 30);
    Recorder r;
    r.attach(canvas);
    s.show();
    canvas.repaint();
    ASSERT_TRUE(canvas.DoubleBuffered());
    EXPECT_TRUE(canvas.testAttribute(Qt::WA_OpaquePaintEvent));
    const QImage &buffer = canvas.BackBuffer();
    ASSERT_FALSE(buffer.isNull());
    // The painter passed to Paint draws on the back buffer itself, not on the widget.
    EXPECT_EQ(r.device, static_cast<QPaintDevice *>(const_cast<QImage *>(&buffer)));
    EXPECT_EQ(buffer.depth(), 32);
    EXPECT_EQ(buffer.deviceIndependentSize().toSize(), QSize(40, 30));
    EXPECT_EQ(buffer.devicePixelRatio(), canvas.devicePixelRatioF());
    EXPECT_EQ(r.events.mid(0, 4), QStringList({"open", "about", "size", "paint"}));
    EXPECT_EQ(r.penAtStart, QColor(Qt::black));
    ASSERT_FALSE(r.firstPixels.isEmpty());
    EXPECT_EQ(qAlpha(r.firstPixels.first()), 0);  // a new buffer starts empty

    // What the holder painted reaches the screen through the buffer, at the screen's resolution.
    const Grabbed g = grabWidget(canvas);
    EXPECT_EQ(g.at(5, 5), 0xFF0000u);
    // Checks the last device pixel inside the square: at a ratio of 2 this is int(20) - 1 = 19, so
    // the buffer covers 20 device pixels for 10 logical ones.
    EXPECT_EQ(g.device(int(10 * g.dpr) - 1, int(10 * g.dpr) - 1), 0xFF0000u);

    // Same size: the buffer is kept, with what the last Paint drew.
    const int made = r.events.count(QStringLiteral("about"));
    r.fill = Qt::blue;
    canvas.repaint();
    EXPECT_EQ(r.events.count(QStringLiteral("about")), made);
    // At the start of the second Paint the buffer still holds the first Paint's red, which shows
    // it was reused rather than made anew.
    EXPECT_EQ(r.firstPixelAtStart & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(grabWidget(canvas).at(5, 5), 0x0000FFu);

    // A new size: announced before and after, and empty again.
    canvas.resize(70, 50);
    canvas.repaint();
    EXPECT_EQ(r.events.count(QStringLiteral("about")), made + 1);
    EXPECT_EQ(canvas.BackBuffer().deviceIndependentSize().toSize(), QSize(70, 50));
    // After the resize, the first pixel at Paint is transparent again, so the buffer was replaced.
    EXPECT_EQ(qAlpha(r.firstPixelAtStart), 0);
}

TEST(DoubleBufferCanvas, EraseBufferFillsWithTheWindowColourFirst)
{
    Shown s;
    VersionedCanvas canvas(0x0903, true, &s.window);
    canvas.setGeometry(0, 0, 40, 30);
    canvas.eraseBuffer = true;
    QPalette palette = canvas.palette();
    palette.setColor(QPalette::Window, QColor(0x336699));
    canvas.setPalette(palette);
    Recorder r;
    r.attach(canvas);
    s.show();
    canvas.repaint();
    // The second repaint shows that the red square left from the first Paint is cleared to the
    // window colour before Paint runs again.
    canvas.repaint();
    EXPECT_EQ(r.firstPixelAtStart & 0xFFFFFFu, 0x336699u);
    // (20, 20) lies outside the red square, so the erased colour shows on screen there.
    EXPECT_EQ(grabWidget(canvas).at(20, 20), 0x336699u);
}

TEST(DoubleBufferCanvas, AnUnreadableVersionMeansDirectPainting)
{
    // No parent and no show: EnsureOpened alone makes the canvas choose its paint path.
    VersionedCanvas canvas(0x0903, false, nullptr);
    canvas.EnsureOpened();
    EXPECT_FALSE(canvas.DoubleBuffered());
    // A different, readable code also leads to direct painting.
    VersionedCanvas modern(0x1000, true, nullptr);
    modern.EnsureOpened();
    EXPECT_FALSE(modern.DoubleBuffered());
}

}  // namespace
