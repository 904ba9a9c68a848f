#pragma once

// Unpacks the downloaded update archive into a fresh, empty staging folder on
// a worker thread, shows its progress in a ZipProgressWin, and reports the
// end to its owner through messenger: "Uncompressed" with the unpacked
// top-level folder, or "Error" with the staging folder.
//
// Nothing of a hostile archive is written: before anything is unpacked every
// entry is checked, and the archive is refused when an entry name is absolute
// or holds "..", a backslash or a NUL; when a link would point outside the
// top-level folder or an entry lies below a link; when the entries do not
// share one top-level folder; or when the entries, or the bytes they state,
// exceed the limits, the bytes also in proportion to the archive's size.
// While unpacking, no file is written beyond the size its entry states.
// Files come first (in entry order), then folders (last entry first), then
// links, so that no file is ever written through a link. Stored permissions
// are masked (ZipSafety).
//
// The worker touches no widget: progress reaches the window through queued
// signals, and the Continue/Stop question about an entry that cannot be
// unpacked (a device, a pipe ...) is asked on the GUI thread while the worker
// waits for the answer. The report is sent on the GUI thread once the
// progress window has closed; the thread object then deletes itself.

#include "core/FolderItem.h"
#include "update/ZipArchive.h"
#include "update/messenger.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class ZipProgressWin;

class ZipThread : public QThread
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 maxEntries = 100000;
        qint64 maxTotalBytes = qint64(4) * 1024 * 1024 * 1024;
        // The unpacked bytes allowed per byte of the archive. Programs, their
        // libraries and resources deflate to a third or a quarter of their
        // size, text at most to about a tenth; twenty times is generous, and
        // keeps a bomb's gigabytes from ever being written.
        qint64 maxExpansion = 20;
        // What any archive may unpack to, however small it is.
        qint64 minAllowance = 1024 * 1024;
    };

    // Codes of the Continue/Stop question.
    static constexpr int kUnsupportedEntry = 1;

    explicit ZipThread(QObject *parent = nullptr);
    ~ZipThread() override;

    void SetLimits(const Limits &limits) { m_limits = limits; }

    // Starts unpacking archive (open for reading) into dest, which must be an
    // existing, empty folder, and returns at once. owner gets the report; when
    // owner is a QObject that is gone by then, nobody does.
    void Decompress(std::unique_ptr<ZipArchive> archive, const FolderItem &dest, messenger *owner);

    ZipProgressWin *ProgressWindow() const { return theProgWin; }

Q_SIGNALS:
    // Worker to window, queued: the entry being unpacked and the bytes done.
    void Progress(const QString &name, qint64 max, qint64 value);

protected:
    void run() override;

private:
    struct Item
    {
        ZipEntry entry;
        QStringList parts;
        QString linkTarget;
    };

    bool decompressTask();
    bool checkArchive(std::vector<Item> &items);
    bool extractFile(const Item &item);
    bool makeFolder(const Item &item);
    bool makeLink(const Item &item);
    bool askStop(int code, const QString &text);
    void ZipProgress(const ZipEntry &entry, qint64 total, qint64 done);
    void showError(const QString &text);
    // Keeps why the entry failed ("Extraction of ... failed: reason"); false.
    bool failEntry(const ZipEntry &entry, const QString &reason);
    // Where the item is unpacked to.
    QString placeOf(const Item &item) const;
    void onRunEnded();
    void sendReport();

    std::unique_ptr<ZipArchive> zar;
    FolderItem dest;
    messenger *m = nullptr;
    QPointer<QObject> mObject;  // m as a QObject, when it is one
    bool mOwnerIsObject = false;
    QPointer<ZipProgressWin> theProgWin;
    Limits m_limits;

    // Worker state; read on the GUI thread only after the run has ended.
    qint64 mTotalBytes = 0;
    qint64 mTotalFinished = 0;
    QString rootfileName;
    bool isError = false;
    QString m_errorText;
    QElapsedTimer m_lastProgress;

    std::atomic<bool> m_cancel{false};
};
