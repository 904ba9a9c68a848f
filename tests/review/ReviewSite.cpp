/*
 * Runs a real optimisation through the main window and waits for it to end, and lowers
 * PageSnapshot's static load timeout for one scope. It deletes review windows left open and clears
 * their static hooks, and builds the page and image bytes the review tests put into their sites.
 * These helpers keep no state of their own; they act on the main window singleton and on statics
 * of the review classes.
 */
#include "ReviewSite.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "mainwindow/ReviewWindows.h"
#include "mainwindow/RunDriver.h"
#include "mainwindow/WNDMain.h"
#include "mainwindow/cFileListing.h"
#include "platform/MessagePrompt.h"
#include "review/PageSnapshot.h"
#include "review/WNDGetHTMLpreview.h"
#include "review/WNDPreviewResults.h"
#include "run/THoptimize.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace reviewsite {

WNDMain *runSite(const QString &root)
{
    // The run's output goes into a folder made by the test environment, set before the main window
    // is asked for the run.
    Preferences::SetFolderItemValue(PreferenceKeys::SaveLocation, FolderItem(testenv::makeDir("save")));
    WNDMain *main = WNDMain::Instance();
    // A run before this one may still be finishing its thread; Go is refused
    // until it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main->OptimizeThread->isRunning(); }, 60000));
    main->GoToOptimizer(FolderItem(root));
    RunDriver *driver = RunDriver::For(main);
    // The spy is made before the click so that a run which ends at once still leaves its runEnded
    // signal recorded.
    QSignalSpy ended(driver, &RunDriver::runEnded);
    main->BtnGo->click();
    // When the click started no run there is nothing to wait for; otherwise the wait lasts up to
    // five minutes.
    if (driver->RunActive()) {
        EXPECT_TRUE(ended.wait(300000)) << "the run did not end";
    }
    return main;
}

// The timeout in force is kept so the destructor can put it back.
SnapshotLoadLimit::SnapshotLoadLimit(int ms) : mBefore(PageSnapshot::LoadTimeoutMs)
{
    PageSnapshot::LoadTimeoutMs = ms;
}

SnapshotLoadLimit::~SnapshotLoadLimit()
{
    PageSnapshot::LoadTimeoutMs = mBefore;
}

void resetReviewWindows()
{
    // The QPointer is null if the window is already gone, so nothing is deleted twice.
    if (QPointer<WNDPreviewResults> open = WNDPreviewResults::Existing())
        delete open.data();
    if (WNDGetHTMLpreview *busy = WNDGetHTMLpreview::Existing())
        delete busy;
    // Every static hook goes back to null and the message handler to an empty one, so a later test
    // starts without what an earlier one installed.
    WNDPreviewResults::Confirm = nullptr;
    ReviewWindows::ShowComparison = nullptr;
    ReviewWindows::ClearComparison = nullptr;
    ReviewWindows::CloseComparison = nullptr;
    ReviewWindows::ShowErrors = nullptr;
    platform::setMessageHandler({});
}

int rowOf(const cFileListing *list, const QString &path)
{
    // The scan is linear, skips rows with no folder item and returns the first row whose path
    // matches exactly.
    for (int i = 0; i < list->ListCount(); ++i)
        if (const auto item = list->GetFolder(i); item && item->path() == path)
            return i;
    return -1;
}

QByteArray colouredPage(const QColor &colour, int height)
{
    // The colour goes in by name, so Qt::red with height 50 gives background:#ff0000 and a 50px
    // div; margin 0 puts the colour at the page's top-left pixel.
    return "<!DOCTYPE html>\n<html>\n<head><title>Page</title></head>\n<body style=\"margin:0;background:"
           + colour.name().toLatin1() + "\">\n<div style=\"height:" + QByteArray::number(height)
           + "px\"></div>\n</body>\n</html>\n";
}

namespace {

QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

}  // namespace

QByteArray halfTransparentPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixelColor(x, y, Qt::red);
    return encode(image, "PNG");
}

QByteArray jpeg(int width, int height, const QColor &colour)
{
    // The format has no alpha, since JPEG carries none.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encode(image, "JPEG");
}

}  // namespace reviewsite
