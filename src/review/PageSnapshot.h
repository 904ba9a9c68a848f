#pragma once

// Renders one local page into a picture of the whole document, at its full
// laid-out width and height, in a web view that is never on the screen.
//
// The page is laid out for a view 893 pixels wide. Once the view has reported
// the page complete and then stayed quiet for a second (a later report starts
// the second again), the document is measured and drawn in horizontal bands
// of at most kBandHeight device pixels (a web view much taller than that
// cannot be drawn by every graphics stack): for each band the view is given
// the band's size and scrolled, and the band is taken from a frame that the
// page has drawn after the scroll. Nothing but the page tells when that frame
// has reached the view (on a busy machine it may come seconds later), so the
// page shows a mark, a thin row of colours at the bottom of the view, in the
// same change as the scroll: a grab that shows the mark is of a frame after
// the scroll. The mark is then taken away again, and the band is the first
// grab without it. Before that, the band waits for the page to have shown
// three animation frames and then delivered no new frame for kQuietMs, or,
// on a page that goes on drawing, at most kQuietCapMs (a page with something
// that may draw without end: a canvas, a frame, a plug-in, an animated
// picture) or kQuietCapOtherMs (any other page), or three times as long as
// the band took to be shown, when that is longer. While the mark is shown,
// what the page lays over the whole view (a modal dialog) or draws the whole
// page through (a filter) is set aside, and it comes back with the mark's
// going; a document that cannot hold the mark (an XML tree) is pictured as
// the view shows it after that wait, and so is a page that keeps the mark
// from being seen in any other way, once several such waits have passed
// without it.
// Pages wider than kMaxWidth or longer than kMaxHeight are drawn to those
// limits.
// The picture is of the page at rest: before it is measured, animations with
// an end are taken to their end, endless animations, videos and SVG
// animations are paused at their start, and transitions are turned off.
// The bands are joined into one picture; a picture of more than kMaxPixels is
// joined scaled down (its proportions kept), so that memory stays bounded
// whatever the page.
//
// A slow machine only makes a picture come later. Rendered reports the
// picture, or a null picture when the page cannot be pictured: its web
// engine process ended, or the page keeps reloading itself (it reported
// completion kRestlessReports times and LoadTimeoutMs passed since the first
// report, without a quiet second between). A page that never reports
// completion (its script never ends) is waited for until the caller drops it.
//
// The pages are the user's own site: they may reach local files only. No
// request leaves the machine, the pages' own dialogs are never shown, sound is
// muted, and nothing is stored on disk.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class QQuickWidget;
class QTimer;
class QWebEngineView;
class QWebEngineProfile;

class PageSnapshot : public QObject
{
    Q_OBJECT
public:
    explicit PageSnapshot(QObject *parent = nullptr);
    ~PageSnapshot() override;

    static constexpr int kViewWidth = 893;
    static constexpr int kViewHeight = 268;
    static constexpr int kSettleMs = 1000;
    static constexpr int kQuietMs = 300;
    static constexpr int kQuietCapMs = 1000;
    static constexpr int kQuietCapOtherMs = 10000;
    static constexpr int kPollMs = 50;
    static constexpr int kBandHeight = 8192;
    // Wider pages are drawn to this width, longer ones to this height.
    static constexpr int kMaxWidth = 8192;
    static constexpr int kMaxHeight = 200000;
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;
    // A page that keeps reloading itself is given up once it has reported
    // completion this many times and LoadTimeoutMs has passed since its first
    // report; the time before the first report (the web engine starting, the
    // page loading) does not count.
    static constexpr int kRestlessReports = 5;
    static inline int LoadTimeoutMs = 15000;

    // Starts loading url; a render in progress is dropped.
    void Load(const QUrl &url);

    QWebEngineView *View() const { return mView.get(); }

    // The private profile the snapshots load their pages in.
    static QWebEngineProfile *Profile();

Q_SIGNALS:
    void Rendered(const QImage &picture);

private:
    enum class State { Idle, Loading, Measuring, Band, Done };
    // Where a band stands with its mark: the page has not yet shown the
    // band's frames, or the band has been taken (Unknown); the mark is waited
    // for in a grab (Awaited); it is being taken away (Removing); the band is
    // the first grab without it (Removed); or the document cannot hold the
    // mark and the band is taken as the view shows it (None).
    enum class Mark { Unknown, Awaited, Removing, Removed, None };

    // Drops what a render had done and waits for the page again.
    void StartOver();
    void StopTimers();
    void LoadFinished();
    bool Restless() const;
    void Settled();
    void StartBand(int top);
    void PollBandDrawn();
    void BandFrameArrived();
    void TryTakeBand();
    void StartQuiet();
    void BandTaken(const QImage &band);
    void Finish(const QImage &picture);
    QImage JoinBands() const;
    void RunScript(const QString &script, std::function<void(const QVariant &)> then);

    std::unique_ptr<QWebEngineView> mView;
    QPointer<QQuickWidget> mSurface;
    QTimer *mSettle = nullptr;
    QTimer *mDeadline = nullptr;
    QTimer *mQuiet = nullptr;
    QTimer *mQuietCap = nullptr;
    QElapsedTimer mBandClock;
    bool mMayDrawWithoutEnd = false;
    QTimer *mPoll = nullptr;
    State mState = State::Idle;
    // Completion reports since Load, and the time since the first.
    int mReports = 0;
    QElapsedTimer mLoadClock;
    // Bumped by every load, so that answers of the page's scripts that belong
    // to an earlier one are ignored.
    int mGeneration = 0;
    bool mTaking = false;
    int mBandToken = 0;
    Mark mMark = Mark::Unknown;
    // The grabs that did not show the awaited mark when a quiet cap ended.
    int mMarkMisses = 0;
    int mWidth = kViewWidth;
    int mDocumentHeight = 0;
    int mBandHeight = kViewHeight;
    int mLastTop = -1;
    struct Band
    {
        int top;
        QImage picture;
    };
    std::vector<Band> mBands;
};
