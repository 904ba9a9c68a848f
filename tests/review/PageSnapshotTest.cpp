// Page snapshots: the whole document at its full laid-out width and height
// (drawn in bands and joined, each band from a frame drawn after its scroll,
// also on a busy machine) in a view on no screen, bounded memory for very
// long pages, pages that would hide the band's mark, the end of a page that
// never settles or whose web engine process ends, and pages that try to reach
// the network or open dialogs.
#include "review/PageSnapshot.h"

#include "ReviewSite.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHostAddress>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <csignal>

namespace {

// A page of coloured stripes, 50 pixels each, numbered from the top; no text,
// so that every pixel of a stripe has the stripe's colour.
QColor stripeColour(int i)
{
    return QColor((i * 37) % 256, (i * 91) % 256, 0x80);
}

QByteArray stripes(int count, const QByteArray &extraBody = {})
{
    QByteArray page = "<!DOCTYPE html><html><head><style>body{margin:0}div{height:50px}</style></head><body>";
    page += extraBody;
    for (int i = 0; i < count; ++i)
        page += "<div style=\"background:" + stripeColour(i).name().toLatin1() + "\"></div>";
    page += "</body></html>";
    return page;
}

// The snapshot's view is shown, so that the page is drawn, but the user never
// sees it: it lies on no screen, also at the size of its last band.
bool liesOnNoScreen(const QWidget *view)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::none_of(screens.begin(), screens.end(), [view](const QScreen *screen) {
        return screen->geometry().intersects(view->frameGeometry());
    });
}

QImage render(const QString &path, int timeoutMs = 180000)
{
    PageSnapshot snapshot;
    QSignalSpy rendered(&snapshot, &PageSnapshot::Rendered);
    snapshot.Load(QUrl::fromLocalFile(path));
    if (!rendered.wait(timeoutMs)) {
        ADD_FAILURE() << "no picture came for " << path.toStdString();
        return {};
    }
    EXPECT_EQ(rendered.count(), 1);
    EXPECT_TRUE(snapshot.View()->isVisible());
    EXPECT_TRUE(liesOnNoScreen(snapshot.View())) << path.toStdString() << " drawn at "
                                                 << snapshot.View()->frameGeometry().x() << ","
                                                 << snapshot.View()->frameGeometry().y();
    return rendered.first().first().value<QImage>();
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
           && std::abs(a.blue() - b.blue()) <= 3;
}

// The rows of a picture of stripes() that show, at one of three places
// across, another colour than the stripe the page puts there: how many, and
// the first.
struct Misplaced
{
    int rows = 0;
    int first = -1;
};

Misplaced misplacedRows(const QImage &picture)
{
    Misplaced m;
    for (int y = 0; y < picture.height(); ++y)
        for (int x : {3, 446, 889})
            if (!near(picture.pixelColor(x, y), stripeColour(y / 50))) {
                ++m.rows;
                if (m.first < 0)
                    m.first = y;
            }
    return m;
}

using SnapshotTest = ::testing::Test;

}  // namespace

TEST_F(SnapshotTest, TheWholePageIsDrawnAtItsFullHeightAndWidth)
{
    const QString dir = testenv::makeDir("pages");
    struct Case
    {
        const char *what;
        QByteArray page;
        QSize size;
    };
    // 360 stripes run over more than two bands (the last one overlaps the one
    // before it); a short page fills the view's height; a wide page gives a
    // wider picture.
    const Case cases[] = {
        {"long", stripes(360), QSize(PageSnapshot::kViewWidth, 18000)},
        {"short", stripes(2), QSize(PageSnapshot::kViewWidth, PageSnapshot::kViewHeight)},
        {"wide", "<!DOCTYPE html><html><body style=\"margin:0\"><div style=\"width:2000px;height:600px;"
                 "background:#204060\"></div></body></html>",
         QSize(2000, 600)},
    };
    QImage longPicture;
    for (const Case &c : cases) {
        const QString path = testenv::writeFile(dir + "/" + c.what + ".html", c.page);
        const QImage picture = render(path);
        ASSERT_FALSE(picture.isNull()) << c.what;
        EXPECT_EQ(picture.size(), c.size * picture.devicePixelRatio()) << c.what;
        if (qstrcmp(c.what, "long") == 0)
            longPicture = picture;
    }

    // Every row of every stripe lies where the page puts it, in every band
    // and at the bands' edges: no band was taken before the page had drawn
    // it, and nothing of the band's mark is left in the picture.
    ASSERT_EQ(longPicture.height(), 18000);
    const Misplaced wrong = misplacedRows(longPicture);
    EXPECT_EQ(wrong.rows, 0) << "first wrong row " << wrong.first;
}

TEST_F(SnapshotTest, APageWhoseRootHoldsItsFixedElementsIsDrawnAfterEachScroll)
{
    // Each of these on the root element places the page's fixed elements in
    // the root's box instead of the view, the band's mark too: it is set
    // aside while the mark is shown, so that every band, of a page of two,
    // comes from a frame drawn after its scroll.
    const QString dir = testenv::makeDir("pages");
    for (const char *rootStyle :
         {"will-change:transform", "perspective:1000px", "transform-style:preserve-3d"}) {
        QByteArray page = stripes(180);
        page.replace("<html>", QByteArray("<html style=\"") + rootStyle + "\">");
        const QImage picture = render(testenv::writeFile(dir + "/root.html", page));
        ASSERT_EQ(picture.height(), 9000) << rootStyle;
        const Misplaced wrong = misplacedRows(picture);
        EXPECT_EQ(wrong.rows, 0) << rootStyle << ": first wrong row " << wrong.first;
    }
}

TEST_F(SnapshotTest, AVeryLongPageIsJoinedScaledDownWithItsProportions)
{
    const QString path = testenv::writeFile(testenv::makeDir("pages") + "/longer.html", stripes(800));
    const QImage picture = render(path);
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(qint64(picture.width()) * picture.height(), PageSnapshot::kMaxPixels);
    EXPECT_NEAR(double(picture.height()) / picture.width(), 40000.0 / 893.0, 0.2);
    // Every stripe, in each of the five bands, lies where the page puts it,
    // and the last one is at the bottom.
    const double f = picture.height() / 40000.0;
    int wrong = 0;
    int firstWrong = -1;
    for (int i = 0; i < 800; ++i)
        for (int x : {3, picture.width() / 2, picture.width() - 4})
            if (!near(picture.pixelColor(x, int((i * 50 + 25) * f)), stripeColour(i))) {
                ++wrong;
                if (firstWrong < 0)
                    firstWrong = i;
            }
    EXPECT_EQ(wrong, 0) << "first wrong stripe " << firstWrong;
}

TEST_F(SnapshotTest, AnAnimatedPageIsPicturedInItsFirstState)
{
    // Red at the start, blue from half a second on, for a long time.
    const QString dir = testenv::makeDir("pages");
    const struct
    {
        const char *what;
        QByteArray page;
    } cases[] = {
        {"a CSS animation",
         "<!DOCTYPE html><html><head><style>@keyframes k{0%{background:#ff0000}0.5%,100%{background:#0000ff}}"
         "body{margin:0;animation:k 100s linear infinite}div{height:400px}</style></head>"
         "<body><div></div></body></html>"},
        {"an animation a script started",
         "<!DOCTYPE html><html><head><style>body{margin:0}div{height:400px}</style></head><body><div></div>"
         "<script>document.body.animate([{background:'#ff0000'},{background:'#0000ff',offset:0.005},"
         "{background:'#0000ff'}],{duration:100000,iterations:Infinity});</script></body></html>"},
    };
    for (const auto &c : cases) {
        const QString path = testenv::writeFile(dir + "/animated.html", c.page);
        const QImage picture = render(path);
        ASSERT_FALSE(picture.isNull()) << c.what;
        EXPECT_TRUE(near(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(0xff, 0, 0)))
            << c.what << ": " << picture.pixelColor(picture.width() / 2, picture.height() / 2).name().toStdString();
    }
}

TEST_F(SnapshotTest, ContentThatFadesInIsPicturedAsItEnds)
{
    // A red box that fades in over a white page; once it has faded in, or
    // would have, it must be pictured red, never as the empty page it starts
    // from.
    const QString dir = testenv::makeDir("pages");
    const QByteArray head = "<!DOCTYPE html><html><head><style>@keyframes in{from{opacity:0}to{opacity:1}}"
                            "body{margin:0;background:#ffffff}div{height:400px;background:#ff0000}";
    const struct
    {
        const char *what;
        QByteArray page;
    } cases[] = {
        {"a short CSS fade-in that holds its end",
         head + "div{animation:in .2s forwards}</style></head><body><div></div></body></html>"},
        {"a long CSS fade-in, still running, that fills both ways",
         head + "div{animation:in 100s 50ms both}</style></head><body><div></div></body></html>"},
        {"a short fade-in a script started",
         head + "</style></head><body><div></div><script>document.querySelector('div').animate("
                "[{opacity:0},{opacity:1}],{duration:200,fill:'forwards'});</script></body></html>"},
    };
    for (const auto &c : cases) {
        const QString path = testenv::writeFile(dir + "/fading.html", c.page);
        const QImage picture = render(path);
        ASSERT_FALSE(picture.isNull()) << c.what;
        const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        EXPECT_TRUE(near(middle, QColor(0xff, 0, 0))) << c.what << ": " << middle.name().toStdString();
    }
}

TEST_F(SnapshotTest, PagesThatWouldHideTheBandsMarkArePicturedAsTheyLook)
{
    // A modal dialog lies over the whole view with a dark backdrop; a filter
    // inverts the whole page; an XML document cannot hold the mark at all.
    const QString dir = testenv::makeDir("pages");
    testenv::writeFile(dir + "/green.css", "r{display:block;height:200px;background:#00ff00}");
    const struct
    {
        const char *file;
        QByteArray page;
        int height;
        QColor seen;
    } cases[] = {
        {"dialog.html", "<!DOCTYPE html><html><head><style>body{margin:0}div{height:3000px;background:#2080c0}"
                        "dialog{margin:0;padding:0;border:0;width:10px;height:10px}"
                        "dialog::backdrop{background:rgba(0,0,0,.5)}</style></head><body><div></div>"
                        "<dialog></dialog><script>document.querySelector('dialog').showModal()</script>"
                        "</body></html>",
         3000, QColor(0x10, 0x40, 0x60)},
        {"filter.html", "<!DOCTYPE html><html style=\"filter:invert(1)\"><head><style>"
                        "body{margin:0}div{height:3000px;background:#00ffff}</style></head>"
                        "<body><div></div></body></html>",
         3000, QColor(0xff, 0, 0)},
        {"tree.xml", "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/css\" href=\"green.css\"?><r/>",
         PageSnapshot::kViewHeight, QColor(0, 0xff, 0)},
    };
    for (const auto &c : cases) {
        const QImage picture = render(testenv::writeFile(dir + "/" + c.file, c.page));
        ASSERT_FALSE(picture.isNull()) << c.file;
        EXPECT_EQ(picture.height(), c.height * picture.devicePixelRatio()) << c.file;
        // In the middle, and in the bottom row, where the mark was.
        for (int y : {picture.height() / 2, picture.height() - 1}) {
            const QColor seen = picture.pixelColor(picture.width() / 2, y);
            EXPECT_TRUE(near(seen, c.seen)) << c.file << " at " << y << ": " << seen.name().toStdString();
        }
    }
}

TEST_F(SnapshotTest, APageThatNeverSettlesEndsWithNoPictureAfterTheTimeOut)
{
    const reviewsite::SnapshotLoadLimit limit(3000);
    // Completion reports keep coming: the quiet second never does.
    const QString path = testenv::writeFile(
        testenv::makeDir("pages") + "/restless.html",
        "<!DOCTYPE html><html><body><script>setTimeout(function(){location.reload()},150)</script>"
        "<p>again</p></body></html>");
    PageSnapshot snapshot;
    QSignalSpy rendered(&snapshot, &PageSnapshot::Rendered);
    snapshot.Load(QUrl::fromLocalFile(path));
    ASSERT_TRUE(rendered.wait(120000));
    EXPECT_TRUE(rendered.first().first().value<QImage>().isNull());
    // Nothing more comes afterwards.
    QTest::qWait(1500);
    EXPECT_EQ(rendered.count(), 1);
}

TEST_F(SnapshotTest, APageWhoseWebEngineProcessEndsEndsWithNoPicture)
{
    // The page's script never ends, so the page never finishes loading and
    // no time limit ends the snapshot: the end of the process that runs the
    // page must.
    const QString path = testenv::writeFile(testenv::makeDir("pages") + "/endless.html",
                                            "<!DOCTYPE html><html><body><script>for(;;){}</script></body></html>");
    PageSnapshot snapshot;
    QSignalSpy rendered(&snapshot, &PageSnapshot::Rendered);
    snapshot.Load(QUrl::fromLocalFile(path));
    QWebEnginePage *page = snapshot.View()->page();
    QTRY_VERIFY_WITH_TIMEOUT(page->renderProcessPid() > 0, 120000);
    ASSERT_EQ(rendered.count(), 0);
    ASSERT_EQ(::kill(pid_t(page->renderProcessPid()), SIGKILL), 0);
    ASSERT_TRUE(rendered.wait(120000));
    EXPECT_TRUE(rendered.first().first().value<QImage>().isNull());
}

TEST_F(SnapshotTest, ASnapshotDroppedWhileItsScriptsAreUnansweredEndsQuietly)
{
    // The page stops answering once it has loaded, so the snapshot's
    // measuring scripts are still waiting when the window that holds it
    // closes; the page answers them as it goes.
    const QString path = testenv::writeFile(
        testenv::makeDir("pages") + "/hangs.html",
        "<!DOCTYPE html><html><body><p>busy</p>"
        "<script>onload=function(){setTimeout(function(){for(;;){}},0)}</script></body></html>");
    auto *snapshot = new PageSnapshot;
    QSignalSpy loaded(snapshot->View()->page(), &QWebEnginePage::loadFinished);
    auto *settle = snapshot->findChild<QTimer *>(QStringLiteral("settle"));
    ASSERT_TRUE(settle);
    QSignalSpy settled(settle, &QTimer::timeout);
    snapshot->Load(QUrl::fromLocalFile(path));
    ASSERT_TRUE(loaded.wait(120000));
    ASSERT_TRUE(settled.wait(120000));
    QSignalSpy rendered(snapshot, &PageSnapshot::Rendered);
    delete snapshot;
    EXPECT_EQ(rendered.count(), 0);
}

TEST_F(SnapshotTest, NoRequestLeavesTheMachineAndThePagesDialogsStayClosed)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            ++connections;
            s->close();
        }
    });
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    const QString path = testenv::writeFile(
        testenv::makeDir("pages") + "/remote.html",
        stripes(4, "<link rel=\"stylesheet\" href=\"" + base + "/a.css\"><img src=\"" + base + "/b.png\">"
                       "<script src=\"" + base + "/c.js\"></script><iframe src=\"" + base + "/d.html\"></iframe>"
                       "<script>alert('hello');confirm('sure?');fetch('" + base + "/e')</script>"));
    const QImage picture = render(path);
    ASSERT_FALSE(picture.isNull());
    QTest::qWait(500);
    EXPECT_EQ(connections, 0);
}
