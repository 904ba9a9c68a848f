// The heads-up floating window: its colours and the restyle of its controls
// (read back from grab(), also at scale factor 2 in a child process), moving
// it by its background, and the closing fade that leaves the event loop
// running.
#include "support/TestEnv.h"
#include "HeadsUpTestSupport.h"

#include "controls/MenuItem.h"
#include "controls/WNDOSXFloatingWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

using namespace headsup;

namespace {

class TestHud : public WNDOSXFloatingWindow
{
public:
    int opens = 0;
    int closes = 0;
    QList<QPoint> presses;

protected:
    void Event_Open() override
    {
        ++opens;
        WNDOSXFloatingWindow::Event_Open();
    }
    void Event_MouseDown(int x, int y) override
    {
        presses << QPoint(x, y);
        WNDOSXFloatingWindow::Event_MouseDown(x, y);
    }
    void Event_Close() override { ++closes; }
};

void showHud(TestHud &hud, int w = 240, int h = 180)
{
    hud.resize(w, h);
    hud.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hud));
}

void sendMouse(QWidget *target, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(local), QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

TEST(HeadsUpPaint, BackgroundLabelsAndTextControlsTakeTheDarkLook)
{
    TestHud hud;
    auto *label = new QLabel(QStringLiteral("Label text"), &hud);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setGeometry(20, 10, 150, 20);
    auto *field = new QLineEdit(&hud);
    field->setGeometry(20, 40, 100, 20);
    auto *area = new QTextEdit(&hud);
    area->setGeometry(20, 80, 100, 40);
    showHud(hud);
    expectDisplayFactor(hud);
    EXPECT_EQ(hud.opens, 1);

    // The restyle: plain white labels, light text on dark fields without a
    // frame of their own.
    EXPECT_FALSE(label->font().bold());
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xFFFFFF));
    EXPECT_FALSE(field->hasFrame());
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(0xEFEFEF));
    EXPECT_EQ(field->palette().color(QPalette::Base), QColor(0x2B2B2B));
    EXPECT_EQ(area->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(area->testAttribute(Qt::WA_MacShowFocusRect));

    const Grab g = grab(hud);
    // The translucent panel background.
    EXPECT_TRUE(near(g.argb(200, 150), WNDOSXFloatingWindow::BackgroundColor().rgba(), 2))
        << std::hex << g.argb(200, 150);
    EXPECT_LT(qAlpha(g.argb(200, 150)), 255);
    // The field's inside, and its frame one pixel outside (bottom on row T + H).
    EXPECT_EQ(g.rgb(60, 50), 0x2B2B2Bu);
    for (const QPoint p : {QPoint(19, 50), QPoint(60, 39), QPoint(120, 50), QPoint(60, 60), QPoint(19, 39)})
        EXPECT_EQ(g.rgb(p.x(), p.y()), 0xDDDDDDu) << p.x() << "," << p.y();
    EXPECT_EQ(g.rgb(18, 50), g.rgb(200, 150));
    EXPECT_EQ(g.rgb(60, 61), g.rgb(200, 150));
    // The text area is framed too.
    EXPECT_EQ(g.rgb(19, 100), 0xDDDDDDu);
    // The label's text is drawn white.
    bool white = false;
    for (int y = 10; y < 30 && !white; ++y)
        for (int x = 20; x < 170 && !white; ++x)
            white = (g.image.pixel(int(x * g.dpr), int(y * g.dpr)) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_TRUE(white);
}

TEST(HeadsUpPaint, HiddenTextControlsAndControlsOnOtherPagesGetNoFrame)
{
    TestHud hud;
    auto *pages = new QStackedWidget(&hud);
    pages->setGeometry(0, 0, 240, 100);
    auto *first = new QWidget;
    auto *second = new QWidget;
    pages->addWidget(first);
    pages->addWidget(second);
    auto *onFirst = new QLineEdit(first);
    onFirst->setGeometry(20, 20, 80, 20);
    auto *onSecond = new QLineEdit(second);
    onSecond->setGeometry(120, 20, 80, 20);
    auto *hidden = new QLineEdit(&hud);
    hidden->setGeometry(20, 130, 80, 20);
    hidden->hide();
    showHud(hud);

    Grab g = grab(hud);
    EXPECT_EQ(g.rgb(19, 30), 0xDDDDDDu);
    EXPECT_NE(g.rgb(119, 30), 0xDDDDDDu);
    EXPECT_NE(g.rgb(19, 140), 0xDDDDDDu);

    // After the page changes, the frames follow.
    pages->setCurrentIndex(1);
    g = grab(hud);
    EXPECT_NE(g.rgb(19, 30), 0xDDDDDDu);
    EXPECT_EQ(g.rgb(119, 30), 0xDDDDDDu);
}

TEST(HeadsUpWindow, DraggingTheBackgroundMovesTheWindowAndAControlDoesNot)
{
    TestHud hud;
    auto *label = new QLabel(QStringLiteral("Drag me not"), &hud);
    label->setGeometry(10, 10, 120, 20);
    showHud(hud);
    hud.move(100, 100);
    QApplication::processEvents();
    const QPoint start = hud.pos();

    // A press on the label lets the label's press through to the window: no move.
    const QPoint onLabel(20, 15);
    sendMouse(&hud, QEvent::MouseButtonPress, onLabel, hud.mapToGlobal(onLabel), Qt::LeftButton);
    sendMouse(&hud, QEvent::MouseMove, onLabel + QPoint(30, 30), hud.mapToGlobal(onLabel) + QPoint(30, 30),
              Qt::LeftButton);
    sendMouse(&hud, QEvent::MouseButtonRelease, onLabel, hud.mapToGlobal(onLabel), Qt::NoButton);
    EXPECT_EQ(hud.pos(), start);
    EXPECT_TRUE(hud.presses.isEmpty());

    // The background: the grabbed point stays under the mouse.
    const QPoint grabbed(150, 120);
    const QPoint global = hud.mapToGlobal(grabbed);
    sendMouse(&hud, QEvent::MouseButtonPress, grabbed, global, Qt::LeftButton);
    ASSERT_EQ(hud.presses.size(), 1);
    EXPECT_EQ(hud.presses.first(), grabbed);
    sendMouse(&hud, QEvent::MouseMove, grabbed + QPoint(40, 25), global + QPoint(40, 25), Qt::LeftButton);
    sendMouse(&hud, QEvent::MouseMove, grabbed + QPoint(55, -10), global + QPoint(55, -10), Qt::LeftButton);
    sendMouse(&hud, QEvent::MouseButtonRelease, grabbed, global + QPoint(55, -10), Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(hud.pos(), start + QPoint(55, -10));
}

TEST(HeadsUpWindow, ClosingFadesWithoutBlockingAndShowingAgainCancelsTheFade)
{
    TestHud hud;
    showHud(hud);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);

    // close() returns at once: the window stays up while it fades.
    hud.close();
    EXPECT_TRUE(hud.isVisible());
    EXPECT_TRUE(hud.Fading());
    EXPECT_EQ(hud.closes, 0);
    // A second close during the fade changes nothing.
    hud.close();
    EXPECT_TRUE(hud.Fading());
    QTRY_VERIFY_WITH_TIMEOUT(hud.windowOpacity() < 1.0, 5000);

    // Showing it again: the fade stops and the window is whole again.
    hud.Show();
    EXPECT_FALSE(hud.Fading());
    EXPECT_DOUBLE_EQ(hud.windowOpacity(), 1.0);
    QTest::qWait(WNDOSXFloatingWindow::kFadeMilliseconds + 300);
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.closes, 0);

    // Closed again, it fades out and then really closes, once; the timer ran
    // all along.
    const int before = ticks;
    hud.close();
    QTRY_VERIFY_WITH_TIMEOUT(!hud.isVisible(), 10000);
    EXPECT_EQ(hud.closes, 1);
    EXPECT_GT(ticks, before);
    EXPECT_FALSE(hud.Fading());
}

TEST(HeadsUpWindow, QuittingClosesAtOnceWithoutAFade)
{
    auto *kept = new TestHud;
    QPointer<TestHud> hud(kept);
    showHud(*kept);
    QuitMenuItem quit;
    EXPECT_FALSE(QuitMenuItem::Quitting());
    quit.Event_Action();
    EXPECT_FALSE(QuitMenuItem::Quitting());
    ASSERT_TRUE(hud);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_FALSE(hud->Fading());
    EXPECT_EQ(hud->closes, 1);
    delete kept;
}

TEST(HeadsUpWindow, TheEndOfTheProgramClosesAnOpenWindowAtOnce)
{
    TestHud hud;
    showHud(hud);
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(hud.isVisible());
    EXPECT_EQ(hud.closes, 1);
}

TEST(HeadsUpWindow, AWindowThatMayNotBeResizedKeepsItsSize)
{
    TestHud hud;
    hud.Resizeable = false;
    hud.resize(220, 140);
    hud.EnsureOpened();
    EXPECT_EQ(hud.minimumSize(), QSize(220, 140));
    EXPECT_EQ(hud.maximumSize(), QSize(220, 140));
    EXPECT_TRUE(hud.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(hud.windowType(), Qt::Tool);

    TestHud resizable;
    resizable.resize(220, 140);
    resizable.EnsureOpened();
    EXPECT_NE(resizable.maximumSize(), QSize(220, 140));
}
