/*
 * Runs the application's update check. start builds the feed address from the server preference,
 * sets the silence and skip flags, and starts a check. On Finished, onFinished passes a newer
 * version to the new-version window or shows the outcome, then stores the time; a time-out goes to
 * showFailure instead. Each check deletes itself after Finished or TimedOut, so a returned pointer
 * must not be kept past that.
 */
#include "update/OnOpenVersionCheck.h"

#include "update/CheckVersionStrings.h"
#include "update/WNDCheckNew.h"
#include "update/WebAddress.h"

#include "core/App.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/mLocalization.h"
#include "platform/MessagePrompt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>

namespace {

// 1 January 1904 to 1 January 1970: the origin of the application's seconds count.
constexpr qint64 kSeconds1904To1970 = 2082844800;

}  // namespace

OnOpenVersionCheck::OnOpenVersionCheck(QObject *parent) : MacPADVersionCheckSocket(parent)
{
    // onFinished is connected before deleteLater, so it runs first, while the object is still
    // whole.
    connect(this, &MacPADVersionCheckSocket::Finished, this, &OnOpenVersionCheck::onFinished);
    // A time-out brings no Finished, so it is reported here and not stored as a check's time.
    connect(this, &TimeOutSocket::TimedOut, this, [this] {
        if (!SurpressMessages)
            showFailure(ErrorReason());
    });
    // Nobody holds a check: it goes once its request has ended.
    connect(this, &MacPADVersionCheckSocket::Finished, this, &QObject::deleteLater);
    connect(this, &TimeOutSocket::TimedOut, this, &QObject::deleteLater);
}

QString OnOpenVersionCheck::FeedAddress()
{
    const QString stored = Preferences::StringValue(PreferenceKeys::MakerWebServer, QString()).trimmed();
    QUrl url(stored, QUrl::StrictMode);
    if (!IsWebAddress(url, true))
        return QString();
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("pads/trevalonPAD.plist"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString();
}

QString OnOpenVersionCheck::RunningVersion()
{
    return QCoreApplication::applicationVersion();
}

double OnOpenVersionCheck::TotalSecondsNow()
{
    return double(QDateTime::currentSecsSinceEpoch() + kSeconds1904To1970);
}

OnOpenVersionCheck *OnOpenVersionCheck::StartAtLaunch()
{
    return start(true, false);
}

OnOpenVersionCheck *OnOpenVersionCheck::StartFromMenu()
{
    return start(false, true);
}

// When the running version is empty, the check has already finished and been scheduled for
// deletion by the time the pointer is returned.
OnOpenVersionCheck *OnOpenVersionCheck::start(bool silent, bool always)
{
    const QString feed = FeedAddress();
    if (feed.isEmpty())
        return nullptr;
    auto *check = new OnOpenVersionCheck;
    check->SurpressMessages = silent;
    check->AlwaysCheckForNewVersion = always;
    check->CheckVersion(feed, RunningVersion());
    return check;
}

QString OnOpenVersionCheck::PickDownloadURL(const QStringList &urls)
{
    // The endings form the outer loop, so any ".zip" wins over an earlier ".dmg": "a.dmg", "b.zip"
    // gives "b.zip".
    for (const QString &ending : {QStringLiteral(".zip"), QStringLiteral(".dmg")})
        for (const QString &url : urls)
            if (url.endsWith(ending, Qt::CaseInsensitive))
                return url;
    return QString();
}

void OnOpenVersionCheck::onFinished(int code)
{
    if (code == kNewVersionFound) {
        // The key holds the lower-cased feed version, so a skip applies to that exact version
        // only.
        const bool skipped = Preferences::BooleanValue(PreferenceKeys::SkipVersionPrefix + NewVersion(), false);
        if (!skipped || AlwaysCheckForNewVersion) {
            QStringList urls;
            for (int i = 0; i < DownloadURLCount(); ++i)
                urls << DownloadURL(i);
            WNDCheckNew::Instance()->NewVersion(NewVersion(), ReleaseNotes(), ProductPageURL(), PickDownloadURL(urls),
                                                DownloadSignature(), DownloadSize());
        }
    } else if (SurpressMessages) {
        // Start-up says nothing about these.
    } else if (code == kNoNewVersion) {
        const QString running = App::instance().ApplicationName() + u' ' + RunningVersion();
        platform::showMessage(CheckVersionStrings::kYourUpTodate(),
                              mLocalization::ReplacePlaceholders(CheckVersionStrings::kUsingLatestVersion(), {running}));
    } else {
        // The transfer's reason; a feed that arrived whole has none.
        showFailure(ErrorReason().isEmpty() ? CheckVersionStrings::kFeedUnreadable() : ErrorReason());
    }
    // Reached on each Finished, failures included, so the stored time is the last attempt, not the
    // last success.
    Preferences::SetDoubleValue(PreferenceKeys::LastUpdateCheck, TotalSecondsNow());
}

void OnOpenVersionCheck::showFailure(const QString &what)
{
    // The user's connection is named only where it may be the cause.
    platform::showMessage(CheckVersionStrings::kErrorCheckingForUpdate(),
                          what + QStringLiteral("\n\n")
                              + (ServerUnreachable() ? CheckVersionStrings::kErrorCheckingForUpdateMsg()
                                                     : CheckVersionStrings::kTryAgainLater()));
}
