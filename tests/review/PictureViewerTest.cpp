// The picture viewer: measurements at each scale, fitting and following the
// size, where the picture is drawn, pan by drag and wheel, the scale menus,
// the empty text, its own double-click recognition, and reading a picture
// too large to keep whole.
#include "support/TestEnv.h"

#include "controls/FWMenuButton.h"
#include "review/DoubleClickCanvas.h"
#include "review/pictureViewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <array>

namespace {

QImage solid(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Records the pop-up menus instead of running them, choosing an entry by text.
struct MenuRecorder
{
    QStringList shown;   // the entries of each menu, joined by "|"
    QList<QPoint> where;
    QString choose;

    MenuRecorder()
    {
        DoubleClickCanvas::PopUp = [this](QMenu &menu, const QPoint &at) -> QAction * {
            QStringList texts;
            QAction *picked = nullptr;
            for (QAction *a : menu.actions()) {
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
                if (!a->isSeparator() && a->text() == choose)
                    picked = a;
            }
            shown << texts.join(u'|');
            where << at;
            return picked;
        };
    }
    ~MenuRecorder() { DoubleClickCanvas::PopUp = nullptr; }
};

struct ViewerFixture : ::testing::Test
{
    QWidget window;
    pictureViewer *viewer = nullptr;

    void SetUp() override
    {
        window.resize(500, 400);
        viewer = new pictureViewer(&window);
        viewer->setGeometry(0, 0, 300, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(viewer->pictureCanvas->size(), QSize(300, 283));
    }

    QImage canvasPixels() const
    {
        return viewer->pictureCanvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    QRgb at(const QImage &image, int x, int y) const
    {
        const qreal dpr = image.devicePixelRatio();
        return image.pixel(int(x * dpr), int(y * dpr)) & 0xFFFFFF;
    }
    void chooseFromButton(MenuRecorder &menus, const QString &entry)
    {
        menus.choose = entry;
        QTest::mouseClick(viewer->FWMenuButton1, Qt::LeftButton, {}, QPoint(20, 8));
    }
    void wheel(int angleY)
    {
        const QPointF at(100, 100);
        QWheelEvent event(at, viewer->pictureCanvas->mapToGlobal(at), QPoint(), QPoint(0, angleY), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer->pictureCanvas, &event);
    }
};

}  // namespace

TEST_F(ViewerFixture, RangesAndStepsFollowTheScale)
{
    viewer->setPicture(solid(1000, 500, Qt::red));
    EXPECT_EQ(viewer->CurrentScaleChoice(), pictureViewer::Scale100);
    EXPECT_EQ(viewer->HorizontalMaximum(), 700);
    EXPECT_EQ(viewer->VerticalMaximum(), 217);
    EXPECT_EQ(viewer->HorizontalPageStep(), 300);
    EXPECT_EQ(viewer->VerticalPageStep(), 217);
    EXPECT_EQ(viewer->HorizontalLineStep(), 10);
    EXPECT_EQ(viewer->VerticalLineStep(), 10);

    // Zooming in keeps the picture pixel at the top-left corner.
    viewer->SetHorizontalValue(100);
    viewer->SetVerticalValue(50);
    viewer->ChooseScale(pictureViewer::Scale200);
    EXPECT_EQ(viewer->HorizontalValue(), 100);
    EXPECT_EQ(viewer->VerticalValue(), 50);
    EXPECT_EQ(viewer->HorizontalMaximum(), 850);
    // Values are held within their ranges.
    viewer->SetHorizontalValue(5000);
    EXPECT_EQ(viewer->HorizontalValue(), 850);
    viewer->SetVerticalValue(-3);
    EXPECT_EQ(viewer->VerticalValue(), 0);

    // At 25 % everything fits: no range, and the picture is centred.
    viewer->ChooseScale(pictureViewer::Scale25);
    EXPECT_EQ(viewer->HorizontalMaximum(), 0);
    EXPECT_EQ(viewer->VerticalMaximum(), 0);
    EXPECT_EQ(viewer->HorizontalValue(), 0);
    EXPECT_EQ(viewer->PictureOffset(), QPoint(25, 79));
    QApplication::processEvents();
    const QImage shown = canvasPixels();
    EXPECT_EQ(at(shown, 25, 79), 0xFF0000u);
    EXPECT_EQ(at(shown, 274, 203), 0xFF0000u);
    EXPECT_NE(at(shown, 24, 100), 0xFF0000u);
    EXPECT_NE(at(shown, 275, 100), 0xFF0000u);
    EXPECT_NE(at(shown, 100, 78), 0xFF0000u);
    EXPECT_NE(at(shown, 100, 204), 0xFF0000u);
    // The frame around the view: grey, or the focus colour while the view
    // has the keyboard focus.
    EXPECT_EQ(at(shown, 0, 150), viewer->pictureCanvas->hasFocus()
                                     ? viewer->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF
                                     : 0xAAAAAAu);
    viewer->pictureCanvas->clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(at(canvasPixels(), 0, 150), 0xAAAAAAu);
    EXPECT_EQ(at(canvasPixels(), 299, 150), 0xAAAAAAu);

    // No picture: no ranges, and the scale choice stays for the next one.
    viewer->setPicture(QImage());
    EXPECT_EQ(viewer->HorizontalMaximum(), 0);
    EXPECT_EQ(viewer->VerticalMaximum(), 0);
    EXPECT_EQ(viewer->CurrentScaleChoice(), pictureViewer::Scale25);
    EXPECT_EQ(viewer->FWMenuButton1->Caption(), QStringLiteral("25%"));
}

TEST_F(ViewerFixture, FittingChoicesFollowTheViewerSize)
{
    MenuRecorder menus;
    viewer->setPicture(solid(600, 300, Qt::blue));
    chooseFromButton(menus, QStringLiteral("Fit Width"));
    ASSERT_EQ(menus.shown.size(), 1);
    EXPECT_EQ(menus.shown.first(), QStringLiteral("25%|50%|100%|200%|400%|-|Fit Width|Scale to fit"));
    // Level with the button's left edge, five pixels below it.
    EXPECT_EQ(menus.where.first(), viewer->FWMenuButton1->mapToGlobal(QPoint(0, 16 + 5)));
    EXPECT_EQ(viewer->CurrentScaleChoice(), pictureViewer::FitWidth);
    EXPECT_FLOAT_EQ(viewer->Scale(), 0.5f);
    EXPECT_EQ(viewer->FWMenuButton1->Caption(), QStringLiteral("Fit Width"));
    EXPECT_EQ(viewer->HorizontalMaximum(), 0);
    EXPECT_EQ(viewer->VerticalMaximum(), 0);
    EXPECT_EQ(viewer->PictureOffset(), QPoint(0, (283 - 150) / 2));

    // Resizing keeps the picture fitted, and the scale button spans the width.
    viewer->resize(400, 300);
    EXPECT_FLOAT_EQ(viewer->Scale(), 400.0f / 600.0f);
    EXPECT_EQ(viewer->FWMenuButton1->width(), 400);
    QApplication::processEvents();
    EXPECT_EQ(viewer->FWMenuButton1->StandbyPic().width(), int(400 * viewer->devicePixelRatioF()));

    chooseFromButton(menus, QStringLiteral("Scale to fit"));
    EXPECT_FLOAT_EQ(viewer->Scale(), std::min(400.0f / 600.0f, 283.0f / 300.0f));
    chooseFromButton(menus, QStringLiteral("200%"));
    EXPECT_FLOAT_EQ(viewer->Scale(), 2.0f);
    EXPECT_EQ(viewer->FWMenuButton1->Caption(), QStringLiteral("200%"));
    EXPECT_EQ(viewer->HorizontalMaximum(), 600 - 200);

    // A fitting choice is recomputed for the next picture.
    chooseFromButton(menus, QStringLiteral("Fit Width"));
    viewer->setPicture(solid(800, 100, Qt::blue));
    EXPECT_FLOAT_EQ(viewer->Scale(), 0.5f);
}

TEST_F(ViewerFixture, DragAndWheelPanThePicture)
{
    viewer->setPicture(solid(2000, 2000, Qt::green));
    viewer->ChooseScale(pictureViewer::Scale200);
    QWidget *canvas = viewer->pictureCanvas;

    // Ten screen pixels at 200 % are five picture pixels; the picture follows the mouse.
    viewer->SetHorizontalValue(100);
    viewer->SetVerticalValue(100);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_TRUE(canvas->hasFocus());
    EXPECT_EQ(canvas->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(canvas, QPoint(90, 110));
    EXPECT_EQ(viewer->HorizontalValue(), 105);
    EXPECT_EQ(viewer->VerticalValue(), 95);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(90, 110));
    EXPECT_EQ(canvas->cursor().shape(), Qt::OpenHandCursor);

    // At 400 % a slow drag still adds up: eight one-pixel steps are two picture pixels.
    viewer->ChooseScale(pictureViewer::Scale400);
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
    for (int x = 99; x >= 92; --x)
        QTest::mouseMove(canvas, QPoint(x, 100));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(92, 100));
    EXPECT_EQ(viewer->HorizontalValue(), 107);

    // One wheel notch: five picture pixels per step, the system's lines per notch.
    const int before = viewer->VerticalValue();
    wheel(-120);
    EXPECT_EQ(viewer->VerticalValue(), before + 5 * QApplication::wheelScrollLines());
    wheel(120);
    EXPECT_EQ(viewer->VerticalValue(), before);
}

TEST_F(ViewerFixture, MenusOpenOnlyWithAPictureAndTheContextualMenuSetsTheScale)
{
    MenuRecorder menus;
    chooseFromButton(menus, QStringLiteral("50%"));
    QContextMenuEvent none(QContextMenuEvent::Mouse, QPoint(50, 50), viewer->pictureCanvas->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(viewer->pictureCanvas, &none);
    EXPECT_TRUE(menus.shown.isEmpty());
    EXPECT_EQ(viewer->CurrentScaleChoice(), pictureViewer::Scale100);

    viewer->setPicture(solid(100, 100, Qt::red));
    menus.choose = QStringLiteral("Scale to fit");
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50), viewer->pictureCanvas->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(viewer->pictureCanvas, &event);
    ASSERT_EQ(menus.shown.size(), 1);
    EXPECT_EQ(menus.where.first(), viewer->pictureCanvas->mapToGlobal(QPoint(50, 50)));
    EXPECT_EQ(viewer->CurrentScaleChoice(), pictureViewer::ScaleToFit);
    EXPECT_FLOAT_EQ(viewer->Scale(), 283.0f / 100.0f);
    EXPECT_EQ(viewer->FWMenuButton1->Caption(), QStringLiteral("Scale to fit"));

    // A right-button press starts no drag.
    viewer->setPicture(solid(1000, 1000, Qt::red));
    viewer->ChooseScale(pictureViewer::Scale400);
    viewer->SetHorizontalValue(50);
    QTest::mousePress(viewer->pictureCanvas, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseMove(viewer->pictureCanvas, QPoint(40, 100));
    QTest::mouseRelease(viewer->pictureCanvas, Qt::RightButton, {}, QPoint(40, 100));
    EXPECT_EQ(viewer->HorizontalValue(), 50);
}

TEST_F(ViewerFixture, AnEmptyViewerShowsItsHoldersTextOrNothingToDisplay)
{
    QString answer;
    bool asked = false;
    QObject::connect(viewer, &pictureViewer::nilStringInfo, [&](QString *text) {
        asked = true;
        *text = answer;
    });
    answer = QStringLiteral("   ");
    viewer->pictureCanvas->clearFocus();
    viewer->Redraw();
    const QImage blank = canvasPixels();
    EXPECT_TRUE(asked);

    // The same picture as a viewer nobody answers: "Nothing to display.".
    pictureViewer plain(&window);
    plain.setGeometry(0, 0, 300, 300);
    plain.show();
    QApplication::processEvents();
    EXPECT_EQ(plain.pictureCanvas->grab().toImage().convertToFormat(QImage::Format_RGB32), blank);

    answer = QStringLiteral("Loading");
    viewer->Redraw();
    const QImage loading = canvasPixels();
    EXPECT_NE(loading, blank);
    // Grey text in the middle.
    bool grey = false;
    for (int y = 130; y < 155 && !grey; ++y)
        for (int x = 100; x < 200 && !grey; ++x)
            grey = qRed(at(loading, x, y)) > 0x60 && qRed(at(loading, x, y)) == qBlue(at(loading, x, y));
    EXPECT_TRUE(grey);
}

TEST(DoubleClickCanvas, TwoReleasesCloseInTimeAndPlaceMakeADoubleClick)
{
    class Clocked : public DoubleClickCanvas
    {
    public:
        qint64 now = 1000;
        qint64 Ticks() const override { return now; }
        qint64 DoubleClickTicks() const override { return 30; }
    };
    struct Case
    {
        const char *what;
        QPoint second;
        qint64 later;
        int doubles;
    };
    const Case cases[] = {
        {"same place at once", {50, 50}, 5, 1},
        {"five pixels away on both axes", {55, 45}, 5, 1},
        {"six pixels away", {56, 50}, 5, 0},
        {"at the interval's end", {50, 50}, 30, 1},
        {"after the interval", {50, 50}, 31, 0},
    };
    for (const Case &c : cases) {
        Clocked canvas;
        canvas.resize(200, 200);
        QObject::connect(&canvas, &DoubleClickCanvas::MouseDown, [](int, int, bool *r) { *r = true; });
        QSignalSpy doubles(&canvas, &DoubleClickCanvas::doDoubleClick);
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(50, 50));
        canvas.now += c.later;
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, c.second);
        EXPECT_EQ(doubles.count(), c.doubles) << c.what;
    }

    // A triple click counts twice; a contextual click is no click at all.
    Clocked canvas;
    canvas.resize(200, 200);
    int downs = 0;
    QObject::connect(&canvas, &DoubleClickCanvas::MouseDown, [&](int, int, bool *r) {
        ++downs;
        *r = true;
    });
    QSignalSpy doubles(&canvas, &DoubleClickCanvas::doDoubleClick);
    QSignalSpy ups(&canvas, &DoubleClickCanvas::MouseUp);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(doubles.count(), 2);
    canvas.now += 100;
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(&canvas, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(doubles.count(), 2);
    EXPECT_EQ(downs, 4);
    EXPECT_EQ(ups.count(), 4);
}

TEST_F(ViewerFixture, ADoubleClickOnTheViewerReachesItsHolder)
{
    QSignalSpy doubles(viewer, &pictureViewer::DoubleClick);
    QTest::mouseClick(viewer->pictureCanvas, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseClick(viewer->pictureCanvas, Qt::LeftButton, {}, QPoint(42, 41));
    EXPECT_EQ(doubles.count(), 1);
}

namespace {

quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(crc32(body));
}

// A zlib stream of n zero bytes, built by hand (one fixed-code block: a zero,
// then copies of 258 bytes from one byte back), so that a picture of a
// billion bytes takes a few megabytes and no memory to make.
QByteArray zerosStream(qint64 n)
{
    QByteArray out("\x78\x01", 2);
    quint32 bits = 0;
    int count = 0;
    auto put = [&](quint32 value, int length) {  // least significant bit first
        bits |= value << count;
        count += length;
        while (count >= 8) {
            out.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    auto code = [&](quint32 value, int length) {  // a code, most significant bit first
        for (int i = length - 1; i >= 0; --i)
            put((value >> i) & 1, 1);
    };
    put(1, 1);  // the last block
    put(1, 2);  // fixed codes
    code(0x30, 8);  // the literal 0
    qint64 left = n - 1;
    for (; left >= 258; left -= 258) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    for (; left > 0; --left)
        code(0x30, 8);
    code(0, 7);  // end of block
    if (count > 0)
        put(0, 8 - count);
    return out + bigEndian(quint32(((n % 65521) << 16) | 1));  // Adler-32 of n zeros
}

// A black RGB PNG of width x height pixels: small on disk, gigabytes when
// decoded whole.
QByteArray hugePng(int width, int height)
{
    const QByteArray header =
        bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
           + chunk("IDAT", zerosStream(qint64(height) * (1 + 3 * qint64(width)))) + chunk("IEND", QByteArray());
}

}  // namespace

TEST(PictureReading, AHugePictureIsReadScaledDownAndABadFileGivesNothing)
{
    const QString dir = testenv::makeDir("pictures");
    const QString huge = testenv::writeFile(dir + "/huge.png", hugePng(20000, 10000));
    ASSERT_EQ(QImageReader(huge).size(), QSize(20000, 10000));
    // Whole, it is more than the image readers accept at all.
    EXPECT_TRUE(QImageReader(huge).read().isNull());
    const QImage read = pictureViewer::ReadPicture(huge);
    ASSERT_FALSE(read.isNull());
    EXPECT_LE(qint64(read.width()) * read.height(), pictureViewer::kMaxPixels);
    EXPECT_GT(qint64(read.width()) * read.height(), pictureViewer::kMaxPixels / 2);
    EXPECT_NEAR(double(read.width()) / read.height(), 2.0, 0.01);
    EXPECT_EQ(read.pixel(read.width() / 2, read.height() / 2) & 0xFFFFFF, 0u);

    // A picture within the limit comes whole.
    const QString small = dir + "/small.png";
    ASSERT_TRUE(QImage(solid(640, 480, Qt::red)).save(small));
    EXPECT_EQ(pictureViewer::ReadPicture(small).size(), QSize(640, 480));

    // Not a picture, no file: a null image. A picture cut short gives what
    // could be read of it, or nothing.
    const QString garbage = testenv::writeFile(dir + "/garbage.png", QByteArray("not a picture at all"));
    EXPECT_TRUE(pictureViewer::ReadPicture(garbage).isNull());
    EXPECT_TRUE(pictureViewer::ReadPicture(dir + "/missing.jpg").isNull());
    const QString cut = testenv::writeFile(dir + "/cut.png", testenv::readFile(small).left(60));
    const QImage partial = pictureViewer::ReadPicture(cut);
    EXPECT_TRUE(partial.isNull() || partial.size() == QSize(640, 480));

    // The viewer given what a bad file gave shows its empty text.
    pictureViewer viewer;
    viewer.resize(300, 300);
    viewer.setPicture(pictureViewer::ReadPicture(garbage));
    EXPECT_TRUE(viewer.Picture().isNull());
    EXPECT_EQ(viewer.HorizontalMaximum(), 0);
}
