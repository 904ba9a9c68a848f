// The painted site list read back from grab(): row icons, size bars, the
// "modified" badge and the row background, at the display's scale factor and,
// in a child process, at scale factor 2.
#include "support/TestEnv.h"
#include "SiteFixture.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "mainwindow/WNDMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStackedWidget>

using namespace sitefixture;

namespace {

struct Painted
{
    QImage image;
    qreal dpr = 1;
    QPoint origin;

    // The colour at the logical point (x, y) of the viewport.
    QColor at(const QPoint &p) const
    {
        return QColor(image.pixel(int((origin.x() + p.x()) * dpr + dpr / 2), int((origin.y() + p.y()) * dpr + dpr / 2)));
    }
};

Painted grabList(cFileListing &list)
{
    Painted p;
    const QPixmap pixmap = list.grab();
    p.dpr = pixmap.devicePixelRatio();
    p.image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    p.origin = list.viewport()->mapTo(&list, QPoint(0, 0));
    return p;
}

int rowNamed(const cFileListing &list, const QString &name)
{
    for (int r = 0; r < list.ListCount(); ++r)
        if (list.Cell(r, 0) == name)
            return r;
    return -1;
}

bool near(const QColor &a, QRgb expected, int tolerance = 6)
{
    const QColor e(expected);
    return std::abs(a.red() - e.red()) <= tolerance && std::abs(a.green() - e.green()) <= tolerance
           && std::abs(a.blue() - e.blue()) <= tolerance;
}

std::string hex(const QColor &c)
{
    return c.name().toStdString();
}

}  // namespace

TEST(SiteListPaint, GrabShowsIconsBarsAndTheModifiedBadge)
{
    const QByteArray expected = qgetenv("TREVALON_EXPECT_DPR");
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(testenv::makeDir("save")));
    const QString root = makeSite();
    WNDMain *window = WNDMain::Instance();
    window->resize(900, 700);
    window->show();
    window->GoToOptimizer(FolderItem(root));
    QApplication::processEvents();
    cFileListing &list = *window->LSTPages;
    if (!expected.isEmpty())
        ASSERT_DOUBLE_EQ(list.devicePixelRatioF(), expected.toDouble());
    EXPECT_EQ(list.isRetina(), list.devicePixelRatioF() > 1.0);
    ASSERT_EQ(list.DefaultRowHeight(), 40);

    const int html = rowNamed(list, "about.html");
    const int folder = rowNamed(list, "css");
    const int png = rowNamed(list, "b.png");
    ASSERT_GE(html, 0);
    ASSERT_GE(folder, 0);

    // A result for about.html: a green bar in column 2, its saving in column 3.
    const QString out = testenv::makeDir("out");
    qint64 change = 0;
    list.SetOptimizedSizeForFile(FolderItem(file(out, "about.html", 60)), html, change, QString(), false);
    QApplication::processEvents();
    Painted p = grabList(list);
    if (qEnvironmentVariableIsSet("TREVALON_SAVE_GRAB"))
        p.image.save(qEnvironmentVariable("TREVALON_SAVE_GRAB"));

    auto iconPoint = [&](int row, int x, int y) {
        const QRect cell = list.CellRect(row, 0);
        const QRect text = list.CellTextArea(row, 0);
        return cell.topLeft() + text.topLeft() + QPoint(x, 4 + y);
    };
    // Folder icon: blue; page icon: its orange label; picture icon: green hill.
    const QColor folderPixel = p.at(iconPoint(folder, 16, 19));
    EXPECT_GT(folderPixel.blue(), folderPixel.red() + 40) << hex(folderPixel);
    const QColor pagePixel = p.at(iconPoint(html, 10, 15));
    EXPECT_TRUE(near(pagePixel, 0xE3702B, 20)) << hex(pagePixel);
    const QColor picturePixel = p.at(iconPoint(png, 10, 23));
    EXPECT_GT(picturePixel.green(), picturePixel.red() + 30) << hex(picturePixel);

    // Size bars: red upper and lower halves in column 1, green in column 2.
    const QRect c1 = list.CellRect(html, 1);
    EXPECT_TRUE(near(p.at(c1.topLeft() + QPoint(7, 10)), 0xB84B4B)) << hex(p.at(c1.topLeft() + QPoint(7, 10)));
    EXPECT_TRUE(near(p.at(c1.topLeft() + QPoint(7, 28)), 0xA60D0D)) << hex(p.at(c1.topLeft() + QPoint(7, 28)));
    const QRect c2 = list.CellRect(html, 2);
    EXPECT_TRUE(near(p.at(c2.topLeft() + QPoint(7, 10)), 0x29A341)) << hex(p.at(c2.topLeft() + QPoint(7, 10)));
    // No result: no green bar, just the row background.
    const QRect c2png = list.CellRect(png, 2);
    EXPECT_TRUE(near(p.at(c2png.topLeft() + QPoint(7, 10)), 0xF1F1F1, 1));
    EXPECT_EQ(list.Cell(html, 3), "50%");

    // Before a run every row without an up-to-date copy wears the badge at
    // the right end of its name's area.
    const QRect text0 = list.CellTextArea(html, 0);
    const QPoint badge = list.CellRect(html, 0).topLeft() + QPoint(text0.right() - 1, 20);
    EXPECT_TRUE(near(p.at(badge), 0xC0C0C0, 8)) << hex(p.at(badge));

    // Once the run has started the badge is gone.
    window->RunStarted = true;
    list.viewport()->update();
    QApplication::processEvents();
    p = grabList(list);
    EXPECT_TRUE(near(p.at(badge), 0xF1F1F1, 1)) << hex(p.at(badge));
    window->RunStarted = false;
}

TEST(SiteListPaint, AtScaleFactorTwoInAChildProcess)
{
    if (testenv::isScaleFactorChild())
        GTEST_SKIP() << "already the child";
    // A display on which the 900 x 700 window fits at scale factor 2: a
    // window opens wholly on its screen, so a smaller one would shrink it.
    const testenv::ChildRun child = testenv::runAtScaleFactorTwo(
        QStringLiteral("SiteListPaint.GrabShows*"), 120000, testenv::offscreenWithScreens({QRect(0, 0, 1920, 1600)}));
    ASSERT_TRUE(child.finished);
    const QByteArray &output = child.output;
    EXPECT_EQ(child.exitCode, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
