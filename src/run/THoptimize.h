#pragma once

// The optimisation run's worker thread. It takes a snapshot of the listed rows
// and the settings, processes the rows on a pool of workers, and commits the
// results in list order: the per-row records, the byte sums, the tallies and
// the list of written files. The main thread learns everything through queued
// signals and may read the progress fields at any time. The workers take the
// rows largest first, so that one long file does not leave the others idle at
// the end; results are still committed, and signalled, in list order.
//
// Stop lets the rows already started finish and starts no more. An unexpected
// exception ends the run the same way, with its trail sent to the main thread.
// Every run ends with runFinished, also one without files.
//
// Besides the listed rows the run copies each listed folder's ".htaccess"
// (the site's server rules, which publishing needs) and ".well-known" folder
// (public by definition) into the mirror; no other hidden item is copied.

#include "core/FolderItem.h"
#include "run/RunTypes.h"
#include "run/cReportGenerator.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

// The state of one run as the main window keeps it after the run.
struct RunSummary
{
    FolderItem OriginalFolder;
    FolderItem FinalFolder;
    qint64 TotalSize = 0;        // bytes saved (signed: files that grew subtract)
    qint64 FullSize = 0;         // bytes of all source files processed
    qint64 FilesOptimized = 0;
    std::vector<FolderItem> modifiedFiles;  // output files written, in list order
    std::shared_ptr<cReportGenerator> Reporter;
    int filesProcessed = 0;      // file rows committed
    bool stopped = false;        // Stop was pressed before every row was started
    bool failed = false;         // an unexpected exception ended the run
    QString failureTrail;
};

Q_DECLARE_METATYPE(RunSummary)

struct RunJob
{
    FolderItem OriginalFolder;       // the site folder
    FolderItem FinalFolder;          // the output folder (RunControl::DoOptimize)
    std::vector<RunRow> rows;        // the listed rows, in list order
    RunSettings settings;
    int workers = 0;                 // 0: one per processor core
    // The main window's stop flag; the thread's own when null. Read and
    // written only while the run goes on: it must outlive the run, not the
    // thread object.
    std::atomic<bool> *StopThread = nullptr;
};

class THoptimize : public QThread
{
    Q_OBJECT
public:
    explicit THoptimize(QObject *parent = nullptr);
    ~THoptimize() override;

    // Starts a run; false when one is still running.
    bool Start(RunJob job);
    // Asks the run to stop: rows already started finish, no more are started.
    void RequestStop();

    // Progress, readable from any thread while the run goes on.
    std::atomic<int> Progress{0};      // file rows committed
    std::atomic<bool> Finished{true};  // false while a run goes on
    std::atomic<qint64> TotalSaved{0};
    QString CurrentFileName() const;

    // While keep is set, memory freed by the process stays with it for
    // reuse, as runs want it; clearing it hands the free memory back. It
    // changes the allocator of the whole process for good: the program sets
    // it once, at its start, and a run never changes it.
    static void KeepFreedMemory(bool keep);
    // Hands the memory freed but kept back to the system (a run does at its
    // end); changes no setting.
    static void ReturnFreedMemory();

    // The order in which the rows are handed to the workers: folders in list
    // order, then files from the largest to the smallest (list order among
    // equals).
    static std::vector<int> WorkOrder(const std::vector<RunRow> &rows);

    // The summary of the last run; complete once runFinished was sent.
    const RunSummary &Summary() const { return m_summary; }

Q_SIGNALS:
    // One per committed row, in list order (folder rows and passed-over items
    // included). The window writes it into the row.
    void rowDone(const FileRecord &record);
    // After each committed file row.
    void progressChanged(int progress, const QString &currentFileName, qint64 totalSaved);
    // An unexpected exception ended the run; trail is its breadcrumb text.
    void runFailed(const QString &trail);
    // Always the last signal of a run.
    void runFinished(const RunSummary &summary);

protected:
    void run() override;

private:
    void commit(const FileRecord &record);

    RunJob m_job;
    std::atomic<bool> m_ownStop{false};
    // The flag the run reads: the job's while a run goes on, the own one
    // before and after. Changed under m_stopLock.
    std::atomic<bool> *m_stop = &m_ownStop;
    QMutex m_stopLock;
    RunSummary m_summary;
    mutable QMutex m_nameLock;
    QString m_currentFileName;
};
