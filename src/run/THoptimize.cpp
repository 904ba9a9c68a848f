#include "run/THoptimize.h"

#include "core/RuntimeExceptionPlus.h"
#include "platform/LargeBlocks.h"
#include "run/FileProcessor.h"
#include "run/RunControl.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>

#include <sys/stat.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString describeException(const std::exception &e)
{
    return QString::fromUtf8(e.what()) + RuntimeExceptionPlus::stackTrace(e);
}

QString loopText(int i, int n, const RunJob &job)
{
    const QString f = (i >= 0 && i < n) ? QStringLiteral("f = ") + FolderItem(job.rows[size_t(i)].sourcePath).name()
                                        : QStringLiteral("f is nil");
    return QStringLiteral("WNDMain.OptimizeThread.Run\ni value =%1\nn value %2\n%3\n").arg(i).arg(n - 1).arg(f);
}

}  // namespace

void THoptimize::KeepFreedMemory(bool keep)
{
#ifdef __GLIBC__
    // Pages, scripts and pictures are read, copied and written in blocks of
    // megabytes. By default each block is mapped fresh from the system and
    // unmapped when freed, and touching fresh memory costs more than the
    // work done in it: freed blocks stay for the next file. What a run holds
    // still follows the files in hand, never the size of the site, and a run
    // hands what it freed back when it ends (ReturnFreedMemory).
    //
    // The trim threshold keeps the main heap; a worker's heaps obey the top
    // pad instead: a heap left wholly free is unmapped unless the pad covers
    // it, so without it every decoded picture was fetched afresh.
    //
    // Blocks from the mapping size up are mapped on their own and handed
    // back when freed; the engine makes its page-sized texts that large.
    //
    // Any of these settings ends the allocator's own adjustment of its
    // thresholds for good, which no later setting brings back: this is a
    // choice for the whole life of the process, made once at its start.
    const int kDefaultPad = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, keep ? int(platform::LargeBlocks::kMappedBytes) : 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, keep ? 256 * 1024 * 1024 : 128 * 1024);
    mallopt(M_TOP_PAD, keep ? int(platform::LargeBlocks::kMappedBytes) : kDefaultPad);
    if (!keep)
        malloc_trim(0);
#else
    Q_UNUSED(keep);
#endif
}

void THoptimize::ReturnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

std::vector<int> THoptimize::WorkOrder(const std::vector<RunRow> &rows)
{
    // Largest first: the file that takes longest starts at once instead of
    // holding up the end of the run while the other workers stand idle.
    // Folders (cheap, and the places files go) come before every file.
    std::vector<std::pair<qint64, int>> keyed;
    keyed.reserve(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        qint64 size = std::numeric_limits<qint64>::max();
        if (!rows[r].isFolder && rows[r].nameError.isEmpty()) {
            struct stat st {};
            size = ::stat(QFile::encodeName(rows[r].sourcePath).constData(), &st) == 0 ? qint64(st.st_size) : 0;
        }
        keyed.emplace_back(size, int(r));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<int> order;
    order.reserve(keyed.size());
    for (const auto &k : keyed)
        order.push_back(k.second);
    return order;
}

THoptimize::THoptimize(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<FileRecord>();
    qRegisterMetaType<RunSummary>();
}

THoptimize::~THoptimize()
{
    RequestStop();
    wait();
}

bool THoptimize::Start(RunJob job)
{
    if (isRunning())
        return false;
    m_job = std::move(job);
    {
        QMutexLocker lock(&m_stopLock);
        m_stop = m_job.StopThread ? m_job.StopThread : &m_ownStop;
    }
    m_ownStop = false;
    Progress = 0;
    TotalSaved = 0;
    Finished = false;
    {
        QMutexLocker lock(&m_nameLock);
        m_currentFileName.clear();
    }
    m_summary = RunSummary();
    start();
    return true;
}

void THoptimize::RequestStop()
{
    QMutexLocker lock(&m_stopLock);
    m_stop->store(true);
}

QString THoptimize::CurrentFileName() const
{
    QMutexLocker lock(&m_nameLock);
    return m_currentFileName;
}

void THoptimize::commit(const FileRecord &record)
{
    Q_EMIT rowDone(record);
    if (record.unlisted) {
        if (record.written)
            m_summary.modifiedFiles.emplace_back(record.outputPath);
        return;
    }
    if (record.isFolder || record.outcome == RowOutcome::NotFound)
        return;
    m_summary.FullSize += record.sourceSize;
    if (record.savingCounted)
        m_summary.TotalSize += record.saving;
    if (record.tallied && !record.outputPath.isEmpty())
        m_summary.Reporter->AddFile(FolderItem(record.outputPath), cReportGenerator::TallyKind(record.kind),
                                    static_cast<uint64_t>(record.sourceSize), record.outputSize);
    if (record.countedOptimized) {
        ++m_summary.FilesOptimized;
        m_summary.modifiedFiles.emplace_back(record.outputPath);
    } else if (record.written) {
        m_summary.modifiedFiles.emplace_back(record.outputPath);
    }
    ++m_summary.filesProcessed;
    {
        QMutexLocker lock(&m_nameLock);
        m_currentFileName = record.displayName;
    }
    TotalSaved = m_summary.TotalSize;
    const int progress = ++Progress;
    Q_EMIT progressChanged(progress, record.displayName, m_summary.TotalSize);
}

void THoptimize::run()
{
    m_summary.OriginalFolder = m_job.OriginalFolder;
    m_summary.FinalFolder = m_job.FinalFolder;
    m_summary.Reporter = std::make_shared<cReportGenerator>();
    RunControl::AddServerRules(m_job.OriginalFolder, m_job.rows);

    const int n = static_cast<int>(m_job.rows.size());
    std::vector<std::optional<FileRecord>> results(size_t(std::max(n, 0)));
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<int> nextRow{0};  // index into order
    std::atomic<bool> abandon{false};
    int alive = 0;
    std::vector<std::unique_ptr<QThread>> pool;
    int i = -1;
    bool allCommitted = false;
    std::optional<FileProcessor> processor;  // outlives the workers that use it
    const std::vector<int> order = WorkOrder(m_job.rows);

    try {
        processor.emplace(m_job.OriginalFolder, m_job.FinalFolder, m_job.settings);
        auto work = [&] {
            for (;;) {
                // Stop lets the rows already started finish and starts no more.
                if (m_stop->load() || abandon.load())
                    break;
                const int next = nextRow.fetch_add(1);
                if (next >= n)
                    break;
                const int row = order[size_t(next)];
                FileRecord record;
                try {
                    record = processor->doOptimizeFile(m_job.rows[size_t(row)], row);
                } catch (const std::exception &e) {
                    record.row = row;
                    record.sourcePath = m_job.rows[size_t(row)].sourcePath;
                    record.exceptionTrail = describeException(e);
                } catch (...) {
                    record.row = row;
                    record.sourcePath = m_job.rows[size_t(row)].sourcePath;
                    record.exceptionTrail = QStringLiteral("An unknown error");
                }
                // After an unexpected exception no further row is started.
                if (!record.exceptionTrail.isEmpty())
                    abandon = true;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    results[size_t(row)] = std::move(record);
                }
                ready.notify_all();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                --alive;
            }
            ready.notify_all();
        };

        const int workers = std::max(1, std::min(m_job.workers > 0 ? m_job.workers : QThread::idealThreadCount(),
                                                 std::max(n, 1)));
        alive = workers;
        for (int w = 0; w < workers; ++w) {
            pool.emplace_back(QThread::create(work));
            pool.back()->start();
        }

        // Results are committed in list order, whatever order they were
        // made in. A row that was never started (the run was stopped) gets
        // no result; the rows after it that were finished still count.
        bool skipped = false;
        for (i = 0; i < n; ++i) {
            FileRecord record;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ready.wait(lock, [&] { return results[size_t(i)].has_value() || alive == 0; });
                if (!results[size_t(i)]) {
                    skipped = true;
                    continue;
                }
                record = std::move(*results[size_t(i)]);
                results[size_t(i)].reset();
            }
            commit(record);
            if (!record.exceptionTrail.isEmpty() && !m_summary.failed) {
                abandon = true;
                m_summary.failed = true;
                m_summary.failureTrail = record.exceptionTrail + QLatin1Char('\n') + loopText(i, n, m_job);
                Q_EMIT runFailed(m_summary.failureTrail);
            }
        }
        allCommitted = !skipped;
    } catch (...) {
        // No row is started any more; the workers never wait, so they see
        // this before their next row.
        abandon = true;
        QString trail;
        try {
            RuntimeExceptionPlus::Cascade(loopText(i, n, m_job));
        } catch (const std::exception &e) {
            trail = describeException(e);
        } catch (...) {
            trail = QStringLiteral("An unknown error\n") + loopText(i, n, m_job);
        }
        if (!m_summary.failed) {
            m_summary.failed = true;
            m_summary.failureTrail = trail;
            Q_EMIT runFailed(trail);
        }
    }

    for (auto &thread : pool)
        thread->wait();
    processor.reset();
    ReturnFreedMemory();
    m_summary.stopped = !allCommitted && !m_summary.failed;
    {
        // The job's flag may be gone once the run has ended.
        QMutexLocker lock(&m_stopLock);
        m_stop = &m_ownStop;
    }
    Finished = true;
    Q_EMIT runFinished(m_summary);
}
