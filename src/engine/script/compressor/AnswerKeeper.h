#pragma once

// The compressor's answers, kept by script and compressor: in memory for the
// session and, when a folder is given, on disk for later sessions (the same
// script is often on every page, and a run over unchanged scripts then needs
// no Java at all).
//
// Answers go to disk on a thread of its own: every answer is a file created
// in one folder, and the run's workers would otherwise queue for that folder
// after each script. They are written in the order handed over; the same
// session finds them meanwhile in memory.
//
// Thread-safe.

#include "engine/script/compressor/CompressedScriptCache.h"
#include "engine/script/compressor/JavaScriptCompressor.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class AnswerKeeper
{
public:
    AnswerKeeper();
    ~AnswerKeeper();
    AnswerKeeper(const AnswerKeeper &) = delete;
    AnswerKeeper &operator=(const AnswerKeeper &) = delete;

    // Where answers are kept from now on (empty folder: in memory only);
    // forgets those in memory once the answers in hand are written.
    void reset(const QString &folder, qint64 limitBytes);

    // The key of a script compressed by the compressor of identity (another
    // compressor, another version of it or other options must not answer
    // from this entry).
    static QByteArray keyFor(const QByteArray &identity, const QByteArray &script);

    // The answer kept under key, from memory or else from disk; fromDisk
    // tells which.
    std::optional<JavaScriptCompressor::Result> find(const QByteArray &key, bool *fromDisk = nullptr);

    // Keeps result for the session; lasting: also for later sessions (an
    // answer the same script always gets, not a time-out nor a process that
    // could not start). output: the compressor's output as it wrote it, kept
    // on disk for a compressed script.
    void keep(const QByteArray &key, const JavaScriptCompressor::Result &result, bool lasting,
              const QByteArray &output);

    // Keeps with the answer in memory under key what the program found its
    // output to be worth (nothing when the answer is no longer there).
    void keepCheck(const QByteArray &key, JavaScriptCompressor::Check check, const QString &usable);

    // Forgets every answer, in memory and on disk.
    void clear();

    // Waits until the answers handed over are written.
    void drain();

private:
    struct Job
    {
        std::shared_ptr<CompressedScriptCache> disk;
        QByteArray key;
        CompressedScriptCache::Entry entry;
    };

    void writeLoop();
    std::shared_ptr<CompressedScriptCache> disk() const;

    mutable std::mutex m_memoryMutex;
    QHash<QByteArray, JavaScriptCompressor::Result> m_memory;
    qsizetype m_memoryBytes = 0;
    std::shared_ptr<CompressedScriptCache> m_disk;

    std::mutex m_mutex;  // of the writer
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;
};
