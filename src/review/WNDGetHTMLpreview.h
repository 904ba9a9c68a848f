#pragma once

// Turns a page pair into pictures for the comparison window: it renders the
// optimised page first and hands its picture over (SetOptimizedPic), then the
// original page (SetOriginalPic), and then closes itself. It is never shown.
//
// There is at most one, for the pair the comparison window shows; the
// comparison window closes it before it asks for another pair and when it
// closes, so that a picture of an earlier pair never arrives. A page that
// cannot be rendered (its web engine process ended, or it keeps reloading
// itself) is handed over as a null picture; a slow page only comes later.

#include "core/FolderItem.h"

#include <QImage>
#include <QObject>
#include <QPointer>

class PageSnapshot;
class WNDPreviewResults;

class WNDGetHTMLpreview : public QObject
{
    Q_OBJECT
public:
    // The open snapshot window, or a new one (which sets
    // GLOBALS::GettingHTMLPreviewWindowsOpened).
    static WNDGetHTMLpreview *Instance();
    // The open one, or nullptr.
    static WNDGetHTMLpreview *Existing();

    ~WNDGetHTMLpreview() override;

    // Starts on the pair; the pictures go to caller. A request on a busy
    // window replaces the one it was working on.
    void GetHTMLPreview(const FolderItem &original, const FolderItem &optimized, WNDPreviewResults *caller);

    // Ends at once: nothing more is delivered; the flag is cleared and the
    // object goes on the next turn of the event loop.
    void close();

    PageSnapshot *HTMLViewer1 = nullptr;
    QPointer<WNDPreviewResults> wCaller;

private:
    WNDGetHTMLpreview();
    void Rendered(const QImage &picture);

    FolderItem myOrigiFile;
    int Mode = 0;
    bool mClosed = false;
    static inline QPointer<WNDGetHTMLpreview> sWindow;
};
