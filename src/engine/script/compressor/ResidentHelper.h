#pragma once

// One running resident compressor helper: a Java runtime with the compressor
// loaded (the small Java program "resident-compressor.jar" of the Resources
// folder), answering many scripts at once over its standard input and
// output. Any number of threads may call compress at the same time; a thread
// of its own reads the answers and hands each to the caller that waits for it.
//
// The channel: the helper first writes the byte 'R' (ready), or 'S' (ready,
// without its faster parts: the compressor is not the build they fit). A
// request is a 4-byte id, a 4-byte length and that many bytes of UTF-8
// script; an answer is a status byte ('O' the compressed script, 'E'
// rejected, 'F' try alone), the id, a length and that many bytes. All
// numbers are big-endian.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <sys/types.h>

class ResidentHelper
{
public:
    enum class Answer {
        Output,    // the compressed script
        Rejected,  // the compressor refused the script
        TimedOut,  // the script used up its processor time, alone in the helper
        Crowded,   // its time ran out beside other requests: it may need less alone
        Stalled,   // the helper stood still for very long (it is stuck)
        Broken,    // the helper has gone, or the request could not be sent
        Alone      // the runtime ran out of memory beside other scripts
    };

    ResidentHelper() = default;
    ~ResidentHelper();
    ResidentHelper(const ResidentHelper &) = delete;
    ResidentHelper &operator=(const ResidentHelper &) = delete;

    // Starts the helper process; false when it cannot be started at all.
    bool launch(const QString &javaProgram, const QStringList &options, const QString &archive,
                const QString &helperJar, const QString &compressorJar, int threads);
    // Waits for the launched helper's "ready" byte; false (and the process
    // is gone) when it ended or was killed first, or is stuck.
    bool awaitReady();

    // Compresses a script, which may take cpuBudgetMs of the helper's
    // processor time.
    Answer compress(const QByteArray &script, int cpuBudgetMs, QByteArray &output);

    // The processor time the helper's process has used, or -1.
    qint64 cpuTimeNs() const;
    // The memory the helper's process holds, or -1.
    qint64 residentBytes() const;

    bool running() const;
    pid_t processId() const;

    // Ends the process at once; the scripts it has in hand fail as broken.
    void kill();

    // Not called while another thread is inside compress.
    void stop();

private:
    struct Pending
    {
        bool done = false;
        bool shared = false;  // other requests were in hand beside it
        char status = 0;
        QByteArray answer;
        // Its own, so that each answer wakes only the caller waiting for it.
        std::condition_variable answered;
    };

    qint64 cpuTimeNsLocked() const;
    void wakeAllLocked();
    void readAnswers();

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    QString m_compressorJar;  // named when the helper says its faster parts are off
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::unordered_map<quint32, Pending *> m_pending;
    quint32 m_nextId = 1;
    bool m_broken = false;
    std::mutex m_writeMutex;
    std::atomic<bool> m_writeFailed{false};
};
