/*
 * Drives the add/remove button pair with synthetic mouse events and checks both what it raises and
 * how it draws. The fixture records each Add, Remove and MouseDown signal as a short string in
 * events, so a whole click sequence is checked with one list comparison. Looks are checked by
 * grabbing the widget and matching each half against a named picture chosen by the process's
 * display scale. Each test gets a freshly shown pair, so no pressed state or switch carries over
 * between tests.
 */
#include "controls/AddRemoveButtons.h"

#include "NamedPicturesTestSupport.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

struct AddRemoveButtonsFixture : ::testing::Test
{
    QWidget window;
    // Owned by window through the parent pointer, so it is destroyed with the fixture.
    AddRemoveButtons *pair = nullptr;
    // Emptied between steps so each comparison covers only that step's clicks.
    QStringList events;

    void SetUp() override
    {
        window.resize(120, 60);
        pair = new AddRemoveButtons(&window);
        // The size set here is ignored: the opening test expects 45 by 22 regardless.
        pair->setGeometry(10, 10, 80, 40);  // the opening sets its own size
        QObject::connect(pair, &AddRemoveButtons::Add, [this] { events << QStringLiteral("add"); });
        QObject::connect(pair, &AddRemoveButtons::Remove, [this] { events << QStringLiteral("remove"); });
        // The third argument is the half under the press: 1 for "+", 2 for "-", 0 for neither; it
        // is recorded even when no Add or Remove follows.
        QObject::connect(pair, &AddRemoveButtons::MouseDown, [this](int x, int y, int half) {
            events << QStringLiteral("down %1,%2 %3").arg(x).arg(y).arg(half);
        });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
    }
    void drag(QPoint to)
    {
        // Sent directly with the left button held, which is how the pair sees a drag from one half
        // to the other or off the control.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), pair->mapToGlobal(QPointF(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pair, &move);
    }
    // The picture a half should show, at the process's resolution.
    static QImage picture(const char *single, const char *twice)
    {
        // Resolution files come in pairs, so a missing one gives a null image and the ASSERTs in
        // expectLook stop the check rather than comparing against nothing.
        const auto p = NamedPictures::Get(QString::fromLatin1(processScale() > 1.0 ? twice : single));
        return p ? *p : QImage();
    }
    // Checks both halves against their pictures: "+" from x 0, "-" from 23 (22 at double resolution).
    // At double resolution the two share a point column, where the half drawn
    // last shows: "-", unless "+" is the pressed half.
    void expectLook(const QImage &add, const QImage &remove, bool addDrawnLast = false)
    {
        ASSERT_FALSE(add.isNull());
        ASSERT_FALSE(remove.isNull());
        const Grabbed g = grabWidget(*pair);
        ASSERT_EQ(g.dpr, processScale());
        // At scale 2, "+" normally covers device columns 0 to 43 and "-" starts at 44; when "+" is
        // drawn last it takes 46 columns and the first 2 columns of the "-" picture are cut off
        // before comparing.
        if (g.dpr > 1.0) {
            if (addDrawnLast) {
                EXPECT_TRUE(showsPicture(g, 0, 0, add, 46, 44));
                EXPECT_TRUE(showsPicture(g, 46, 0, remove.copy(2, 0, remove.width() - 2, 44),
                                         std::min(44, remove.width() - 2), 44));
            } else {
                EXPECT_TRUE(showsPicture(g, 0, 0, add, 44, 44));
                EXPECT_TRUE(showsPicture(g, 44, 0, remove, std::min(46, remove.width()), 44));
            }
        } else {
            // At scale 1 the halves do not overlap: "+" covers columns 0 to 22 and "-" starts at
            // 23, capped at the picture's own width.
            EXPECT_TRUE(showsPicture(g, 0, 0, add, 23, 22));
            EXPECT_TRUE(showsPicture(g, 23, 0, remove, std::min(22, remove.width()), 22));
        }
    }
};

TEST_F(AddRemoveButtonsFixture, OpensAt45By22WithBothHalvesOn)
{
    EXPECT_EQ(pair->size(), QSize(45, 22));
    EXPECT_TRUE(pair->AddEnabled());
    EXPECT_TRUE(pair->RemoveEnabled());
    EXPECT_EQ(pair->PressedHalf(), 0);
    // A holder's choice in Open stays.
    AddRemoveButtons other(&window);
    // Open is raised while show() runs, and anything the handler switches there must survive the
    // rest of opening.
    QObject::connect(&other, &AddRemoveButtons::Open, [&] { other.RemoveEnabled(false); });
    other.show();
    EXPECT_TRUE(other.AddEnabled());
    EXPECT_FALSE(other.RemoveEnabled());
}

TEST_F(AddRemoveButtonsFixture, ShowsEnabledDisabledAndPressedPictures)
{
    expectLook(picture("PicAdd.pct", "PicAdd-@2X.png"), picture("PicRemove.pct", "PicRemove-@2x.png"));
    pair->RemoveEnabled(false);
    expectLook(picture("PicAdd.pct", "PicAdd-@2X.png"),
               picture("PicRemoveDisabled.pct", "PicRemove-Disabled-@2x.png"));
    pair->RemoveEnabled(true);
    QTest::mousePress(pair, Qt::LeftButton, {}, QPoint(10, 10));
    // The pressed "+" is drawn over the shared column, so the overlap variant of the check is
    // needed here.
    expectLook(picture("PicAddPressed.pct", "PicAdd-down-@2X.png"), picture("PicRemove.pct", "PicRemove-@2x.png"),
               true);
    drag(QPoint(30, 10));
    expectLook(picture("PicAdd.pct", "PicAdd-@2X.png"),
               picture("PicRemovePressed.pct", "PicRemove-down-@2X.png"));
    QTest::mouseRelease(pair, Qt::LeftButton, {}, QPoint(30, 10));
    // The control itself disabled: both halves disabled, whatever their switches.
    pair->setEnabled(false);
    expectLook(picture("PicAddDisabled.pct", "PicAdd-disabled-@2X.png"),
               picture("PicRemoveDisabled.pct", "PicRemove-Disabled-@2x.png"));
}

TEST_F(AddRemoveButtonsFixture, TheReleasePointDecidesTheEvent)
{
    QTest::mousePress(pair, Qt::LeftButton, {}, QPoint(10, 10));
    // Half 1 is "+"; the drag to x 30 moves the pressed half to "-", and only the release point
    // picks the signal.
    EXPECT_EQ(pair->PressedHalf(), 1);
    drag(QPoint(30, 10));
    EXPECT_EQ(pair->PressedHalf(), 2);
    QTest::mouseRelease(pair, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(events, QStringList({"down 10,10 1", "remove"}));
    EXPECT_EQ(pair->PressedHalf(), 0);

    events.clear();
    // (22,21) is the lower right edge of "+" and (44,1) the upper right of "-"; both still count
    // as on their halves.
    QTest::mouseClick(pair, Qt::LeftButton, {}, QPoint(22, 21));
    QTest::mouseClick(pair, Qt::LeftButton, {}, QPoint(44, 1));
    EXPECT_EQ(events, QStringList({"down 22,21 1", "add", "down 44,1 2", "remove"}));
}

TEST_F(AddRemoveButtonsFixture, ReleasesOffThePairRaiseNothing)
{
    // Each release lies on the border or outside: y 0, y 22 and beyond, x 0, and x 45; dragging
    // there clears the pressed half and the release raises neither Add nor Remove.
    for (const QPoint release : {QPoint(10, 0), QPoint(10, 22), QPoint(10, 30), QPoint(0, 10), QPoint(45, 10)}) {
        events.clear();
        QTest::mousePress(pair, Qt::LeftButton, {}, QPoint(10, 10));
        drag(release);
        EXPECT_EQ(pair->PressedHalf(), 0) << release.x() << "," << release.y();
        QTest::mouseRelease(pair, Qt::LeftButton, {}, release);
        EXPECT_EQ(events, QStringList({"down 10,10 1"})) << release.x() << "," << release.y();
    }
    events.clear();
    // A press at x 0 still raises MouseDown, but with half 0 and no follow-up signal.
    QTest::mouseClick(pair, Qt::LeftButton, {}, QPoint(0, 10));
    EXPECT_EQ(events, QStringList({"down 0,10 0"}));
}

TEST_F(AddRemoveButtonsFixture, DisabledHalvesTakeNoPressButPushStillRaises)
{
    pair->AddEnabled(false);
    // A press on a switched-off half reports half 0 in both PressedHalf and MouseDown.
    QTest::mousePress(pair, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(pair->PressedHalf(), 0);
    QTest::mouseRelease(pair, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(events, QStringList({"down 10,10 0"}));
    // A drag onto a disabled half drops the pressed look.
    QTest::mousePress(pair, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(pair->PressedHalf(), 2);
    drag(QPoint(10, 10));
    EXPECT_EQ(pair->PressedHalf(), 0);
    QTest::mouseRelease(pair, Qt::LeftButton, {}, QPoint(10, 10));
    events.clear();
    // Pushing from code ignores the enabled switches: both signals are raised, even after Remove
    // is switched off.
    pair->PushAdd();
    pair->RemoveEnabled(false);
    pair->PushRemove();
    EXPECT_EQ(events, QStringList({"add", "remove"}));
}

TEST(AddRemoveButtons, MissingPicturesDrawPlainHalves)
{
    // Swaps in a resource set without the pair's pictures for this object's lifetime, so the
    // control falls back to drawing plain signs.
    PrivateResources empty(QStringLiteral("no-pair-pictures"));
    QWidget window;
    window.resize(60, 30);
    AddRemoveButtons pair(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const Grabbed g = grabWidget(pair);
    // Both points lie on the "+" sign's arms, one on the horizontal stroke and one on the
    // vertical.
    EXPECT_EQ(g.at(11, 11), 0x505050u);  // the "+" sign
    EXPECT_EQ(g.at(11, 7), 0x505050u);
    EXPECT_EQ(g.at(33, 10), 0x505050u);  // the "-" sign
    // Above the "-" stroke the background shows, unlike the same height on "+", whose vertical arm
    // reaches there.
    EXPECT_EQ(g.at(33, 7), 0xF4F4F4u);
    pair.RemoveEnabled(false);
    // A switched-off "-" is drawn in a lighter grey instead of the dark sign colour.
    EXPECT_EQ(grabWidget(pair).at(33, 10), 0xB9B9B9u);
}

}  // namespace
