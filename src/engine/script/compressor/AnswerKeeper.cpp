/*
 * Keeps the compressor's answers in a size-capped in-memory hash guarded by m_memoryMutex, and
 * hands lasting ones to a single writer thread that stores them through the disk cache current at
 * the time. keep fills memory at once and queues a Job that holds its own shared_ptr to that
 * cache, so a later reset swapping m_disk does not take the cache away from a queued or running
 * write. find looks in memory first, then on disk, and copies a disk hit into memory. reset, clear
 * and the destructor first wait on m_idle until the queue is empty and nothing is being written;
 * the writer thread is started by the first queued job.
 */
#include "engine/script/compressor/AnswerKeeper.h"

#include <QCryptographicHash>

namespace {

// Above this many bytes in memory the session's answers start again, so a
// huge site cannot make them grow without end.
constexpr qsizetype kMemoryLimitBytes = 64 * 1024 * 1024;

}  // namespace

AnswerKeeper::AnswerKeeper() : m_disk(std::make_shared<CompressedScriptCache>()) {}

AnswerKeeper::~AnswerKeeper()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Stopping is set only after the queue is idle, and writeLoop returns only on an empty
        // queue, so no answer handed over is dropped at destruction.
        m_idle.wait(lock, [&] { return m_jobs.empty() && !m_writing; });
        m_stopping = true;
    }
    m_work.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AnswerKeeper::reset(const QString &folder, qint64 limitBytes)
{
    drain();
    auto fresh = std::make_shared<CompressedScriptCache>(folder, limitBytes);
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    m_memory.clear();
    m_memoryBytes = 0;
    m_disk = std::move(fresh);
}

QByteArray AnswerKeeper::keyFor(const QByteArray &identity, const QByteArray &script)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(identity);
    hash.addData(script);
    return hash.result();
}

std::shared_ptr<CompressedScriptCache> AnswerKeeper::disk() const
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    return m_disk;
}

std::optional<JavaScriptCompressor::Result> AnswerKeeper::find(const QByteArray &key, bool *fromDisk)
{
    if (fromDisk)
        *fromDisk = false;
    {
        std::lock_guard<std::mutex> lock(m_memoryMutex);
        const auto it = m_memory.constFind(key);
        if (it != m_memory.constEnd())
            return it.value();
    }
    const std::shared_ptr<CompressedScriptCache> onDisk = disk();
    if (!onDisk->enabled())
        return std::nullopt;
    const std::optional<CompressedScriptCache::Entry> kept = onDisk->find(key);
    if (!kept)
        return std::nullopt;
    JavaScriptCompressor::Result result;
    switch (kept->kind) {
    case CompressedScriptCache::Kind::Compressed:
        result.outcome = JavaScriptCompressor::Outcome::Compressed;
        result.text = QString::fromUtf8(kept->text);
        break;
    case CompressedScriptCache::Kind::NotSmaller:
        result.outcome = JavaScriptCompressor::Outcome::NotSmaller;
        break;
    case CompressedScriptCache::Kind::Rejected:
        result.outcome = JavaScriptCompressor::Outcome::Failed;
        break;
    }
    if (fromDisk)
        *fromDisk = true;
    // Not lasting, so a disk hit is never written back; the empty output is fine since the text
    // already sits in result.
    keep(key, result, false, QByteArray());
    return result;
}

void AnswerKeeper::keep(const QByteArray &key, const JavaScriptCompressor::Result &result, bool lasting,
                        const QByteArray &output)
{
    std::shared_ptr<CompressedScriptCache> onDisk;
    {
        std::lock_guard<std::mutex> lock(m_memoryMutex);
        // UTF-16 text at two bytes a character plus 64 for the entry: a 1000-character text costs
        // 2064. When the next entry would pass 64 MiB the whole hash is dropped, not single
        // entries.
        const qsizetype cost = result.text.size() * 2 + 64;
        if (m_memoryBytes + cost > kMemoryLimitBytes) {
            m_memory.clear();
            m_memoryBytes = 0;
        }
        m_memory.insert(key, result);
        m_memoryBytes += cost;
        // m_disk is read under m_memoryMutex because reset swaps it under the same lock.
        if (lasting && m_disk->enabled())
            onDisk = m_disk;
    }
    if (!onDisk)
        return;
    CompressedScriptCache::Entry entry;
    switch (result.outcome) {
    case JavaScriptCompressor::Outcome::Compressed:
        entry.kind = CompressedScriptCache::Kind::Compressed;
        entry.text = output;
        break;
    case JavaScriptCompressor::Outcome::NotSmaller:
        entry.kind = CompressedScriptCache::Kind::NotSmaller;
        break;
    case JavaScriptCompressor::Outcome::Failed:
        entry.kind = CompressedScriptCache::Kind::Rejected;
        break;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(Job{std::move(onDisk), key, std::move(entry)});
        // The thread is started under m_mutex, so two concurrent keeps cannot both start one.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { writeLoop(); });
    }
    m_work.notify_one();
}

void AnswerKeeper::keepCheck(const QByteArray &key, JavaScriptCompressor::Check check, const QString &usable)
{
    std::lock_guard<std::mutex> lock(m_memoryMutex);
    const auto it = m_memory.find(key);
    if (it == m_memory.end())
        return;
    JavaScriptCompressor::Result &kept = it.value();
    kept.check = check;
    if (check != JavaScriptCompressor::Check::Usable)
        return;
    // The output itself usually is the text to use: then nothing more is held.
    if (!usable.isSharedWith(kept.text))
        m_memoryBytes += usable.size() * 2;
    kept.usable = usable;
}

void AnswerKeeper::clear()
{
    drain();
    // drain first, so answers already queued are written before the folder is emptied rather than
    // after it.
    const std::shared_ptr<CompressedScriptCache> onDisk = disk();
    {
        std::lock_guard<std::mutex> lock(m_memoryMutex);
        m_memory.clear();
        m_memoryBytes = 0;
    }
    onDisk->clear();
}

void AnswerKeeper::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [&] { return m_jobs.empty() && !m_writing; });
}

void AnswerKeeper::writeLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return !m_jobs.empty() || m_stopping; });
        // Woken with an empty queue only when stopping.
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before unlocking, so drain does not take the empty queue for idle while this last
        // job is still being written.
        m_writing = true;
        lock.unlock();
        job.disk->store(job.key, job.entry);
        // The reference is dropped before relocking, so a cache already replaced by reset is
        // released without holding m_mutex.
        job.disk.reset();
        lock.lock();
        m_writing = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
}
