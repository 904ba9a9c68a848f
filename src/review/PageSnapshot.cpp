#include "review/PageSnapshot.h"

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
    // Shown, so that the page is drawn, but never on a screen; as a window of
    // the tool-tip kind it takes no part in the ordering of the program's
    // windows (placement, bringing all to the front, quitting).
    mView->setWindowFlags(Qt::ToolTip);
    mView->setAttribute(Qt::WA_DontShowOnScreen, true);
    mView->setAttribute(Qt::WA_ShowWithoutActivating, true);
    mView->resize(kViewWidth, kViewHeight);
    mView->show();

    auto timer = [this](int ms) {
        auto *t = new QTimer(this);
        t->setSingleShot(true);
        t->setInterval(ms);
        return t;
    };
    mSettle = timer(kSettleMs);
    mDeadline = timer(LoadTimeoutMs);
    mQuiet = timer(kQuietMs);
    mQuietCap = timer(kQuietCapMs);
    mBandDeadline = timer(BandTimeoutMs);
    mPoll = timer(kPollMs);
    mPoll->setSingleShot(false);
    connect(mPoll, &QTimer::timeout, this, &PageSnapshot::PollBandDrawn);
    connect(mSettle, &QTimer::timeout, this, &PageSnapshot::Settled);
    connect(mDeadline, &QTimer::timeout, this, [this] { Finish(QImage()); });
    connect(mQuiet, &QTimer::timeout, this, [this] { TryTakeBand(false); });
    // Whatever still draws without end (an animated picture, a script's
    // drawing loop) cannot keep a band from being taken.
    connect(mQuietCap, &QTimer::timeout, this, [this] {
        if (mMayDrawWithoutEnd)
            TryTakeBand(false);
    });
    connect(mBandDeadline, &QTimer::timeout, this, [this] {
        if (mState == State::Band)
            TryTakeBand(true);
        else
            Finish(QImage());
    });
    connect(page, &QWebEnginePage::loadFinished, this, &PageSnapshot::LoadFinished);
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (mState != State::Idle && mState != State::Done)
            Finish(QImage());
    });
}

PageSnapshot::~PageSnapshot() = default;

void PageSnapshot::Load(const QUrl &url)
{
    StartOver();
    mLoadClock.start();
    mDeadline->start(LoadTimeoutMs);
    mView->load(url);
}

void PageSnapshot::LoadFinished()
{
    if (mState == State::Idle || mState == State::Done)
        return;
    if (mState != State::Loading) {
        // The page loaded again while it was being drawn (a script or a
        // refresh): start over, within what is left of the load's time.
        StartOver();
        const qint64 left = LoadTimeoutMs - mLoadClock.elapsed();
        if (left <= 0) {
            Finish(QImage());
            return;
        }
        mDeadline->start(int(left));
    }
    mSettle->start();
}

void PageSnapshot::Settled()
{
    if (mState != State::Loading)
        return;
    mDeadline->stop();
    mState = State::Measuring;
    mBandDeadline->start(BandTimeoutMs);

    // The view draws into a Qt Quick surface; its frames tell when a band
    // has been drawn.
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
    mBandDeadline->start(BandTimeoutMs);
    // Shrunk first and grown after the scroll: until the page has drawn the
    // band, the surface shows its old small frame over a transparent rest.
    mView->resize(mWidth, 16);
    // Scripts may have started animations since.
    RunScript(kHoldStill, [this](const QVariant &answer) { mMayDrawWithoutEnd = mMayDrawWithoutEnd || answer.toBool(); });
    mBandClock.start();
    RunScript(QStringLiteral("window.scrollTo(0,%1);0").arg(top), [this](const QVariant &) {
        mView->resize(mWidth, mBandHeight);
        // The page marks the third animation frame after the growth. By then
        // the frame laid out at the band's size has been rasterised and put in
        // place (the page cannot commit another before), so the frames that
        // follow show the band; until then the view may still show frames of
        // the old size padded with the page's background.
        ++mBandToken;
        RunScript(QStringLiteral("(function(){var n=3;function f(){if(--n>0)requestAnimationFrame(f);"
                                 "else window.__trevalonBand=%1;}requestAnimationFrame(f);})();0")
                      .arg(mBandToken),
                  [](const QVariant &) {});
        mPoll->start();
    });
}

void PageSnapshot::PollBandDrawn()
{
    RunScript(QStringLiteral("window.__trevalonBand===%1").arg(mBandToken), [this](const QVariant &drawn) {
        if (!drawn.toBool() || !mPoll->isActive())
            return;
        mPoll->stop();
        mQuiet->start();
        // A busy machine draws slowly: the bound grows with the time the band
        // took to be laid out and shown.
        mQuietCap->start(std::max<qint64>(kQuietCapMs, 3 * mBandClock.elapsed()));
    });
}

void PageSnapshot::BandFrameArrived()
{
    if (mState == State::Band && mQuiet->isActive())
        mQuiet->start();
}

void PageSnapshot::TryTakeBand(bool last)
{
    if (mState != State::Band)
        return;
    QImage band;
    mTaking = true;
    if (mSurface) {
        band = mSurface->grabFramebuffer();
    } else {
        band = mView->grab().toImage();
    }
    mTaking = false;
    const int expected = int(std::floor(mBandHeight * band.devicePixelRatio()));
    if (!mSurface || coversBand(band, expected)) {
        mQuiet->stop();
        mQuietCap->stop();
        mPoll->stop();
        mBandDeadline->stop();
        BandTaken(band);
    } else if (last) {
        Finish(QImage());
    } else {
        mQuiet->start();
        if (!mQuietCap->isActive())
            mQuietCap->start();
    }
}

void PageSnapshot::BandTaken(const QImage &band)
{
    // Where the band really lies: the page may have moved the scroll.
    mBandDeadline->start(BandTimeoutMs);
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
    for (QTimer *timer : {mSettle, mDeadline, mQuiet, mQuietCap, mPoll, mBandDeadline})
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
