#include "review/PageSnapshot.h"

#include <QColor>
#include <QCoreApplication>
#include <QPainter>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// Every request that would leave the machine is refused.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        static const QStringList local = {QStringLiteral("file"), QStringLiteral("data"), QStringLiteral("blob"),
                                          QStringLiteral("about"), QStringLiteral("qrc")};
        if (!local.contains(info.requestUrl().scheme(), Qt::CaseInsensitive))
            info.block(true);
    }
};

// A page that nobody sees: its alerts, questions and file choosers answer
// nothing instead of opening dialogs, and its console stays quiet.
class SilentPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *) override { return false; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }
};

// Where the view lies: left of and above every screen, with room for its
// widest and tallest band (window places are 16-bit numbers on X11).
constexpr int kOffScreen = -30000;
static_assert(kOffScreen + PageSnapshot::kMaxWidth < -16384 && kOffScreen + PageSnapshot::kBandHeight < -16384);

// The document's size and where it is scrolled to, from the page's own
// measurements (in the snapshot's script world, apart from the page's).
const QString kMeasure = QStringLiteral(
    "(function(){var d=document.documentElement,b=document.body;"
    "return [Math.max(d?d.scrollWidth:0,b?b.scrollWidth:0),"
    "Math.max(d?d.scrollHeight:0,b?b.scrollHeight:0),Math.round(window.scrollY)];})()");

// The page is pictured as it stands once loaded, without motion, so that the
// same page gives the same picture however long it took to draw:
// - an animation with an end (content that fades or slides in, whether it is
//   over already or still running) is taken to its end, where the page comes
//   to rest: what it leaves in place (fill forwards or both) is shown, and
//   one that leaves nothing shows the page without it;
// - an animation that never ends (a spinner, an endless loop) has no state to
//   rest in, so it is paused at its start, like videos and SVG animations;
// - the style keeps the CSS animations that start later paused and turns
//   transitions off.
// (In the snapshot's script world; the page's own scripts are not touched.)
// Answers whether the page holds something that may go on drawing all the
// same: a canvas (a script may draw on it every frame), a frame of another
// page, a plug-in, or a picture of a kind that can be animated.
const QString kHoldStill = QStringLiteral(
    "(function(){var id='__trevalonStill';if(!document.getElementById(id)){"
    "var s=document.createElement('style');s.id=id;"
    "s.textContent='*,*::before,*::after{animation-play-state:paused!important;transition:none!important}';"
    "(document.head||document.documentElement).appendChild(s);}"
    "if(document.getAnimations)document.getAnimations().forEach(function(a){try{"
    "var t=a.effect?a.effect.getComputedTiming():null;"
    "if(t&&isFinite(t.endTime)){if(a.playState!=='finished')a.finish();}"
    "else{a.pause();a.currentTime=0;}}catch(e){}});"
    "document.querySelectorAll('video').forEach(function(v){try{v.pause();}catch(e){}});"
    "document.querySelectorAll('svg').forEach(function(v){try{v.pauseAnimations();v.setCurrentTime(0);}catch(e){}});"
    "return !!document.querySelector('canvas,iframe,embed,object,video,"
    "img[src*=\".gif\" i],img[src*=\".webp\" i],img[src*=\".apng\" i],img[src^=\"data:image/gif\" i]');})()");

// A band is drawn when the bottom row of the surface is covered by the page:
// the surface is cleared to transparent, and the page always paints opaque.
bool coversBand(const QImage &picture, int expectedHeight)
{
    if (picture.isNull() || picture.height() < expectedHeight)
        return false;
    const int y = picture.height() - 1;
    for (int x : {0, picture.width() / 2, picture.width() - 1})
        if (qAlpha(picture.pixel(x, y)) != 255)
            return false;
    return true;
}

// The mark a band's scroll is shown with: a row of six colours along the
// bottom of the view, in an order of its own for every band, so that the mark
// of one band is never taken for that of the next.
constexpr QRgb kMarkPalette[] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00, 0xff00ffff, 0xffff00ff};
constexpr int kMarkParts = int(std::size(kMarkPalette));
// How many quiet caps may end without the awaited mark in a grab before the
// page is taken to hide it after all (a colour filter the check missed).
constexpr int kMarkMissesAllowed = 3;

QRgb markColour(int token, int part)
{
    return kMarkPalette[(part + token) % kMarkParts];
}

// Whether the bottom row of a grab shows the band's mark.
bool showsMark(const QImage &picture, int token)
{
    if (picture.isNull())
        return false;
    const int y = picture.height() - 1;
    for (int part = 0; part < kMarkParts; ++part) {
        const int x = int((part + 0.5) * picture.width() / kMarkParts);
        const QRgb seen = picture.pixel(x, y);
        const QRgb wanted = markColour(token, part);
        if (std::abs(qRed(seen) - qRed(wanted)) > 64 || std::abs(qGreen(seen) - qGreen(wanted)) > 64
            || std::abs(qBlue(seen) - qBlue(wanted)) > 64)
            return false;
    }
    return true;
}

// Puts the band's mark at the bottom of the view and scrolls, in one change
// of the page, so that every frame with the mark is one after the scroll.
// While the mark is shown, nothing that the page lays over the whole view (a
// modal dialog and its backdrop) or draws the whole page through (a filter, a
// blend, a transparency) changes how the mark is seen, and nothing on the
// root element (a transform, a perspective, a containment, or the promise of
// one) makes the root instead of the view the box the mark is placed in; all
// of it comes back with the change that takes the mark away. Three animation
// frames later the page records that it has shown the band, and whether the
// mark lies along the bottom of the view; where it does not (a document that
// cannot hold it), it goes again at once and the band is taken as the view
// shows it.
QString bandScript(int top, int token)
{
    QStringList colours;
    for (int part = 0; part < kMarkParts; ++part)
        colours << QStringLiteral("'%1'").arg(QColor(markColour(token, part)).name());
    return QStringLiteral(
               "(function(top,token,colours){var d=document,m=null,s=null;"
               "function clear(){['__trevalonMark','__trevalonMarkStyle'].forEach(function(id){"
               "var e=d.getElementById(id);if(e)e.remove();});}"
               "try{clear();s=d.createElement('style');s.id='__trevalonMarkStyle';"
               "s.textContent='html{filter:none!important;opacity:1!important;mix-blend-mode:normal!important;"
               "transform:none!important;clip-path:none!important;mask:none!important;contain:none!important;"
               "will-change:auto!important;perspective:none!important;transform-style:flat!important}"
               "::backdrop{display:none!important}dialog[open]{visibility:hidden!important}';"
               "var all='all:initial!important;pointer-events:auto!important;';"
               "m=d.createElement('div');m.id='__trevalonMark';m.style.cssText=all+'position:fixed!important;"
               "left:0!important;right:0!important;bottom:0!important;height:2px!important;display:flex!important;"
               "z-index:2147483647!important;';"
               "colours.forEach(function(c){var p=d.createElement('div');"
               "p.style.cssText=all+'display:block!important;flex:1 1 0!important;background:'+c+'!important';"
               "m.appendChild(p);});d.documentElement.appendChild(s);d.documentElement.appendChild(m);}"
               "catch(e){m=null;}"
               "window.scrollTo(0,top);"
               "var n=3;function f(){if(--n>0){requestAnimationFrame(f);return;}var seen=!!m;"
               "try{var r=seen&&m.getBoundingClientRect();"
               "seen=seen&&r.height>0&&r.left<=0&&r.right>=innerWidth&&Math.abs(r.bottom-innerHeight)<1;}"
               "catch(e){seen=false;}"
               "if(!seen)clear();window.__trevalonBand={token:token,mark:seen};}"
               "requestAnimationFrame(f);return 0;})(%1,%2,[%3])")
        .arg(top)
        .arg(token)
        .arg(colours.join(QLatin1Char(',')));
}

const QString kRemoveMark = QStringLiteral(
    "(function(){['__trevalonMark','__trevalonMarkStyle'].forEach(function(id){"
    "var e=document.getElementById(id);if(e)e.remove();});return 0;})()");

}  // namespace

QWebEngineProfile *PageSnapshot::Profile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Without a storage name the profile is off the record: no cache,
        // cookies or history reach the disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(profile));
    }
    return profile;
}

PageSnapshot::PageSnapshot(QObject *parent) : QObject(parent)
{
    mView = std::make_unique<QWebEngineView>();
    auto *page = new SilentPage(Profile(), mView.get());
    mView->setPage(page);
    page->setAudioMuted(true);
    page->setBackgroundColor(Qt::white);
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    // Shown, so that the page is drawn (a web view whose window is not on
    // the display draws nothing), but far off every screen: not even a
    // window that is told not to show stays hidden, since Qt puts it on the
    // display again when the web engine's surface joins it. As a window of
    // the tool-tip kind it takes no part in the ordering of the program's
    // windows (placement, bringing all to the front, quitting).
    mView->setWindowFlags(Qt::ToolTip);
    mView->setAttribute(Qt::WA_ShowWithoutActivating, true);
    mView->move(kOffScreen, kOffScreen);
    mView->resize(kViewWidth, kViewHeight);
    mView->show();

    auto timer = [this](int ms) {
        auto *t = new QTimer(this);
        t->setSingleShot(true);
        t->setInterval(ms);
        return t;
    };
    mSettle = timer(kSettleMs);
    mSettle->setObjectName(QStringLiteral("settle"));
    mDeadline = timer(LoadTimeoutMs);
    mQuiet = timer(kQuietMs);
    mQuietCap = timer(kQuietCapMs);
    mPoll = timer(kPollMs);
    mPoll->setSingleShot(false);
    connect(mPoll, &QTimer::timeout, this, &PageSnapshot::PollBandDrawn);
    connect(mSettle, &QTimer::timeout, this, &PageSnapshot::Settled);
    connect(mDeadline, &QTimer::timeout, this, [this] {
        if (mState == State::Loading && Restless())
            Finish(QImage());
    });
    connect(mQuiet, &QTimer::timeout, this, &PageSnapshot::TryTakeBand);
    // Whatever still draws without end (an animated picture, a script's
    // drawing loop) cannot keep a band from being taken.
    connect(mQuietCap, &QTimer::timeout, this, [this] {
        if (mState == State::Band && mMark == Mark::Awaited)
            ++mMarkMisses;
        TryTakeBand();
    });
    connect(page, &QWebEnginePage::loadFinished, this, &PageSnapshot::LoadFinished);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (mState != State::Idle && mState != State::Done)
            Finish(QImage());
    });
}

PageSnapshot::~PageSnapshot()
{
    // The page answers the scripts still waiting as it goes, while the view
    // is half destroyed: those answers must find nothing to do.
    ++mGeneration;
}

void PageSnapshot::Load(const QUrl &url)
{
    StartOver();
    // However long the engine takes to start and the page to load, the
    // picture comes: only a page that keeps reloading is given up.
    mReports = 0;
    mView->load(url);
}

bool PageSnapshot::Restless() const
{
    return mReports >= kRestlessReports && mLoadClock.elapsed() >= LoadTimeoutMs;
}

void PageSnapshot::LoadFinished()
{
    if (mState == State::Idle || mState == State::Done)
        return;
    if (++mReports == 1)
        mLoadClock.start();
    // The page loaded again while it was being drawn (a script or a
    // refresh): start over.
    if (mState != State::Loading)
        StartOver();
    if (Restless()) {
        Finish(QImage());
        return;
    }
    if (mReports >= kRestlessReports)
        mDeadline->start(int(std::max<qint64>(0, LoadTimeoutMs - mLoadClock.elapsed())));
    mSettle->start();
}

void PageSnapshot::Settled()
{
    if (mState != State::Loading)
        return;
    mDeadline->stop();
    mState = State::Measuring;

    // The view draws into a Qt Quick surface; its frames tell when a band
    // may have been drawn.
    auto *surface = qobject_cast<QQuickWidget *>(mView->focusProxy());
    if (surface && surface != mSurface) {
        mSurface = surface;
        surface->quickWindow()->setColor(Qt::transparent);
        connect(
            surface->quickWindow(), &QQuickWindow::afterRendering, this,
            [this] {
                // Frames drawn for our own grabs do not count.
                if (!mTaking)
                    QMetaObject::invokeMethod(this, &PageSnapshot::BandFrameArrived, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }

    mMayDrawWithoutEnd = false;
    RunScript(kHoldStill, [this](const QVariant &answer) { mMayDrawWithoutEnd = answer.toBool(); });
    RunScript(kMeasure, [this](const QVariant &answer) {
        const QVariantList sizes = answer.toList();
        // The limits are the graphics stack's, in device pixels.
        const double ratio = std::max(1.0, mView->devicePixelRatioF());
        mWidth = std::clamp(sizes.value(0).toInt(), kViewWidth, int(kMaxWidth / ratio));
        mDocumentHeight = std::clamp(sizes.value(1).toInt(), 1, kMaxHeight);
        mBandHeight = std::clamp(mDocumentHeight, kViewHeight, int(kBandHeight / ratio));
        StartBand(0);
    });
}

void PageSnapshot::StartBand(int top)
{
    mState = State::Band;
    mQuiet->stop();
    mQuietCap->stop();
    mPoll->stop();
    mMark = Mark::Unknown;
    mMarkMisses = 0;
    // Until the page has drawn at this size, the surface shows its old frame
    // over a transparent rest, or padded with the page's background.
    if (mView->size() != QSize(mWidth, mBandHeight))
        mView->resize(mWidth, mBandHeight);
    // Scripts may have started animations since.
    RunScript(kHoldStill, [this](const QVariant &answer) { mMayDrawWithoutEnd = mMayDrawWithoutEnd || answer.toBool(); });
    mBandClock.start();
    ++mBandToken;
    RunScript(bandScript(top, mBandToken), [this](const QVariant &) { mPoll->start(); });
}

void PageSnapshot::PollBandDrawn()
{
    RunScript(QStringLiteral("(function(){var b=window.__trevalonBand;return b&&b.token===%1?(b.mark?2:1):0;})()")
                  .arg(mBandToken),
              [this](const QVariant &drawn) {
                  const int answer = drawn.toInt();
                  if (answer == 0 || !mPoll->isActive())
                      return;
                  mPoll->stop();
                  mMark = answer == 2 ? Mark::Awaited : Mark::None;
                  StartQuiet();
              });
}

void PageSnapshot::StartQuiet()
{
    mQuiet->start();
    // A busy machine draws slowly: the bound grows with the time the band
    // took to be laid out and shown.
    mQuietCap->start(std::max<qint64>(mMayDrawWithoutEnd ? kQuietCapMs : kQuietCapOtherMs, 3 * mBandClock.elapsed()));
}

void PageSnapshot::BandFrameArrived()
{
    if (mState != State::Band)
        return;
    if (mMark == Mark::Removed)
        TryTakeBand();
    else if (mQuiet->isActive())
        mQuiet->start();
}

void PageSnapshot::TryTakeBand()
{
    if (mState != State::Band || mMark == Mark::Unknown || mMark == Mark::Removing)
        return;
    QImage band;
    mTaking = true;
    if (mSurface) {
        band = mSurface->grabFramebuffer();
    } else {
        band = mView->grab().toImage();
    }
    mTaking = false;
    bool drawn = !mSurface || coversBand(band, int(std::floor(mBandHeight * band.devicePixelRatio())));
    if (drawn && mSurface && mMark != Mark::None) {
        const bool marked = showsMark(band, mBandToken);
        if (mMark == Mark::Awaited && (marked || mMarkMisses > kMarkMissesAllowed)) {
            // A frame after the scroll is on the surface (or the page keeps
            // the mark from being seen): take the mark away and wait for the
            // frame without it.
            mMark = Mark::Removing;
            mQuiet->stop();
            mQuietCap->stop();
            RunScript(kRemoveMark, [this, marked](const QVariant &) {
                mMark = marked ? Mark::Removed : Mark::None;
                StartQuiet();
                if (marked)
                    TryTakeBand();
            });
            return;
        }
        // The band is the first frame after the mark went.
        drawn = mMark == Mark::Removed && !marked;
    }
    if (!drawn) {
        mQuiet->start();
        if (!mQuietCap->isActive())
            mQuietCap->start();
        return;
    }
    mQuiet->stop();
    mQuietCap->stop();
    mPoll->stop();
    // Later frames do not take the band again while it is being placed.
    mMark = Mark::Unknown;
    BandTaken(band);
}

void PageSnapshot::BandTaken(const QImage &band)
{
    // Where the band really lies: the page may have moved the scroll.
    RunScript(kMeasure, [this, band](const QVariant &answer) {
        const QVariantList sizes = answer.toList();
        const int top = sizes.value(2).toInt();
        mDocumentHeight = std::clamp(sizes.value(1).toInt(), 1, kMaxHeight);
        const bool progressed = top > mLastTop;
        if (progressed)
            mBands.push_back(Band{top, band});
        const int next = top + mBandHeight;
        if (!progressed || next >= mDocumentHeight) {
            Finish(JoinBands());
            return;
        }
        mLastTop = top;
        StartBand(std::min(next, mDocumentHeight - mBandHeight));
    });
}

QImage PageSnapshot::JoinBands() const
{
    if (mBands.empty())
        return {};
    const double ratio = mBands.front().picture.devicePixelRatio();
    int height = 0;
    for (const Band &b : mBands)
        height = std::max(height, b.top + mBandHeight);
    height = std::min(height, kMaxHeight);
    const double pixels = double(mWidth) * ratio * double(height) * ratio;
    const double f = pixels > double(kMaxPixels) ? std::sqrt(double(kMaxPixels) / pixels) : 1.0;
    QImage joined(std::max(1, int(mWidth * ratio * f)), std::max(1, int(height * ratio * f)), QImage::Format_RGB32);
    joined.fill(Qt::white);
    QPainter g(&joined);
    g.setRenderHint(QPainter::SmoothPixmapTransform, f < 1.0);
    for (const Band &b : mBands) {
        QImage p = b.picture;
        p.setDevicePixelRatio(1.0);
        g.drawImage(QRectF(0, b.top * ratio * f, p.width() * f, p.height() * f), p,
                    QRectF(0, 0, p.width(), p.height()));
    }
    return joined;
}

void PageSnapshot::StopTimers()
{
    for (QTimer *timer : {mSettle, mDeadline, mQuiet, mQuietCap, mPoll})
        timer->stop();
}

void PageSnapshot::StartOver()
{
    ++mGeneration;
    StopTimers();
    mBands.clear();
    mLastTop = -1;
    mWidth = kViewWidth;
    mView->resize(kViewWidth, kViewHeight);
    mState = State::Loading;
}

void PageSnapshot::Finish(const QImage &picture)
{
    ++mGeneration;
    mState = State::Done;
    StopTimers();
    mBands.clear();
    Q_EMIT Rendered(picture);
}

void PageSnapshot::RunScript(const QString &script, std::function<void(const QVariant &)> then)
{
    QPointer<PageSnapshot> self(this);
    const int generation = mGeneration;
    mView->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                 [self, generation, then = std::move(then)](const QVariant &answer) {
                                     if (self && self->mGeneration == generation)
                                         then(answer);
                                 });
}
