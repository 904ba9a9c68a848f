#include "engine/JavaScriptCompressor.h"

#include "engine/CompressedScriptCache.h"

#include "core/App.h"
#include "core/FileCommands.h"
#include "core/Resources.h"
#include "platform/ProcessRunner.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const QString kHelperJarName = QStringLiteral("resident-compressor.jar");
const QString kHelperMainClass = QStringLiteral("ResidentCompressor");
const QString kHelperArchiveName = QStringLiteral("resident-compressor.jsa");
// Above this many cached bytes the cache starts again, so a huge site cannot
// make it grow without end.
constexpr qsizetype kCacheLimitBytes = 64 * 1024 * 1024;
// How long a helper may take to come up before per-script processes are used.
// A Java runtime on a busy machine takes tens of seconds to start, and a
// process per script would take as long for each: only a helper that never
// comes up is given up.
constexpr int kHelperStartMs = 120000;

// Writing to a helper that has just died must give an error, not end the
// program: ignore SIGPIPE unless somebody installed a handler.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

// The helper serves without its faster parts when the compressor archive is
// not the build they were written for (an update of the system's package):
// the same answers, but a large script takes seconds instead of a fraction of
// one. Said once per session.
void reportWithoutFasterParts(const QString &compressorJar)
{
    static std::once_flag once;
    std::call_once(once, [&] {
        qWarning("The JavaScript compressor \"%s\" is not the build the resident helper's faster parts were "
                 "written for: they are off, and large scripts take far longer.",
                 qPrintable(compressorJar));
    });
}

// Milliseconds left for poll: -1 for no deadline, 0 once it has passed.
int remainingMs(Clock::time_point deadline)
{
    if (deadline == Clock::time_point::max())
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max()));
}

bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0)
            return true;
        if (n == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

bool writeAll(int fd, const char *data, qsizetype size, Clock::time_point deadline)
{
    while (size > 0) {
        if (!waitFor(fd, POLLOUT, deadline))
            return false;
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool readAll(int fd, char *data, qsizetype size, Clock::time_point deadline)
{
    while (size > 0) {
        if (!waitFor(fd, POLLIN, deadline))
            return false;
        const ssize_t n = ::read(fd, data, static_cast<size_t>(size));
        if (n == 0)
            return false;  // the helper ended
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

void putLength(char *out, quint32 v)
{
    out[0] = static_cast<char>((v >> 24) & 0xff);
    out[1] = static_cast<char>((v >> 16) & 0xff);
    out[2] = static_cast<char>((v >> 8) & 0xff);
    out[3] = static_cast<char>(v & 0xff);
}

quint32 getLength(const char *in)
{
    const auto *u = reinterpret_cast<const unsigned char *>(in);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// One running helper process: a Java runtime with the compressor loaded,
// answering many scripts at once over its standard input and output. Any
// number of threads may call compress at the same time; a thread of its own
// reads the answers and hands each to the caller that waits for it.
class ResidentHelper
{
public:
    enum class Answer { Output, Rejected, TimedOut, Broken, Alone };

    ~ResidentHelper() { stop(); }

    // Starts the helper and waits for its "ready" byte.
    bool start(const QString &javaProgram, const QStringList &options, const QString &archive,
               const QString &helperJar, const QString &compressorJar, int threads)
    {
        ignoreBrokenPipes();
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return false;
        }
        const QByteArray program = QFile::encodeName(javaProgram);
        const QByteArray classPath = QFile::encodeName(helperJar);
        const QByteArray compressor = QFile::encodeName(compressorJar);
        const QByteArray mainClass = kHelperMainClass.toLatin1();
        const QByteArray threadCount = QByteArray::number(std::max(1, threads));
        // A class path that holds the separator cannot be given to java; the
        // helper then stays off and per-script processes are used.
        if (classPath.contains(':')) {
            closeAll(toChild, fromChild);
            return false;
        }
        std::vector<QByteArray> optionBytes;
        for (const QString &option : options)
            optionBytes.push_back(option.toLocal8Bit());
        if (!archive.isEmpty() && !archive.contains(u':') && QFileInfo(archive).isFile())
            optionBytes.push_back("-XX:SharedArchiveFile=" + QFile::encodeName(archive));
        std::vector<char *> argv = {const_cast<char *>(program.constData())};
        for (QByteArray &option : optionBytes)
            argv.push_back(option.data());
        for (const char *part :
             {"-cp", classPath.constData(), mainClass.constData(), compressor.constData(), threadCount.constData()})
            argv.push_back(const_cast<char *>(part));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (rc != 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            return false;
        }
        m_pid = pid;
        m_in = toChild[1];
        m_out = fromChild[0];
        // Writes wait with a deadline: a helper that stops reading must not
        // hold a worker for ever.
        ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
        // 'R': ready; 'S': ready, without the faster parts.
        char ready = 0;
        if (!readAll(m_out, &ready, 1, Clock::now() + std::chrono::milliseconds(kHelperStartMs))
            || (ready != 'R' && ready != 'S')) {
            stop();
            return false;
        }
        if (ready == 'S')
            reportWithoutFasterParts(compressorJar);
        m_reader = std::thread([this] { readAnswers(); });
        return true;
    }

    // Asks the runtime to collect its garbage now; true once it has.
    bool collect(int timeoutMs)
    {
        QByteArray unused;
        return request(nullptr, timeoutMs, unused) == Answer::Output;
    }

    Answer compress(const QByteArray &script, int timeoutMs, QByteArray &output)
    {
        return request(&script, timeoutMs, output);
    }

private:
    // A script to compress, or none for a collection.
    Answer request(const QByteArray *script, int timeoutMs, QByteArray &output)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        Pending pending;
        quint32 id = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_broken)
                return Answer::Broken;
            id = m_nextId++;
            m_pending.emplace(id, &pending);
        }
        bool sent = false;
        bool spoilt = false;
        {
            char header[8];
            putLength(header, id);
            putLength(header + 4, script ? static_cast<quint32>(script->size()) : 0xffffffffu);
            std::lock_guard<std::mutex> lock(m_writeMutex);
            // After a request was cut short the helper would read the next
            // one as part of it: nothing more is written to this stream.
            spoilt = m_writeFailed;
            if (!spoilt) {
                sent = writeAll(m_in, header, 8, deadline)
                       && (!script || writeAll(m_in, script->constData(), script->size(), deadline));
                if (!sent)
                    m_writeFailed = true;
            }
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!sent) {
            m_pending.erase(id);
            // A write that failed before its time was up met a helper that
            // has gone (or a stream spoilt by another request): the script
            // was never seen and goes elsewhere. One that ran out of time
            // met a helper that stopped reading, which the caller stops.
            return !spoilt && Clock::now() >= deadline ? Answer::TimedOut : Answer::Broken;
        }
        pending.answered.wait_until(lock, deadline, [&] { return pending.done || m_broken; });
        m_pending.erase(id);
        if (pending.done) {
            switch (pending.status) {
            case 'G':
            case 'O':
                output = std::move(pending.answer);
                return Answer::Output;
            case 'E':
                return Answer::Rejected;
            case 'F':
                return Answer::Alone;
            default:
                break;
            }
            return Answer::Broken;
        }
        if (m_broken)
            return Answer::Broken;
        // Out of time: the helper may be stuck on this script; the caller
        // stops it.
        return Answer::TimedOut;
    }

public:
    bool running() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pid > 0 && !m_broken && !m_writeFailed;
    }

    pid_t processId() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pid;
    }

    // Ends the process at once; the scripts it has in hand fail as broken.
    void kill()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
    }

    // Not called while another thread is inside compress.
    void stop()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
        pid_t pid = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pid = m_pid;
        }
        if (pid > 0) {
            // Closing its input ends a healthy helper; one that hangs is
            // killed. The id is given up under the lock, so kill never meets
            // a reused one.
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 50 && !ended; ++i) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (::waitpid(pid, &status, WNOHANG) != 0) {
                        m_pid = -1;
                        ended = true;
                    }
                }
                if (!ended)
                    ::usleep(10000);
            }
            if (!ended) {
                std::lock_guard<std::mutex> lock(m_mutex);
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                m_pid = -1;
            }
        }
        // The process is gone, so the reader sees the end of its output.
        if (m_reader.joinable())
            m_reader.join();
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pid = -1;
        m_broken = true;
        wakeAllLocked();
    }

private:
    struct Pending
    {
        bool done = false;
        char status = 0;
        QByteArray answer;
        // Its own, so that each answer wakes only the caller waiting for it.
        std::condition_variable answered;
    };

    void wakeAllLocked()
    {
        for (auto &[id, pending] : m_pending)
            pending->answered.notify_all();
    }

    void readAnswers()
    {
        const auto never = Clock::time_point::max();
        for (;;) {
            char header[9];
            if (!readAll(m_out, header, 9, never))
                break;
            const quint32 id = getLength(header + 1);
            QByteArray answer;
            answer.resize(static_cast<qsizetype>(getLength(header + 5)));
            if (!readAll(m_out, answer.data(), answer.size(), never))
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_pending.find(id);
            if (it == m_pending.end())
                continue;  // its caller gave up waiting
            it->second->status = header[0];
            it->second->answer = std::move(answer);
            it->second->done = true;
            it->second->answered.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_broken = true;
        wakeAllLocked();
    }

    static void closeAll(int a[2], int b[2])
    {
        ::close(a[0]);
        ::close(a[1]);
        ::close(b[0]);
        ::close(b[1]);
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::unordered_map<quint32, Pending *> m_pending;
    quint32 m_nextId = 1;
    bool m_broken = false;
    std::mutex m_writeMutex;
    std::atomic<bool> m_writeFailed{false};
};

// Writes answers into the disk cache on a thread of its own: every answer
// is a file created in one folder, and the run's workers would otherwise
// queue for that folder after each script. Answers are written in the order
// handed over; drain() waits until all handed over are written. The same
// session finds them meanwhile in its memory cache.
class AnswerKeeper
{
public:
    ~AnswerKeeper()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_idle.wait(lock, [&] { return m_jobs.empty() && !m_writing; });
            m_stopping = true;
        }
        m_work.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    void keep(CompressedScriptCache *disk, const QByteArray &key, CompressedScriptCache::Entry entry)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(Job{disk, key, std::move(entry)});
            if (!m_thread.joinable())
                m_thread = std::thread([this] { loop(); });
        }
        m_work.notify_one();
    }

    // Before the cache it writes to is emptied or replaced.
    void drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [&] { return m_jobs.empty() && !m_writing; });
    }

private:
    struct Job
    {
        CompressedScriptCache *disk;
        QByteArray key;
        CompressedScriptCache::Entry entry;
    };

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [&] { return !m_jobs.empty() || m_stopping; });
            if (m_jobs.empty())
                return;
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_writing = true;
            lock.unlock();
            job.disk->store(job.key, job.entry);
            lock.lock();
            m_writing = false;
            if (m_jobs.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Scripts for the helper to practise on: the kinds of code that sites carry
// (functions with locals and closures, loops, branches, object and array
// literals, strings with escapes, regular expressions, comments, method
// chains, exceptions) and a large index of the kind documentation generators
// write. variant makes the names differ, so each thread has its own.
QByteArray warmUpScript(int variant)
{
    const QByteArray v = QByteArray::number(variant);
    QByteArray s = "/* practice " + v + " */\n(function (root, factory) {\n"
                   "  if (typeof define === \"function\" && define.amd) { define([\"jquery\"], factory); }\n"
                   "  else { root.lib" + v + " = factory(root.jQuery); }\n}(this, function ($) {\n";
    for (int i = 0; i < 150; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Groups of functions in scopes of their own: a scope with more names
        // than one-letter names exist sends the compressor down a slow road
        // that real scripts rarely take, and the practice would spend its
        // time there.
        if (i % 25 == 0)
            s += i ? "})();\n(function () {\n" : "(function () {\n";
        s += "function f" + n + "(alpha, beta) {\n  var total = alpha + beta * " + n
             + ", names = [\"one\", \"two\", 'three\\'s'];\n"
               "  for (var k = 0; k < names.length; k++) {\n    if (names[k] === \"x" + n
             + "\") { total += k; } else if (total > 3 || !beta) { total -= 1; } else { continue; }\n  }\n"
               "  // keep the running sum\n"
               "  var o = {\"key" + n + "\": [1, 2.5e3, -3], other: \"text \\u00e9 " + n
             + "\", nested: {a: 1.5, b: null, c: undefined}, fn: function (x) { return x ? x.y : void 0; }};\n"
               "  var re = /^([a-z]+)\\s*(\\d{2,})?$/gi, m = re.exec(o.other);\n"
               "  switch (total % 3) { case 0: total = total << 1; break; case 1: total = -total; break; "
               "default: total = typeof total === 'number' ? total : 0; }\n"
               "  try { $(\"#id" + n + "\").addClass(\"on\").css({width: total + \"px\"}).on(\"click\", "
               "function (e) { e.preventDefault(); return false; }); } catch (err) { throw new Error(\"f" + n
             + ": \" + err.message); } finally { o = null; }\n"
               "  var self = this, items = [];\n  while (total-- > 0 && items.length < 10) { items.push(self); }\n"
               "  return m && m[1] ? m[1].length + total : items.length;\n}\n";
    }
    s += "})();\nreturn { version: \"1." + v + "\" };\n}));\n";
    // An index: long lists of numbers under many keys.
    s += "Search.setIndex({\"docnames\": [";
    for (int i = 0; i < 300; ++i)
        s += (i ? ", \"doc/" : "\"doc/") + QByteArray::number(i) + '"';
    s += "], \"terms\": {";
    for (int i = 0; i < 1000; ++i) {
        s += (i ? ", \"term" : "\"term") + QByteArray::number(i + variant) + "\": [";
        const int count = 5 + (i * 37) % 120;
        for (int k = 0; k < count; ++k)
            s += (k ? ", " : "") + QByteArray::number((i * 7 + k * 13 + variant) % 900);
        s += ']';
    }
    s += "}, \"objects\": {\"\": [[0, 1, 2, \"-\"], [3, 4, 5, \"x\"]]}, \"titles\": [\"x y\", \"z\"]});\n";
    return s;
}

// One per core: the run's workers hand scripts over at once.
int threadsFor(const JavaScriptCompressor::Setup &setup)
{
    return setup.helperThreads > 0 ? setup.helperThreads : std::max(1, QThread::idealThreadCount());
}

// What decides the compressor's answer besides the script: the command and
// the contents of the compressor archive (a new version answers anew).
QByteArray commandIdentity(const JavaScriptCompressor::Setup &setup)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(setup.javaProgram.toUtf8());
    for (const QString &a : setup.arguments)
        hash.addData(QByteArray(1, '\0') + a.toUtf8());
    hash.addData(QByteArray(1, '\1') + setup.compressorJar.toUtf8() + '\1');
    QFile archive(setup.compressorJar);
    if (archive.open(QIODevice::ReadOnly))
        hash.addData(&archive);
    // The resident helper carries a faster class of the compressor's own:
    // answers kept from another build of it are not taken on trust.
    if (!setup.helperJar.isEmpty()) {
        hash.addData(QByteArray(1, '\2') + setup.helperJar.toUtf8() + '\2');
        QFile helper(setup.helperJar);
        if (helper.open(QIODevice::ReadOnly))
            hash.addData(&helper);
    }
    return hash.result();
}

}  // namespace

struct JavaScriptCompressor::Impl
{
    mutable std::mutex mutex;
    std::condition_variable helperReturned;
    Setup setup;
    bool configured = false;
    QByteArray identity;  // commandIdentity of setup, made on first use

    // The thread of StartInBackground; whether a helper is being started
    // (scripts then wait for it instead of starting another) and whether it
    // practises; how many real scripts wait for or are with the helper.
    std::thread starter;
    bool starting = false;
    bool warming = false;
    int busy = 0;
    std::atomic<bool> stopWarming{false};

    // The helper (shared with the scripts it is serving), and whether it is
    // given up for this setup.
    std::shared_ptr<ResidentHelper> helper;
    bool helpersUnavailable = false;
    quint64 generation = 0;  // bumped by configure/Shutdown: a helper of an old setup is dropped

    QHash<QByteArray, Result> cache;
    qsizetype cacheBytes = 0;
    std::unique_ptr<CompressedScriptCache> disk;
    AnswerKeeper keeper;  // declared after disk: it is stopped before disk goes

    std::atomic<int> helperCalls{0};
    std::atomic<int> processCalls{0};
    std::atomic<int> diskHits{0};
    std::atomic<int> practiceRounds{0};

    // Starts a helper for setup (the caller has set starting) and makes it
    // the helper of this compressor, unless the setup changed meanwhile.
    // Null when it did not start.
    std::shared_ptr<ResidentHelper> startHelper(const Setup &forSetup, quint64 forGeneration)
    {
        auto fresh = std::make_shared<ResidentHelper>();
        const bool started = fresh->start(forSetup.javaProgram, forSetup.helperOptions, forSetup.helperArchive,
                                          forSetup.helperJar, forSetup.compressorJar, threadsFor(forSetup));
        std::lock_guard<std::mutex> lock(mutex);
        starting = false;
        if (forGeneration == generation) {
            if (started)
                helper = fresh;
            else
                helpersUnavailable = true;
        }
        helperReturned.notify_all();
        return started ? fresh : nullptr;
    }

    void dropHelpersLocked()
    {
        helper.reset();
        helpersUnavailable = false;
        ++generation;
        helperReturned.notify_all();
    }

    // Sets up from App on first use; the caller holds the mutex.
    void ensureConfiguredLocked()
    {
        if (!configured) {
            setup = DefaultSetup();
            configured = true;
            disk = std::make_unique<CompressedScriptCache>(setup.cacheFolder, setup.cacheLimitBytes);
        }
    }
};

namespace mConditions {

bool OptimizeJSUsingYUI(const QString &text, QString &out)
{
    if (text.isEmpty())
        return true;
    const JavaScriptCompressor::Result r = JavaScriptCompressor::shared().compress(text);
    switch (r.outcome) {
    case JavaScriptCompressor::Outcome::Compressed:
        out = r.text;
        return true;
    case JavaScriptCompressor::Outcome::NotSmaller:
        out = text;
        return true;
    case JavaScriptCompressor::Outcome::Failed:
        break;
    }
    return false;
}

}  // namespace mConditions

JavaScriptCompressor &JavaScriptCompressor::shared()
{
    static JavaScriptCompressor instance;
    return instance;
}

JavaScriptCompressor::JavaScriptCompressor() : d(std::make_unique<Impl>()) {}

JavaScriptCompressor::JavaScriptCompressor(const Setup &setup) : d(std::make_unique<Impl>())
{
    configure(setup);
}

JavaScriptCompressor::~JavaScriptCompressor()
{
    Shutdown();
}

void JavaScriptCompressor::stopStarter()
{
    d->stopWarming = true;
    // A helper still practising is ended at once rather than after its
    // round (closing the program right after start-up must not wait).
    std::shared_ptr<ResidentHelper> practising;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->warming && d->busy == 0)
            practising = d->helper;
    }
    if (practising)
        practising->kill();
    if (d->starter.joinable())
        d->starter.join();
    d->stopWarming = false;
}

void JavaScriptCompressor::configure(const Setup &setup)
{
    stopStarter();
    d->keeper.drain();
    std::shared_ptr<ResidentHelper> stopping;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        stopping = std::move(d->helper);
        d->setup = setup;
        d->configured = true;
        d->identity.clear();
        d->dropHelpersLocked();
        d->cache.clear();
        d->cacheBytes = 0;
        d->disk = std::make_unique<CompressedScriptCache>(setup.cacheFolder, setup.cacheLimitBytes);
        d->helperCalls = 0;
        d->processCalls = 0;
        d->diskHits = 0;
    }
    stopping.reset();  // stops it outside the lock, unless a script still uses it
}

JavaScriptCompressor::Setup JavaScriptCompressor::setup() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->setup;
}

JavaScriptCompressor::Setup JavaScriptCompressor::DefaultSetup()
{
    const App &app = App::instance();
    Setup s;
    s.javaProgram = app.javaProgram.isEmpty() ? QStringLiteral("java") : app.javaProgram;
    s.arguments = app.javaScriptCompressorArguments;
    const qsizetype jarAt = s.arguments.indexOf(QStringLiteral("-jar"));
    if (jarAt >= 0 && jarAt + 1 < s.arguments.size())
        s.compressorJar = s.arguments.at(jarAt + 1);
    else
        s.compressorJar = Resources::GetFile(QStringLiteral("yc"), false).path();
    s.helperJar = Resources::GetFile(kHelperJarName, false).path();
    s.helperArchive = Resources::GetFile(kHelperArchiveName, false).path();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        s.cacheFolder = cache + QStringLiteral("/compressed-scripts");
    return s;
}

JavaScriptCompressor::Result JavaScriptCompressor::compress(const QString &script)
{
    if (script.isEmpty())
        return {Outcome::NotSmaller, QString()};

    Setup setup;
    QByteArray identity;
    CompressedScriptCache *disk = nullptr;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->ensureConfiguredLocked();
        setup = d->setup;
        if (setup.arguments.isEmpty())
            return {};
        if (d->identity.isEmpty())
            d->identity = commandIdentity(setup);
        identity = d->identity;
        disk = d->disk.get();  // lives until the next configure, which no run overlaps
    }

    const QByteArray bytes = script.toUtf8();
    // The script and what compresses it: another compressor, another version
    // of it or other options must not answer from this entry.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(identity);
    hash.addData(bytes);
    const QByteArray key = hash.result();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const auto it = d->cache.constFind(key);
        if (it != d->cache.constEnd())
            return it.value();
    }

    const auto remember = [&](const Result &result) {
        std::lock_guard<std::mutex> lock(d->mutex);
        const qsizetype cost = result.text.size() * 2 + 64;
        if (d->cacheBytes + cost > kCacheLimitBytes) {
            d->cache.clear();
            d->cacheBytes = 0;
        }
        d->cache.insert(key, result);
        d->cacheBytes += cost;
    };

    if (disk && disk->enabled()) {
        if (const std::optional<CompressedScriptCache::Entry> kept = disk->find(key)) {
            Result result;
            switch (kept->kind) {
            case CompressedScriptCache::Kind::Compressed:
                result.outcome = Outcome::Compressed;
                result.text = QString::fromUtf8(kept->text);
                break;
            case CompressedScriptCache::Kind::NotSmaller:
                result.outcome = Outcome::NotSmaller;
                break;
            case CompressedScriptCache::Kind::Rejected:
                result.outcome = Outcome::Failed;
                break;
            }
            ++d->diskHits;
            remember(result);
            return result;
        }
    }

    // The compressor's answer: its output (ok) or a failure; rejected: the
    // compressor itself refused the script (the same script always fails).
    bool ok = false;
    bool rejected = false;
    QByteArray output;
    bool answered = false;

    if (setup.mode == Mode::Resident && !setup.helperJar.isEmpty() && !setup.compressorJar.isEmpty()) {
        std::shared_ptr<ResidentHelper> helper;
        quint64 generation = 0;
        bool mayStart = false;
        {
            std::unique_lock<std::mutex> lock(d->mutex);
            ++d->busy;
            for (;;) {
                if (d->helpersUnavailable)
                    break;
                if (d->helper && d->helper->running()) {
                    helper = d->helper;
                    break;
                }
                // A helper being started (at start-up, or by another script)
                // is nearly there: a second one would only be slower.
                if (!d->starting) {
                    d->starting = true;
                    mayStart = true;
                    break;
                }
                d->helperReturned.wait(lock);
            }
            generation = d->generation;
        }
        if (mayStart)
            helper = d->startHelper(setup, generation);
        if (helper) {
            QByteArray answer;
            const ResidentHelper::Answer a = helper->compress(bytes, setup.timeoutMs, answer);
            // A helper that died is replaced on demand, and this script goes to
            // a process of its own, as does one that ran out of memory beside
            // other scripts; one that ran out of time failed the script, as a
            // process would have, and is stopped.
            if (a == ResidentHelper::Answer::Output || a == ResidentHelper::Answer::Rejected
                || a == ResidentHelper::Answer::TimedOut) {
                answered = true;
                ok = a == ResidentHelper::Answer::Output;
                rejected = a == ResidentHelper::Answer::Rejected;
                output = std::move(answer);
                ++d->helperCalls;
            }
            if (a == ResidentHelper::Answer::TimedOut)
                helper->kill();
            std::lock_guard<std::mutex> lock(d->mutex);
            if (d->helper == helper && (a == ResidentHelper::Answer::TimedOut || !helper->running()))
                d->helper.reset();
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        --d->busy;
        d->helperReturned.notify_all();
        // The lock is let go before helper: when it was the last user of a
        // dropped helper, the helper stops outside the lock.
    }

    if (!answered) {
        // One process for this script, reading it from a file of its own.
        QString folder = setup.temporaryFolder;
        if (folder.isEmpty()) {
            const std::optional<FolderItem> tmp = FileCommands::GetApplicationTemporaryFolder(QStringLiteral("Trevalon"));
            if (!FileCommands::FileIsOK(tmp))
                return {};
            folder = tmp->path();
        }
        QTemporaryFile file(folder + QStringLiteral("/temp_file-XXXXXX.js"));
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
            return {};
        file.close();
        QStringList args = setup.arguments;
        for (QString &a : args)
            if (a == QLatin1String("^0"))
                a = file.fileName();
        platform::ProcessOptions options;
        options.timeoutMs = setup.timeoutMs;
        const platform::ProcessResult r = platform::runProcess(setup.javaProgram, args, options);
        ++d->processCalls;
        ok = r.succeeded();
        output = r.standardOutput;
    }

    Result result;
    if (!ok)
        result.outcome = Outcome::Failed;
    else if (output.size() > bytes.size())
        result.outcome = Outcome::NotSmaller;
    else {
        result.outcome = Outcome::Compressed;
        result.text = QString::fromUtf8(output);
    }
    // Only answers that the same script always gets are kept for later
    // sessions: not a time-out, nor a process that could not start.
    if (disk && disk->enabled() && (ok || rejected)) {
        CompressedScriptCache::Entry entry;
        entry.kind = !ok ? CompressedScriptCache::Kind::Rejected
                         : result.outcome == Outcome::NotSmaller ? CompressedScriptCache::Kind::NotSmaller
                                                                 : CompressedScriptCache::Kind::Compressed;
        if (result.outcome == Outcome::Compressed)
            entry.text = output;
        d->keeper.keep(disk, key, std::move(entry));
    }
    remember(result);
    return result;
}

void JavaScriptCompressor::ClearCache()
{
    d->keeper.drain();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->cache.clear();
    d->cacheBytes = 0;
    d->ensureConfiguredLocked();
    if (d->disk)
        d->disk->clear();
}

void JavaScriptCompressor::StartInBackground()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->ensureConfiguredLocked();
    const Setup setup = d->setup;
    if (d->starter.joinable() || d->helper || d->starting || d->helpersUnavailable || setup.mode != Mode::Resident
        || setup.arguments.isEmpty() || setup.helperJar.isEmpty() || setup.compressorJar.isEmpty())
        return;
    d->starting = true;
    d->warming = true;
    d->practiceRounds = 0;
    const quint64 generation = d->generation;
    d->starter = std::thread([this, setup, generation] {
        const int threads = threadsFor(setup);
        // Scripts may use it as soon as it is up; the practice gives way to them.
        const std::shared_ptr<ResidentHelper> helper = d->startHelper(setup, generation);
        if (helper) {
            // Java compiles the compressor's busy code after it has run a
            // while, and keeps compiling it better for a while longer: rounds
            // of sample scripts on all threads at once, as a run hands them
            // over, until a round is no faster than the best before it.
            std::vector<QByteArray> samples;
            for (int t = 0; t < threads; ++t)
                samples.push_back(warmUpScript(t));
            const auto budgetEnd = Clock::now() + std::chrono::milliseconds(setup.warmBudgetMs);
            double best = 0;
            int sinceBest = 0;
            for (int round = 0; round < setup.warmRoundsMax && !d->stopWarming && Clock::now() < budgetEnd; ++round) {
                {
                    std::lock_guard<std::mutex> lock(d->mutex);
                    if (d->busy > 0 || generation != d->generation)
                        break;
                }
                const auto began = Clock::now();
                std::atomic<bool> broken{false};
                std::vector<std::thread> senders;
                for (int t = 0; t < threads; ++t)
                    senders.emplace_back([&, t] {
                        QByteArray unused;
                        if (helper->compress(samples[size_t(t)], setup.timeoutMs, unused)
                            != ResidentHelper::Answer::Output)
                            broken = true;
                    });
                for (std::thread &sender : senders)
                    sender.join();
                if (broken)
                    break;
                ++d->practiceRounds;
                const double took = std::chrono::duration<double>(Clock::now() - began).count();
                if (round == 0 || took < best * 0.97) {
                    best = took;
                    sinceBest = 0;
                } else if (++sinceBest >= 3 && round + 1 >= setup.warmRoundsMin) {
                    break;  // three rounds without gain: as fast as it gets
                }
            }
            // The practice leaves its garbage behind; the first scripts of
            // the run should not pay for clearing it.
            helper->collect(setup.timeoutMs);
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        d->warming = false;
        if (helper && generation == d->generation && d->helper == helper && !helper->running())
            d->helper.reset();
        d->helperReturned.notify_all();
        // A helper of an old setup is stopped here, as the thread ends.
    });
}

void JavaScriptCompressor::WaitUntilReady()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->helperReturned.wait(lock, [&] { return !d->warming && !d->starting; });
}

void JavaScriptCompressor::Shutdown()
{
    stopStarter();
    std::shared_ptr<ResidentHelper> stopping;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        stopping = std::move(d->helper);
        d->dropHelpersLocked();
    }
    stopping.reset();  // stops it outside the lock
}

int JavaScriptCompressor::helperCalls() const
{
    return d->helperCalls;
}

int JavaScriptCompressor::processCalls() const
{
    return d->processCalls;
}

int JavaScriptCompressor::diskHits() const
{
    return d->diskHits;
}

int JavaScriptCompressor::practiceRounds() const
{
    return d->practiceRounds;
}

qint64 JavaScriptCompressor::helperProcessId() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->helper ? qint64(d->helper->processId()) : 0;
}
