/*
 * Keeps one hidden object that renders two local pages in turn through PageSnapshot. In Mode 0 it
 * loads the optimised page and sends that picture flagged true. It then loads the original, sends
 * it flagged false, and closes. Once close has run, mClosed blocks every entry point.
 */
#include "review/WNDGetHTMLpreview.h"

#include "core/GLOBALS.h"
#include "review/PageSnapshot.h"
#include "review/WNDPreviewResults.h"

#include <QCoreApplication>
#include <QUrl>

WNDGetHTMLpreview *WNDGetHTMLpreview::Instance()
{
    // A closed object can linger until deleteLater runs, so it is replaced rather than reused.
    if (!sWindow || sWindow->mClosed)
        sWindow = new WNDGetHTMLpreview();
    return sWindow;
}

WNDGetHTMLpreview *WNDGetHTMLpreview::Existing()
{
    return sWindow && !sWindow->mClosed ? sWindow.data() : nullptr;
}

WNDGetHTMLpreview::WNDGetHTMLpreview()
{
    GLOBALS::GettingHTMLPreviewWindowsOpened = true;
    HTMLViewer1 = new PageSnapshot(this);
    connect(HTMLViewer1, &PageSnapshot::Rendered, this, &WNDGetHTMLpreview::Rendered);
    // The pages go before the profile they were loaded in.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { delete this; });
}

WNDGetHTMLpreview::~WNDGetHTMLpreview()
{
    // close already cleared the flag, so the flag is cleared exactly once.
    if (!mClosed)
        GLOBALS::GettingHTMLPreviewWindowsOpened = false;
}

void WNDGetHTMLpreview::GetHTMLPreview(const FolderItem &original, const FolderItem &optimized,
                                       WNDPreviewResults *caller)
{
    if (mClosed)
        return;
    Mode = 0;
    myOrigiFile = original;
    wCaller = caller;
    HTMLViewer1->Load(QUrl::fromLocalFile(optimized.path()));
}

void WNDGetHTMLpreview::Rendered(const QImage &picture)
{
    if (mClosed)
        return;
    if (Mode == 0) {
        Mode = 1;
        if (wCaller)
            wCaller->SnapshotArrived(this, true, picture);
        // The caller may close this object while it handles the first picture, so the second load
        // starts only if it is still open.
        if (!mClosed)
            HTMLViewer1->Load(QUrl::fromLocalFile(myOrigiFile.path()));
        return;
    }
    if (wCaller)
        wCaller->SnapshotArrived(this, false, picture);
    close();
}

void WNDGetHTMLpreview::close()
{
    if (mClosed)
        return;
    mClosed = true;
    GLOBALS::GettingHTMLPreviewWindowsOpened = false;
    deleteLater();
}
