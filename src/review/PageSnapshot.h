#pragma once

// Renders one local page into a picture of the whole document, at its full
// laid-out width and height, in a web view that is never on the screen.
//
// The page is laid out for a view 893 pixels wide. Once the view has reported
// the page complete and then stayed quiet for a second (a later report starts
// the second again), the document is measured and drawn in horizontal bands
// of at most kBandHeight device pixels (a web view much taller than that
// cannot be drawn by every graphics stack): for each band the view is
// scrolled and given the band's height, and the band is taken once the page
// has shown three animation frames at that size, the view has drawn it whole
// and then delivered no new frame for kQuietMs, or, on a page with something
// that may draw without end (a canvas, a frame, a plug-in, an animated
// picture), at most kQuietCapMs (or three times as long as the band took to
// be shown, when that is longer) after the three frames. Pages wider than
// kMaxWidth or longer than kMaxHeight are drawn to those limits.
// The picture is of the page at rest: before it is measured, animations with
// an end are taken to their end, endless animations, videos and SVG
// animations are paused at their start, and transitions are turned off.
// The bands are joined into one picture; a picture of more than kMaxPixels is
// joined scaled down (its proportions kept), so that memory stays bounded
// whatever the page.
//
// Rendered reports the picture, or a null picture when the page did not
// finish loading within LoadTimeoutMs or could not be drawn.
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
    static constexpr int kPollMs = 50;
    static constexpr int kBandHeight = 8192;
    // Wider pages are drawn to this width, longer ones to this height.
    static constexpr int kMaxWidth = 8192;
    static constexpr int kMaxHeight = 200000;
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;
    // From the start of a load to the end of its quiet second.
    static inline int LoadTimeoutMs = 15000;
    // From the start of a band to a whole drawing of it.
    static inline int BandTimeoutMs = 20000;

    // Starts loading url; a render in progress is dropped.
    void Load(const QUrl &url);

    QWebEngineView *View() const { return mView.get(); }

    // The private profile the snapshots load their pages in.
    static QWebEngineProfile *Profile();

Q_SIGNALS:
    void Rendered(const QImage &picture);

private:
    enum class State { Idle, Loading, Measuring, Band, Done };

    // Drops what a render had done and waits for the page again; the load's
    // deadline is the caller's to start.
    void StartOver();
    void StopTimers();
    void LoadFinished();
    void Settled();
    void StartBand(int top);
    void PollBandDrawn();
    void BandFrameArrived();
    void TryTakeBand(bool last);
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
    QTimer *mBandDeadline = nullptr;
    QTimer *mPoll = nullptr;
    State mState = State::Idle;
    QElapsedTimer mLoadClock;
    // Bumped by every load, so that answers of the page's scripts that belong
    // to an earlier one are ignored.
    int mGeneration = 0;
    bool mTaking = false;
    int mBandToken = 0;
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
