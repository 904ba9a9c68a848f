/*
 * Unpacks an opened update archive into an empty folder on a worker thread and reports the outcome
 * to a messenger. Decompress, on the GUI thread, takes the archive, creates the progress window
 * and starts run. decompressTask first vets every entry in checkArchive, then writes files,
 * folders and links in that order, sending progress to the window by queued signal. When the
 * thread finishes, onRunEnded hands the error text to the window and asks it to close; its Closed
 * signal calls sendReport, which tells the owner "Uncompressed" or "Error" and deletes this object
 * later.
 */
#include "update/ZipThread.h"

#include "update/UpdatePrompts.h"
#include "update/ZipProgressWin.h"
#include "update/ZipSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A link's target is a path, never more.
constexpr qint64 kMaxLinkTargetBytes = 4096;

// Metadata folders that Mac archivers add beside the real content.
const QString kMacMetadataFolder = QStringLiteral("__MACOSX");

// Must run straight after the failing system call, before anything else can change errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

ZipThread::ZipThread(QObject *parent) : QThread(parent)
{
}

// Setting m_cancel makes the sink inside extractFile stop at its next piece; wait then blocks
// until run has returned.
ZipThread::~ZipThread()
{
    // Normally the run is long over; should the owner go first, the worker is
    // stopped at its next piece.
    m_cancel = true;
    wait();
}

void ZipThread::Decompress(std::unique_ptr<ZipArchive> archive, const FolderItem &destination, messenger *owner)
{
    isError = false;
    zar = std::move(archive);
    dest = destination;
    m = owner;
    // Records whether the owner is a QObject, so sendReport can later check whether it was
    // deleted; owners that are not QObjects cannot be checked.
    mObject = dynamic_cast<QObject *>(owner);
    mOwnerIsObject = mObject != nullptr;

    theProgWin = new ZipProgressWin;
    // The window deletes itself once it is closed.
    theProgWin->setAttribute(Qt::WA_DeleteOnClose);
    // Queued, so Update runs on the GUI thread although Progress is emitted by the worker.
    connect(this, &ZipThread::Progress, theProgWin.data(), &ZipProgressWin::Update, Qt::QueuedConnection);
    connect(theProgWin.data(), &ZipProgressWin::CancelRequested, this, [this] { m_cancel = true; });
    connect(theProgWin.data(), &ZipProgressWin::Closed, this, &ZipThread::sendReport);
    // Queued, so onRunEnded runs in the GUI event loop after run has returned, when the worker's
    // results are complete.
    connect(this, &QThread::finished, this, &ZipThread::onRunEnded, Qt::QueuedConnection);
    theProgWin->Setup();
    start();
}

void ZipThread::run()
{
    // A false result or any exception sets isError; only a std::exception brings its own text.
    try {
        if (!decompressTask())
            isError = true;
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        isError = true;
    }
    // The archive is closed and freed on the worker whatever happened, so the file is not kept
    // open after the run.
    if (zar) {
        zar->Close();
        zar.reset();
    }
}

void ZipThread::showError(const QString &text)
{
    isError = true;
    m_errorText = text;
}

bool ZipThread::failEntry(const ZipEntry &entry, const QString &reason)
{
    showError(QStringLiteral("Extraction of \"%1\" failed: %2").arg(entry.RawPath, reason));
    return false;
}

void ZipThread::onRunEnded()
{
    // The worker has ended; its results may be read here.
    if (!theProgWin) {
        sendReport();
        return;
    }
    theProgWin->errorMsg = m_errorText;
    theProgWin->Finish();
}

void ZipThread::sendReport()
{
    // m is cleared first, so the owner hears at most once.
    if (!m)
        return;
    messenger *owner = m;
    m = nullptr;
    // Asked of what was known at the start: a deleted owner is never touched.
    const bool ownerGone = mOwnerIsObject && mObject.isNull();
    // Deletion waits for the event loop, so the members below are still usable.
    deleteLater();
    if (ownerGone)
        return;
    // E.g. a destination of /tmp/u and a top folder "App" report /tmp/u/App; an error reports the
    // destination itself.
    const FolderItem item = (isError || rootfileName.isEmpty()) ? dest : dest.child(rootfileName);
    owner->SendMessage(isError ? QStringLiteral("Error") : QStringLiteral("Uncompressed"), QVariant::fromValue(item));
}

bool ZipThread::decompressTask()
{
    std::vector<Item> items;
    if (!checkArchive(items))
        return false;

    // Only files count, and by compressed size, matching how ZipProgress measures each file.
    qint64 total = 0;
    for (const Item &item : items)
        if (item.entry.kind == ZipEntry::Kind::File)
            total += item.entry.CompressedSize;
    mTotalBytes = total;
    mTotalFinished = 0;

    for (const Item &item : items) {
        // Continue skips the entry; Stop ends the whole extraction.
        if (item.entry.kind == ZipEntry::Kind::Other) {
            if (askStop(kUnsupportedEntry,
                        QStringLiteral("\"%1\" is neither a file, a folder nor a link and cannot be unpacked.")
                            .arg(item.entry.RawPath))) {
                return failEntry(item.entry, QStringLiteral("the extraction was stopped."));
            }
            continue;
        }
        if (item.entry.kind == ZipEntry::Kind::File && !extractFile(item))
            return false;
    }
    // Folders holding no files are made here, and each stored folder gets its permissions; walking
    // backwards reaches deeper entries first when parents are listed before children.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->entry.kind == ZipEntry::Kind::Folder)
            makeFolder(*it);
    // Links come last, once every file is written, so no file of this archive is written through
    // one of them.
    for (const Item &item : items)
        if (item.entry.kind == ZipEntry::Kind::Link && !makeLink(item))
            return false;

    if (m_cancel) {
        // A cancel that came after the last piece was read still counts.
        showError(QStringLiteral("The extraction was cancelled."));
        return false;
    }
    // checkArchive guarantees at least one item, each with parts sharing one first component.
    rootfileName = items.front().parts.front();
    if (!zar->Close())
        showError(zar->ErrorMessage());
    return !isError;
}

bool ZipThread::checkArchive(std::vector<Item> &items)
{
    const auto refuse = [this](const QString &why) {
        showError(QStringLiteral("The update archive was refused: %1").arg(why));
        return false;
    };
    if (!zar || !zar->IsOpen())
        return refuse(QStringLiteral("it is not open."));
    const QFileInfo destInfo(dest.path());
    // The destination must be an existing, empty, real folder; hidden and system entries count as
    // content.
    if (dest.isNull() || !destInfo.isDir() || destInfo.isSymLink()
        || !QDir(dest.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        return refuse(QStringLiteral("the folder to unpack it into is not a fresh, empty folder."));

    const qint64 count = zar->EntryCount();
    if (count > m_limits.maxEntries)
        return refuse(QStringLiteral("it holds %1 entries, more than %2.").arg(count).arg(m_limits.maxEntries));

    const qint64 packed = zar->FileSize();
    // E.g. with maxExpansion 20, a 10 MB archive may declare 200 MB in all, unless minAllowance is
    // larger.
    const qint64 allowed = std::max(m_limits.minAllowance, packed * m_limits.maxExpansion);
    QString top;
    qint64 declared = 0;
    QHash<QString, QString> links;
    QHash<QString, ZipEntry::Kind> seen;
    items.reserve(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        Item item;
        if (!zar->Entry(i, item.entry))
            return refuse(zar->ErrorMessage());
        const ZipEntry &entry = item.entry;
        const QString why = ZipSafety::RefuseName(entry.RawPath);
        if (!why.isEmpty())
            return refuse(QStringLiteral("the entry \"%1\" cannot be unpacked safely: %2.").arg(entry.RawPath, why));
        item.parts = ZipSafety::Parts(entry.RawPath);
        // Names here were already checked, but these entries are neither counted, checked for
        // duplicates nor unpacked.
        if (item.parts.front() == kMacMetadataFolder)
            continue;
        declared += entry.Size;
        // Declared sizes are summed before anything is written; extractFile then refuses any entry
        // that holds more than it declared.
        if (declared > m_limits.maxTotalBytes)
            return refuse(QStringLiteral("it would unpack to more than %1 bytes.").arg(m_limits.maxTotalBytes));
        if (declared > allowed)
            return refuse(QStringLiteral("it would unpack to more than %1 times its own size (%2 bytes); a program "
                                         "does not pack that tightly, so it may be built to fill the disk.")
                              .arg(m_limits.maxExpansion)
                              .arg(packed));
        if (top.isEmpty())
            top = item.parts.front();
        else if (item.parts.front() != top)
            return refuse(QStringLiteral("it holds more than one item at its top (\"%1\" and \"%2\"), not one application "
                                         "folder.")
                              .arg(top, item.parts.front()));
        // E.g. "App/" is accepted, while "readme.txt" at the top is refused.
        if (item.parts.size() == 1 && entry.kind != ZipEntry::Kind::Folder)
            return refuse(QStringLiteral("its top item \"%1\" is not a folder.").arg(top));
        const QString path = item.parts.join(u'/');
        const auto earlier = seen.constFind(path);
        // Only a folder may repeat, and only as a folder; e.g. "App/" and "App/./" both give the
        // path "App".
        if (earlier != seen.constEnd() && (*earlier != ZipEntry::Kind::Folder || entry.kind != ZipEntry::Kind::Folder))
            return refuse(QStringLiteral("it holds \"%1\" twice.").arg(path));
        seen.insert(path, entry.kind);
        if (entry.kind == ZipEntry::Kind::Link) {
            if (entry.Size > kMaxLinkTargetBytes)
                return refuse(QStringLiteral("the link \"%1\" is too long.").arg(entry.RawPath));
            QByteArray target;
            if (!zar->Read(i, [&target](const char *data, qint64 length) {
                    target.append(data, length);
                    // Stops reading as soon as the target passes 4096 bytes, whatever the declared
                    // size.
                    return target.size() <= kMaxLinkTargetBytes;
                }))
                return refuse(QStringLiteral("the link \"%1\" cannot be read: %2").arg(entry.RawPath, zar->ErrorMessage()));
            item.linkTarget = QString::fromUtf8(target);
            links.insert(path, item.linkTarget);
        }
        items.push_back(std::move(item));
    }
    if (items.empty())
        return refuse(QStringLiteral("it holds nothing to install."));

    // No entry may lie below a link, since writing it would go through the link; e.g. link App/lib
    // with file App/lib/x is refused.
    for (const Item &item : items) {
        for (qsizetype depth = 1; depth < item.parts.size(); ++depth) {
            const QString above = item.parts.mid(0, depth).join(u'/');
            if (links.contains(above))
                return refuse(QStringLiteral("the entry \"%1\" lies below the link \"%2\".").arg(item.entry.RawPath, above));
        }
        if (item.entry.kind == ZipEntry::Kind::Link && !ZipSafety::LinkStaysInside(item.parts, item.linkTarget, links))
            return refuse(QStringLiteral("the link \"%1\" points outside the application folder (to \"%2\").")
                              .arg(item.entry.RawPath, item.linkTarget));
    }
    return true;
}

namespace {

// Makes the folders of parts below root that are missing, with 0755 whatever
// the process' umask; an existing non-folder on the way is an error.
bool makeFolders(const QString &root, const QStringList &parts, QString *error)
{
    // lstat does not follow links, so a link in the way counts as a non-folder; chmod follows
    // mkdir because mkdir's mode is reduced by the umask.
    QString path = root;
    for (const QString &part : parts) {
        path += u'/' + part;
        const QByteArray native = QFile::encodeName(path);
        struct stat st;
        if (::lstat(native.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            *error = QStringLiteral("\"%1\" is in the way of a folder").arg(part);
            return false;
        }
        if (::mkdir(native.constData(), 0755) != 0 || ::chmod(native.constData(), 0755) != 0) {
            *error = systemError();
            return false;
        }
    }
    return true;
}

}  // namespace

bool ZipThread::extractFile(const Item &item)
{
    const ZipEntry &entry = item.entry;
    QString error;
    if (!makeFolders(dest.path(), item.parts.mid(0, item.parts.size() - 1), &error))
        return failEntry(entry, error);

    QFile out(placeOf(item));
    // NewOnly: an existing item (or link) at the place is never written through.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failEntry(entry, out.errorString());

    // This file's progress is counted in its compressed bytes.
    const qint64 total = entry.CompressedSize;
    ZipProgress(entry, total, 0);
    qint64 written = 0;
    QString reason;
    const bool read = zar->Read(entry.index, [&](const char *data, qint64 length) {
        if (m_cancel) {
            reason = QStringLiteral("the extraction was cancelled.");
            return false;
        }
        // Keeps the written bytes within the declared size that checkArchive summed against its
        // limits.
        if (written + length > entry.Size) {
            reason = QStringLiteral("the entry holds more data than the archive states.");
            return false;
        }
        if (out.write(data, length) != length) {
            reason = out.errorString();
            return false;
        }
        written += length;
        // Progress counts the entry's compressed bytes, in proportion; its
        // last report comes once the file is complete.
        if (total > 0 && entry.Size > 0)
            ZipProgress(entry, total, std::min(total - 1, total * written / entry.Size));
        return true;
    });
    // Short data fails too; a failed read without a reason from the sink takes the archive's
    // error.
    if (read && written != entry.Size)
        reason = QStringLiteral("the entry holds less data than the archive states.");
    else if (!read && reason.isEmpty())
        reason = zar->ErrorMessage();
    // Flushed before fchmod so write errors surface; an empty errorString means the fchmod failed,
    // and strerror explains it.
    if (reason.isEmpty() && (!out.flush() || ::fchmod(out.handle(), ZipSafety::FileMode(entry)) != 0))
        reason = out.errorString().isEmpty() ? systemError() : out.errorString();
    if (reason.isEmpty() && entry.modified.isValid())
        out.setFileTime(entry.modified, QFileDevice::FileModificationTime);
    out.close();
    if (reason.isEmpty() && out.error() != QFileDevice::NoError)
        reason = out.errorString();
    // A partly written file is removed, so no incomplete file stays behind.
    if (!reason.isEmpty()) {
        out.remove();
        return failEntry(entry, reason);
    }
    ZipProgress(entry, total, total);
    return true;
}

bool ZipThread::makeFolder(const Item &item)
{
    QString error;
    if (!makeFolders(dest.path(), item.parts, &error))
        return failEntry(item.entry, error);
    if (::chmod(QFile::encodeName(placeOf(item)).constData(), ZipSafety::FolderMode(item.entry)) != 0)
        return failEntry(item.entry, systemError());
    return true;
}

bool ZipThread::makeLink(const Item &item)
{
    QString error;
    if (!makeFolders(dest.path(), item.parts.mid(0, item.parts.size() - 1), &error))
        return failEntry(item.entry, error);
    // symlink refuses when anything already exists at the place.
    if (::symlink(QFile::encodeName(item.linkTarget).constData(), QFile::encodeName(placeOf(item)).constData()) != 0)
        return failEntry(item.entry, systemError());
    return true;
}

QString ZipThread::placeOf(const Item &item) const
{
    return dest.path() + u'/' + item.parts.join(u'/');
}

// Runs the question on the GUI thread and blocks the worker until it is answered; stop stays true
// if the call cannot be made.
bool ZipThread::askStop(int code, const QString &text)
{
    bool stop = true;
    // Asked on the GUI thread; the worker waits for the answer.
    QMetaObject::invokeMethod(
        this,
        [this, code, text] {
            UpdatePrompts::Question question;
            question.message = QStringLiteral("An error (%1) occured").arg(code);
            question.explanation = text;
            question.actionCaption = QStringLiteral("Continue");
            question.cancelCaption = QStringLiteral("Stop");
            question.stopIcon = true;
            // The window is the question's parent; choosing "Stop" answers Cancel, which means
            // stop.
            return UpdatePrompts::Ask(theProgWin, question) == UpdatePrompts::Cancel;
        },
        Qt::BlockingQueuedConnection, &stop);
    return stop;
}

void ZipThread::ZipProgress(const ZipEntry &entry, qint64 total, qint64 done)
{
    // At most one report per 10 ms reaches the window; the running total of
    // finished entries stays exact regardless.
    if (!m_lastProgress.isValid() || m_lastProgress.nsecsElapsed() > 10'000'000) {
        m_lastProgress.start();
        Q_EMIT Progress(entry.RawPath, mTotalBytes, mTotalFinished + done);
    }
    // Intermediate reports stay below total, so each file is added to the running total once, at
    // its final report.
    if (total == done)
        mTotalFinished += total;
}
