#include "publish/FTPSync.h"

#include "core/mLocalization.h"
#include "ftp/FTPModule.h"
#include "publish/PublishPrompts.h"
#include "publish/PublishRule.h"
#include "publish/mServer.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// The sizes a server may store for a text file sent in text mode, where
// every line end (CR, LF or CR LF) travels as CR LF and the server writes
// its own: one byte per line end on most servers, two on those that keep
// CR LF. Nothing when the file cannot be read.
std::optional<std::pair<qint64, qint64>> textSizesOnServer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    qint64 total = 0;
    qint64 crs = 0;
    qint64 lfs = 0;
    qint64 pairs = 0;  // CR LF: one line end of two bytes
    bool afterCr = false;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        total += n;
        for (const char c : QByteArrayView(chunk.constData(), n)) {
            if (c == '\n') {
                ++lfs;
                if (afterCr)
                    ++pairs;
            } else if (c == '\r') {
                ++crs;
            }
            afterCr = c == '\r';
        }
    }
    const qint64 lineEnds = crs + lfs - pairs;
    const qint64 text = total - crs - lfs;
    return std::make_pair(text + lineEnds, text + 2 * lineEnds);
}

// Whether the server's copy cannot be what sending the local file stores
// (an upload cut short left it, say). Only a size the listing gives for a
// plain file counts (a link lists the length of the name it points to, a
// folder its own size); a file the upload queue sends in text mode (the
// engine's test of its name) may differ by its line ends alone.
bool ServerSizeDiffers(const FolderItem &file, const FTPListItem &listed)
{
    if (!listed.IsFile() || !listed.HasSize())
        return false;
    const QFileInfo info(file.path());
    if (!info.isFile() || listed.Size() == info.size())
        return false;
    if (!FTPModule::IsTextFile(file.name()))
        return true;
    const auto sizes = textSizesOnServer(file.path());
    if (!sizes)
        return false;  // unreadable: its upload would fail; the dates decide
    return listed.Size() != sizes->first && listed.Size() != sizes->second;
}

// A reply quoted in a sentence of the run: one line, cut short, so that a
// server's endless answer never hides the program's own words.
QString ServerWords(const FTPResponsePtr &reply)
{
    return reply ? PublishPrompts::ServerWords(reply->Message()) : QString();
}

}  // namespace

FTPSync::FTPSync(QObject *parent)
    : FTPSocket(parent)
    , myQuestion([this](const FolderItem &file, const FTPListItem &listed) {
        return PublishRule::PreventPublishFile(file, listed.LastModified(), listed.DatePrecision(),
                                               LocalFolder.path());
    })
{
    connect(this, &FTPSocket::LoggedIn, this, &FTPSync::onLoggedIn);
    connect(this, &FTPSocket::LoginFailed, this, &FTPSync::onLoginFailed);
    connect(this, &FTPSocket::ListReceived, this, &FTPSync::onListReceived);
    connect(this, &FTPSocket::QueueCompleted, this, &FTPSync::onQueueCompleted);
    connect(this, &FTPSocket::ProtocolError, this, &FTPSync::onProtocolError);
    connect(this, &FTPSocket::TimedOut, this, &FTPSync::onTimedOut);
    connect(this, &FTPSocket::TCPError, this, &FTPSync::onTCPError);
    connect(this, &FTPSocket::TransferProgress, this, &FTPSync::onTransferProgress);
}

FTPSync::~FTPSync() = default;

void FTPSync::SyncFolders(const QString &remote, const FolderItem &localFolder, const QString &host,
                          const QString &user, const QString &password, bool secure, int port)
{
    remotePath = remote;
    LocalFolder = localFolder;
    myRemoteFolder.clear();
    myOffset = FTPGMTOffset::NotMeasured;
    myExactOffset.reset();
    myClockNote.clear();
    myProbe.reset();
    UQ.reset();
    myFailures.clear();
    myWarnings.clear();
    myState = State::Connecting;
    ++myRun;
    Q_EMIT UpdateStatus(QStringLiteral("Connecting..."));
    SetEncoding(QStringLiteral("UTF-8"));
    SetSecure(secure);
    Login(host, port, user, password);
}

void FTPSync::DisconnectFromServer()
{
    myState = State::Idle;
    FTPSocket::DisconnectFromServer();
}

// ---- the steps of a run ------------------------------------------------------

void FTPSync::onLoggedIn()
{
    if (myState != State::Connecting)
        return;
    Q_EMIT UpdateStatus(QStringLiteral("Logged In"));
    if (myState != State::Connecting)
        return;
    // The one remote folder of this run, whatever the session does later.
    const QString home = CurrentDirectory();
    QString folder = remotePath.isEmpty() ? home : FTPModule::RelativeToAbsolute(home, remotePath);
    if (!folder.startsWith(u'/'))
        folder.prepend(u'/');
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    myRemoteFolder = folder;
    myState = State::Listing;
    ListFiles(myRemoteFolder, false);
}

void FTPSync::onListReceived(const FTPListingPtr &, bool)
{
    if (myState != State::Listing)
        return;
    // The session is in the target folder now, where the probe puts its file.
    myState = State::Probing;
    myProbe = std::make_shared<FTPGMTOffset>();
    myProbe->GetGMTOffset(myRemoteFolder);
    Perform(myProbe);
}

void FTPSync::onQueueCompleted(const FTPQueuePtr &queue)
{
    if (myState == State::Probing && queue == myProbe)
        StartQueue();
    else if (myState == State::Syncing && queue == UQ)
        QueueFinished();
}

void FTPSync::StartQueue()
{
    myOffset = myProbe->TimeOffsetInHours();
    Q_EMIT UpdateStatus(QStringLiteral("Syncing files..."));
    if (myState != State::Probing)
        return;
    myExactOffset = myProbe->ExactOffsetSeconds();
    // A clock off by more than a zone explains is still read to the
    // second; the run's summary says so once.
    if (const std::optional<qint64> error = myProbe->ClockErrorSeconds())
        myClockNote = FTPGMTOffset::ClockErrorText(*error);
    UQ = std::make_shared<UploadQueue>();
    UQ->SetTimeOffsetInSeconds(static_cast<double>(myProbe->ListingOffsetSeconds()));
    UQ->SetExactTimeOffset(myExactOffset);
    UQ->SetPublishAllFiles(doPublishAllFiles);
    UQ->SetListHidden(myProbe->ListsHiddenEntries());
    myState = State::Syncing;
    UQ->UploadItems(myRemoteFolder, LocalFolder, this);
    if (UQ->HasQueue())
        Perform(UQ);
    else
        QueueFinished();  // nothing to do (the site folder is gone): no operation, no event
}

void FTPSync::QueueFinished()
{
    const qsizetype failed = UQ->Failures().size();
    if (failed == 0) {
        Finish(true, QString(), false);
        return;
    }
    Finish(false,
           failed == 1 ? QStringLiteral("1 item could not be published:")
                       : QStringLiteral("%1 items could not be published:").arg(failed),
           false, true);
}

// ---- messages of the upload queue ---------------------------------------------

bool FTPSync::SendMessage(const QVariant &message, const QVariant &item, const QVariant &detail)
{
    const QString text = message.toString();
    if (text == u"PreventPublishFile") {
        const FTPListItemPtr entry = detail.value<FTPListItemPtr>();
        if (!entry)
            return false;
        const FolderItem file = item.value<FolderItem>();
        // A copy of another size is sent again, whatever the dates say.
        if (ServerSizeDiffers(file, *entry))
            return false;
        return myQuestion && myQuestion(file, *entry);
    }
    if (text == u"NeedsExactTime") {
        // Asked only where the listing leaves the answer open: a copy of
        // another size goes again anyway.
        const FTPListItemPtr entry = detail.value<FTPListItemPtr>();
        if (!entry || !myQuestion)
            return false;
        const FolderItem file = item.value<FolderItem>();
        return !PublishRule::ListingDecides(file, entry->LastModified(), entry->DatePrecision(), LocalFolder.path())
               && !ServerSizeDiffers(file, *entry);
    }
    if (text == u"Skipping file...")
        Q_EMIT UpdateProgress(detail.toLongLong());
    if (item.typeId() == QMetaType::QString)
        Q_EMIT UpdateStatus(text + u':' + item.toString());
    return false;
}

void FTPSync::onTransferProgress(qint64, qint64, qint64 step)
{
    // The upload queue's transfers count, not the clock probe's.
    if (myState == State::Syncing)
        Q_EMIT UpdateProgress(step);
}

// ---- ends ------------------------------------------------------------------------

void FTPSync::onLoginFailed(const FTPResponsePtr &reply)
{
    if (myState != State::Connecting)
        return;
    // The owner hears of the refusal itself first (the connection's own
    // signal, still being delivered), then of the end of the run.
    const quint64 run = myRun;
    const QString status = QStringLiteral("Login Failed: ") + ServerWords(reply);
    QMetaObject::invokeMethod(
        this,
        [this, run, status]() {
            if (myRun == run && myState == State::Connecting)
                Finish(false, status, false);
        },
        Qt::QueuedConnection);
}

void FTPSync::onProtocolError(const FTPResponsePtr &reply)
{
    // Reached by the target folder's listing, or by a reply that ended the
    // session while the probe or the queue ran.
    if (myState == State::Idle || myState == State::Connecting)
        return;
    Finish(false, QStringLiteral("Protocol Error: ") + ServerWords(reply), !IsConnected());
}

void FTPSync::onTimedOut(const FTPCommandPtr &, const FTPResponsePtr &reply)
{
    if (myState == State::Idle) {
        Q_EMIT Disconnected();
        return;
    }
    // Says what the server left unanswered: the fault is the server's (or
    // the way to it), not something the user did.
    QString status = TimeOutText() + u' ' + mLocalization::kFTPTimedOut();
    if (reply && !reply->Message().isEmpty())
        status += QStringLiteral(" The server's last reply was: ") + ServerWords(reply);
    Finish(false, status, true);
}

void FTPSync::onTCPError(int code)
{
    if (myState == State::Idle) {
        Q_EMIT Disconnected();
        return;
    }
    Finish(false, QStringLiteral("TCP Error: ") + mServer::ReturnSocketError(code), true);
}

void FTPSync::Finish(bool succeeded, const QString &status, bool disconnected, bool statusCountsFailures)
{
    if (UQ) {
        myFailures = UQ->Failures();
        myWarnings = UQ->Warnings();
    }
    myState = State::Idle;
    if (!status.isEmpty())
        Q_EMIT UpdateStatus(status);
    if (disconnected)
        Q_EMIT Disconnected();

    QString summary = status;
    if (!myFailures.isEmpty()) {
        if (!statusCountsFailures)
            summary += QStringLiteral("\n\nBefore that, these items could not be published:");
        summary += u'\n' + PublishPrompts::ItemLines(myFailures);
    }
    if (!myWarnings.isEmpty()) {
        if (!summary.isEmpty())
            summary += QStringLiteral("\n\n");
        summary += QStringLiteral("Left out of the publication:");
        summary += u'\n' + PublishPrompts::ItemLines(myWarnings);
    }
    if (!myClockNote.isEmpty()) {
        if (!summary.isEmpty())
            summary += QStringLiteral("\n\n");
        summary += myClockNote;
    }
    Q_EMIT Done(succeeded, summary);
}
