// The HTML errors window: the rows an error text gives, the scroll bar at the
// laid-out size, plain text only, its place kept between uses (and checked
// against the screens), closing, and the window opened from the site list's
// errors badge after a real run with the HTML check and the broken-link check
// on, following the list's selection.
#include "ReviewSite.h"
#include "support/TestEnv.h"
#include "support/TextFit.h"

#include "controls/FWListbox.h"
#include "controls/MenuRouter.h"
#include "controls/canvasbutton.h"
#include "controls/cScroller.h"
#include "core/GLOBALS.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/WNDMain.h"
#include "platform/MessagePrompt.h"
#include "review/ReviewSetup.h"
#include "review/WNDListErrors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

using Rows = QList<QPair<QString, QString>>;

// Reads every row in list order as a pair of (message from cell 0, position from cell 1), so a
// test can compare the whole list at once with an expected Rows value.
Rows rowsOf(const WNDListErrors *window)
{
    Rows rows;
    for (int r = 0; r < window->LSTErrors->ListCount(); ++r)
        rows << qMakePair(window->LSTErrors->Cell(r, 0), window->LSTErrors->Cell(r, 1));
    return rows;
}

// Builds n checker lines numbered from 1, each a Warning whose message becomes " number i" with
// its leading space; for n = 3 that gives three rows. Used to count rows against where the scroll
// bar appears.
QString lines(int n)
{
    QString text;
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("line %1 column 1 - Warning: number %1\n").arg(i);
    return text;
}

// Opens the window as the site list's hook does and waits until it is shown.
WNDListErrors *openWith(const QString &text)
{
    // Instance() returns the window that already exists when there is one (the fade test relies on
    // this). LoadErrors runs before the wait, so the rows are in place by the time the window is
    // exposed.
    WNDListErrors *window = WNDListErrors::Instance();
    window->LoadErrors(text);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return window;
}

// Takes a QPointer so the wait can see the window destroyed. close() starts a fade, and the
// pointer only turns null once the object is deleted, which may take up to 10 s.
void closeAndWait(QPointer<WNDListErrors> window)
{
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
}

struct WindowFixture : ::testing::Test
{
    // Each test starts from test preferences with the review hooks installed, so stored window
    // places and check settings from earlier tests do not carry over.
    void SetUp() override
    {
        Preferences::TestSetup();
        ReviewSetup::Install();
    }
    void TearDown() override
    {
        // A window a test left open is deleted outright, with no fade, and the show hook is
        // cleared. The next test's Instance() then starts from a fresh window.
        if (QPointer<WNDListErrors> open = WNDListErrors::Existing())
            delete open.data();
        ReviewWindows::ShowErrors = nullptr;
    }
};

}  // namespace

// Every case reloads the same window, so LoadErrors must replace the rows rather than add to them;
// the last case, an empty text, must leave no rows at all.
TEST_F(WindowFixture, EachWarningOrErrorLineBecomesARow)
{
    WNDListErrors *window = openWith(QString());
    struct Case
    {
        const char *what;
        QString text;
        Rows rows;
    };
    const Case cases[] = {
        {"a checker line",
         "line 12 column 5 - Warning: <img> lacks \"alt\" attribute\n",
         {{" <img> lacks \"alt\" attribute", "line 12 column 5 "}}},
        {"a broken link",
         "Line 3 Column 9 - Error: Broken link images/gone.png\n",
         {{" Broken link images/gone.png", "Line 3 Column 9 "}}},
        {"information, summary and other lines are left out",
         "Info: Document content looks like HTML5\n1 warning, 0 errors were found!\n\n"
         "line 1 column 1 - Warning: info: mentioned\nline 2 column 1 - Error: kept\n",
         {{" kept", "line 2 column 1 "}}},
        {"markers in another case are not recognised",
         "line 1 column 1 - WARNING: shouting\nline 2 column 1 - error: quiet\n",
         {}},
        {"both markers: one row by the warning rule",
         "line 4 column 2 - Warning: then - Error: more\n",
         {{" then - Error", "line 4 column 2 "}}},
        {"a colon in the message ends it; nothing after the marker gives an empty message",
         "line 5 column 1 - Error: <a> attribute: value\nline 6 column 1 - Warning:",
         {{" <a> attribute", "line 5 column 1 "}, {"", "line 6 column 1 "}}},
        {"order and repeats are kept",
         "line 1 column 1 - Error: b\nline 1 column 1 - Error: a\nline 1 column 1 - Error: b\n",
         {{" b", "line 1 column 1 "}, {" a", "line 1 column 1 "}, {" b", "line 1 column 1 "}}},
        {"an empty text", QString(), {}},
    };
    for (const Case &c : cases) {
        window->LoadErrors(c.text);
        // The case's description goes into the failure message, so it names which text broke.
        EXPECT_EQ(rowsOf(window), c.rows) << c.what;
    }
}

TEST_F(WindowFixture, AMessageTooLongForItsCellIsShownWholeUnderThePointer)
{
    const QString message = QStringLiteral(" Broken link nowhere/a/rather/long/path/to/a/picture/that/is/gone.png");
    WNDListErrors *window = openWith(QStringLiteral("line 1 column 1 - Error:") + message
                                     + QStringLiteral("\nline 2 column 1 - Error: short\n"));
    FWListbox *list = window->LSTErrors;
    ASSERT_EQ(list->ListCount(), 2);
    // Precondition: the long message must be wider than its cell at the laid-out width, or the
    // tooltip check below would prove nothing.
    ASSERT_LT(list->CellRect(0, 0).width(), list->fontMetrics().horizontalAdvance(message));
    // The pointer moves onto the cell's centre and then 2 px further, so the viewport sees motion
    // inside the cell after arriving there.
    const auto hover = [list](int row) {
        const QPoint at = list->CellRect(row, 0).center();
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseMove(list->viewport(), at + QPoint(2, 0));
    };
    hover(0);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), message);
    // A message that fits needs none.
    hover(1);
    // Over the short row, either the tooltip is hidden or its text is no longer the long message;
    // the check allows up to 5 s for this.
    EXPECT_TRUE(testenv::waitFor([&] { return !QToolTip::isVisible() || QToolTip::text() != message; }, 5000));
}

TEST_F(WindowFixture, AtTheLaidOutSizeElevenRowsFitAndTwelveShowTheScrollBar)
{
    WNDListErrors *window = openWith(QString());
    // The row counts below hold only at this laid-out size of 326 × 361.
    EXPECT_EQ(window->size(), QSize(326, 361));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("HTML Errors"));
    EXPECT_TRUE(GLOBALS::ErrorsWindowVisible);
    // Empty: no scroll bar, the list widened by its width.
    EXPECT_EQ(window->cScrollHistory->WidgetHeight, -1);
    EXPECT_EQ(window->LSTErrors->width(), 286);

    window->LoadErrors(lines(11));
    EXPECT_EQ(window->cScrollHistory->WidgetHeight, -1);
    EXPECT_EQ(window->LSTErrors->width(), 286);
    // Twelve rows are one more than fit at this size. The bar appears with a height of at least
    // 20, and the list narrows to 265.
    window->LoadErrors(lines(12));
    EXPECT_GE(window->cScrollHistory->WidgetHeight, 20);
    EXPECT_TRUE(window->cScrollHistory->isVisible());
    EXPECT_EQ(window->LSTErrors->width(), 265);

    // A load while a row is selected: nothing selected, the list at its top.
    window->LoadErrors(lines(40));
    window->LSTErrors->SetListIndex(30);
    window->cScrollHistory->SetValue(200);
    ASSERT_GT(window->LSTErrors->ScrollPosition(), 0);
    // Reloading clears the selection and returns both the list and the bar to the top. A WidgetTop
    // of 4 is the bar's value at the top; the wheel test shows it growing past 4 once scrolled.
    window->LoadErrors(lines(40));
    EXPECT_EQ(window->LSTErrors->ListIndex(), -1);
    EXPECT_EQ(window->LSTErrors->ScrollPosition(), 0);
    EXPECT_EQ(window->cScrollHistory->WidgetTop, 4);

    // Growing the window makes room: the scroll bar hides again.
    window->LoadErrors(lines(14));
    // At 600 px high, 14 rows fit, so resizing alone hides the bar and gives the list back its
    // full 286 px width.
    window->resize(326, 600);
    EXPECT_EQ(window->cScrollHistory->WidgetHeight, -1);
    EXPECT_EQ(window->LSTErrors->width(), 286);
}

TEST_F(WindowFixture, ItsExplanationIsReadableWholeAtEveryWidth)
{
    WNDListErrors *window = openWith(lines(3));
    // At the laid-out width, a narrower one and a much wider one, no text may be clipped. The list
    // must also begin at or below the bottom edge of the explanation.
    for (const int width : {326, 300, 900}) {
        window->resize(width, 361);
        QCoreApplication::processEvents();
        EXPECT_EQ(testenv::clippedTexts(window), "") << width;
        EXPECT_GE(window->LSTErrors->y(), window->StaticText1->geometry().bottom()) << width;
    }
}

TEST_F(WindowFixture, WheelAndBackspaceWorkThroughTheScrollBar)
{
    WNDListErrors *window = openWith(lines(40));
    QWidget *viewport = window->LSTErrors->viewport();
    // A y angle delta of -120 is one standard wheel notch, scrolling down.
    QWheelEvent notch(QPointF(50, 50), viewport->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &notch);
    EXPECT_GT(window->cScrollHistory->WidgetTop, 4);
    // The list's scroll position is one less than the bar's value, so the bar counts from 1 and
    // the list from 0.
    EXPECT_EQ(window->LSTErrors->ScrollPosition(), window->cScrollHistory->Value() - 1);
    EXPECT_GT(window->LSTErrors->ScrollPosition(), 0);

    // Backspace removes the selected row from the window only.
    window->LSTErrors->SetListIndex(3);
    window->LSTErrors->setFocus();
    // The rows run " number 1" to " number 40". Removing row 3 (" number 4") leaves 39 rows and
    // moves " number 5" into row 3, while the bar's maximum stays 40.
    QTest::keyClick(window->LSTErrors, Qt::Key_Backspace);
    EXPECT_EQ(window->LSTErrors->ListCount(), 39);
    EXPECT_EQ(window->LSTErrors->Cell(3, 0), QStringLiteral(" number 5"));
    EXPECT_EQ(window->cScrollHistory->Maximum(), 40);
}

TEST_F(WindowFixture, PageTextIsShownAsPlainText)
{
    const QString markup = QStringLiteral("line 1 column 1 - Error: <font color=\"#ff0000\">RED</font><b>x</b>\n");
    WNDListErrors *window = openWith(markup);
    ASSERT_EQ(window->LSTErrors->ListCount(), 1);
    EXPECT_EQ(window->LSTErrors->Cell(0, 0), QStringLiteral(" <font color=\"#ff0000\">RED</font><b>x</b>"));
    EXPECT_EQ(window->StaticText1->textFormat(), Qt::PlainText);
    QApplication::processEvents();
    // Drawn as its characters: white and grey, never red.
    const QImage shown = window->LSTErrors->grab().toImage().convertToFormat(QImage::Format_RGB32);
    bool red = false, white = false;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            red = red || (qRed(p) > 0xA0 && qGreen(p) < 0x60 && qBlue(p) < 0x60);
            white = white || (p & 0xFFFFFF) == 0xFFFFFF;
        }
    EXPECT_FALSE(red);
    EXPECT_TRUE(white);
}

TEST_F(WindowFixture, ItsPlaceIsKeptAndAStoredPlaceOffTheScreensIsBroughtBack)
{
    QPointer<WNDListErrors> window = openWith(QString());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The place lies inside the primary screen's available area, offset from its corner, so it is
    // a valid place to restore.
    const QRect wanted(screen.left() + 40, screen.top() + 60, 420, 380);
    window->setGeometry(wanted);
    QApplication::processEvents();
    // Stored already while shown, so that a quit by any road finds it.
    EXPECT_EQ(Preferences::IntegerValue("WNDListErrors_Top", 0), wanted.top());
    EXPECT_EQ(Preferences::IntegerValue("WNDListErrors_Height", 0), 380);
    closeAndWait(window);
    EXPECT_FALSE(GLOBALS::ErrorsWindowVisible);
    EXPECT_EQ(Preferences::IntegerValue("WNDListErrors_Width", 0), 420);
    EXPECT_EQ(Preferences::IntegerValue("WNDListErrors_Left", 0), wanted.left());

    window = openWith(QString());
    EXPECT_EQ(window->geometry(), wanted);
    closeAndWait(window);

    // A place on no screen (a display that has gone): back on the screen.
    Preferences::SetIntegerValue("WNDListErrors_Left", screen.right() + 5000);
    Preferences::SetIntegerValue("WNDListErrors_Top", screen.bottom() + 5000);
    window = openWith(QString());
    EXPECT_TRUE(screen.contains(window->geometry().topLeft())) << window->geometry().x() << "," << window->geometry().y();
    EXPECT_EQ(window->size(), QSize(420, 380));
    closeAndWait(window);

    // A size below the minimum is raised to it; a value of another kind is none.
    Preferences::SetIntegerValue("WNDListErrors_Width", 10);
    Preferences::SetStringValue("WNDListErrors_Height", "tall");
    window = openWith(QString());
    // The stored width of 10 is raised to the minimum of 300. The height, stored as a string, is
    // not read as a number, so the default 361 is used.
    EXPECT_EQ(window->size(), QSize(300, 361));
}

TEST_F(WindowFixture, TheCloseButtonFadesTheWindowOutAndTheNextOpeningMakesANewOne)
{
    QPointer<WNDListErrors> window = openWith(lines(3));
    window->CNVCloseWindow->EnsureOpened();
    QTest::mouseClick(window->CNVCloseWindow, Qt::LeftButton, {}, QPoint(8, 8));
    // The click starts a fade instead of deleting the window at once. The window still exists and
    // still counts as visible until the fade ends.
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->Fading());
    EXPECT_TRUE(GLOBALS::ErrorsWindowVisible);
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
    EXPECT_FALSE(GLOBALS::ErrorsWindowVisible);
    EXPECT_EQ(WNDListErrors::Existing(), nullptr);

    // Shown again during the fade, it stays with its rows.
    window = openWith(lines(3));
    window->close();
    ASSERT_TRUE(window->Fading());
    // Instance() during the fade returns the same fading window and stops its fade. Waiting longer
    // than the fade plus 300 ms then shows it was not deleted and kept its three rows.
    WNDListErrors *again = WNDListErrors::Instance();
    EXPECT_EQ(again, window.data());
    EXPECT_FALSE(again->Fading());
    QTest::qWait(WNDOSXFloatingWindow::kFadeMilliseconds + 300);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->LSTErrors->ListCount(), 3);
}

TEST_F(WindowFixture, FileCloseClosesTheActiveWindow)
{
    QPointer<WNDListErrors> window = openWith(lines(2));
    // Shown beside the main window, it does not take the keyboard; a click
    // (here: an activation) does.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        GTEST_SKIP() << "the platform does not activate windows";
    // The menu command acts on the active window, which is why the test skips on platforms that
    // will not activate it. Dispatch reports the command as handled and starts the same fade as
    // the close button.
    EXPECT_TRUE(MenuRouter::Dispatch(QStringLiteral("FileCloseWindow")));
    EXPECT_TRUE(window->Fading());
    QTRY_VERIFY_WITH_TIMEOUT(!window, 10000);
}

namespace {

bool hasRow(const Rows &rows, const QString &message, const QString &positionStart)
{
    for (const auto &[cell0, cell1] : rows)
        if (cell0 == message && cell1.startsWith(positionStart))
            return true;
    return false;
}

}  // namespace

TEST_F(WindowFixture, OpenedFromTheErrorsBadgeAfterARealRunItFollowsTheSelection)
{
    std::vector<platform::UserMessage> messages;
    // Messages meant for the user are collected in a local list instead of being shown. The
    // handler is cleared at the end because it captures that local list.
    platform::setMessageHandler([&](const platform::UserMessage &m) { messages.push_back(m); });
    // With both checks on, index.html gets rows from the HTML checker as well as from the
    // broken-link check.
    Preferences::SetBooleanValue(PreferenceKeys::CheckHtmlErrors, true);
    Preferences::SetBooleanValue(PreferenceKeys::CheckBrokenLinks, true);
    const QString root = testenv::makeDir("site");
    testenv::writeFile(root + "/index.html",
                       "<!DOCTYPE html>\n<html>\n<head><title>Home</title></head>\n<body>\n"
                       "<p>See <a href=\"missing.html\">this</a> and <bogus>that</bogus>.</p>\n"
                       "<img src=\"logo.png\">\n</body>\n</html>\n");
    testenv::writeFile(root + "/about.html",
                       "<!DOCTYPE html>\n<html>\n<head><title>About</title></head>\n<body>\n"
                       "<p><img src=\"gone.png\" alt=\"gone\"></p>\n</body>\n</html>\n");
    testenv::writeFile(root + "/style.css", "body { color: #ffffff; }\n");

    WNDMain *main = reviewsite::runSite(root);
    cFileListing *list = main->LSTPages;
    const int index = reviewsite::rowOf(list, root + "/index.html");
    const int about = reviewsite::rowOf(list, root + "/about.html");
    const int css = reviewsite::rowOf(list, root + "/style.css");
    ASSERT_GE(index, 0);
    ASSERT_GE(about, 0);
    ASSERT_GE(css, 0);

    // The errors badge of the home page opens the window with its rows.
    main->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    QWidget *viewport = list->viewport();
    // The badge is clicked 40 px left of column 0's right edge, on the home page's row; the mouse
    // is moved there first, then pressed and released.
    const QPoint badge(list->ColumnWidthActual(0) - 40, list->CellRect(index, 0).center().y());
    QTest::mouseMove(viewport, badge);
    QTest::mousePress(viewport, Qt::LeftButton, {}, badge);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, badge);
    WNDListErrors *window = WNDListErrors::Existing();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Rows rows = rowsOf(window);
    EXPECT_TRUE(hasRow(rows, " Broken link missing.html", "Line 5 Column ")) << rows.size();
    EXPECT_TRUE(hasRow(rows, " Broken link logo.png", "Line 6 Column "));
    // The checker reads the optimised page, whose lines have been joined.
    EXPECT_TRUE(hasRow(rows, " <bogus> is not recognized!", "line "));
    EXPECT_TRUE(hasRow(rows, " <img> lacks \"alt\" attribute", "line "));

    // Selecting another page loads its errors; a file without errors empties it.
    list->SetListIndex(about);
    rows = rowsOf(window);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(hasRow(rows, " Broken link gone.png", "Line 5 Column "));
    EXPECT_EQ(WNDListErrors::Existing(), window);
    list->SetListIndex(css);
    EXPECT_TRUE(rowsOf(window).isEmpty());

    // Closed, it no longer follows the list.
    QPointer<WNDListErrors> gone(window);
    closeAndWait(gone);
    // Once the window is closed, a new selection must not open another one.
    list->SetListIndex(index);
    EXPECT_EQ(WNDListErrors::Existing(), nullptr);
    platform::setMessageHandler({});
}
