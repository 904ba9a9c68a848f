#include "engine/JavaScriptCompressor.h"

#include "core/App.h"
#include "core/FileCommands.h"
#include "core/Resources.h"
#include "platform/ProcessRunner.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QTemporaryFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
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
// Above this many cached bytes the cache starts again, so a huge site cannot
// make it grow without end.
constexpr qsizetype kCacheLimitBytes = 64 * 1024 * 1024;
// How long a helper may take to come up before per-script processes are used.
constexpr int kHelperStartMs = 30000;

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

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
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
// answering one script at a time over its standard input and output. Used by
// one thread at a time (the pool hands it out).
class ResidentHelper
{
public:
    enum class Answer { Output, Rejected, TimedOut, Broken };

    ~ResidentHelper() { stop(); }

    // Starts the helper and waits for its "ready" byte.
    bool start(const QString &javaProgram, const QStringList &options, const QString &helperJar,
               const QString &compressorJar)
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
        const QByteArray archive = QFile::encodeName(compressorJar);
        const QByteArray mainClass = kHelperMainClass.toLatin1();
        // A class path that holds the separator cannot be given to java; the
        // helper then stays off and per-script processes are used.
        if (classPath.contains(':')) {
            closeAll(toChild, fromChild);
            return false;
        }
        std::vector<QByteArray> optionBytes;
        for (const QString &option : options)
            optionBytes.push_back(option.toLocal8Bit());
        std::vector<char *> argv = {const_cast<char *>(program.constData())};
        for (QByteArray &option : optionBytes)
            argv.push_back(option.data());
        for (const char *part : {"-cp", classPath.constData(), mainClass.constData(), archive.constData()})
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
        char ready = 0;
        if (!readAll(m_out, &ready, 1, Clock::now() + std::chrono::milliseconds(kHelperStartMs)) || ready != 'R') {
            stop();
            return false;
        }
        return true;
    }

    Answer compress(const QByteArray &script, int timeoutMs, QByteArray &output)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        const auto failed = [&] {
            const bool late = remainingMs(deadline) == 0;
            stop();
            return late ? Answer::TimedOut : Answer::Broken;
        };
        char header[5];
        putLength(header, static_cast<quint32>(script.size()));
        if (!writeAll(m_in, header, 4, deadline) || !writeAll(m_in, script.constData(), script.size(), deadline)
            || !readAll(m_out, header, 5, deadline))
            return failed();
        const quint32 length = getLength(header + 1);
        QByteArray answer;
        answer.resize(static_cast<qsizetype>(length));
        if (!readAll(m_out, answer.data(), answer.size(), deadline))
            return failed();
        if (header[0] == 'O') {
            output = std::move(answer);
            return Answer::Output;
        }
        if (header[0] == 'E')
            return Answer::Rejected;
        stop();
        return Answer::Broken;
    }

    bool running() const { return m_pid > 0; }

    void stop()
    {
        if (m_in >= 0)
            ::close(m_in);
        if (m_out >= 0)
            ::close(m_out);
        m_in = m_out = -1;
        if (m_pid > 0) {
            // Closing its input ends a healthy helper; one that hangs is killed.
            int status = 0;
            pid_t r = 0;
            for (int i = 0; i < 50; ++i) {
                r = ::waitpid(m_pid, &status, WNOHANG);
                if (r != 0)
                    break;
                ::usleep(10000);
            }
            if (r == 0) {
                ::kill(m_pid, SIGKILL);
                while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
        }
        m_pid = -1;
    }

private:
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
};

// A script for the helper to practise on: the kinds of code that sites
// carry (functions with locals, loops, object and array literals, strings,
// numbers) and a large index of the kind documentation generators write.
QByteArray warmUpScript()
{
    QByteArray s;
    for (int i = 0; i < 300; ++i) {
        const QByteArray n = QByteArray::number(i);
        s += "function f" + n + "(alpha, beta) {\n  var total = alpha + beta * " + n
             + ", names = [\"one\", \"two\", \"three\"];\n"
               "  for (var k = 0; k < names.length; k++) {\n    if (names[k] === \"x" + n
             + "\") { total += k; } else { total -= 1; }\n  }\n"
               "  var o = {\"key" + n + "\": [1, 2, 3], \"other\": \"text " + n
             + "\", nested: {a: 1.5, b: null}};\n  return o.other + total;\n}\n";
    }
    s += "Search.setIndex({\"docnames\": [\"a\", \"b/c\"], \"terms\": {";
    for (int i = 0; i < 3000; ++i) {
        const QByteArray n = QByteArray::number(i);
        s += (i ? ", \"term" : "\"term") + n + "\": [" + n + ", " + QByteArray::number(i * 3) + ", ["
             + QByteArray::number(i % 7) + ", \"t" + n + "\"]]";
    }
    s += "}, \"titles\": [\"x y\", \"z\"]});\n";
    return s;
}

}  // namespace

struct JavaScriptCompressor::Impl
{
    mutable std::mutex mutex;
    std::condition_variable helperReturned;
    Setup setup;
    bool configured = false;

    // The thread of StartInBackground, and whether its helper is still
    // starting or practising (compress then waits for it instead of starting
    // a cold one). waiting counts the scripts that wait for a helper.
    std::thread starter;
    bool warming = false;
    int waiting = 0;
    std::atomic<bool> stopWarming{false};

    // The helper pool: idle helpers, how many exist (idle or lent out), and
    // whether helpers are given up for this setup.
    std::vector<std::unique_ptr<ResidentHelper>> idle;
    int helpersAlive = 0;
    bool helpersUnavailable = false;
    quint64 generation = 0;  // bumped by configure/Shutdown: lent helpers of an old setup are dropped

    QHash<QByteArray, Result> cache;
    qsizetype cacheBytes = 0;

    std::atomic<int> helperCalls{0};
    std::atomic<int> processCalls{0};

    void dropHelpersLocked()
    {
        idle.clear();
        helpersAlive = 0;
        helpersUnavailable = false;
        ++generation;
        helperReturned.notify_all();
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
    if (d->starter.joinable())
        d->starter.join();
    d->stopWarming = false;
}

void JavaScriptCompressor::configure(const Setup &setup)
{
    stopStarter();
    std::lock_guard<std::mutex> lock(d->mutex);
    d->setup = setup;
    d->configured = true;
    d->dropHelpersLocked();
    d->cache.clear();
    d->cacheBytes = 0;
    d->helperCalls = 0;
    d->processCalls = 0;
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
    return s;
}

JavaScriptCompressor::Result JavaScriptCompressor::compress(const QString &script)
{
    if (script.isEmpty())
        return {Outcome::NotSmaller, QString()};

    Setup setup;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (!d->configured) {
            d->setup = DefaultSetup();
            d->configured = true;
        }
        setup = d->setup;
    }
    if (setup.arguments.isEmpty())
        return {};

    const QByteArray bytes = script.toUtf8();
    // The script and the command that compresses it: another compressor or
    // other options must not answer from this entry.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(setup.javaProgram.toUtf8());
    for (const QString &a : setup.arguments)
        hash.addData(QByteArray(1, '\0') + a.toUtf8());
    hash.addData(QByteArray(1, '\1') + setup.compressorJar.toUtf8() + '\1');
    hash.addData(bytes);
    const QByteArray key = hash.result();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const auto it = d->cache.constFind(key);
        if (it != d->cache.constEnd())
            return it.value();
    }

    // The compressor's answer: its output (ok) or a failure.
    bool ok = false;
    QByteArray output;
    bool answered = false;

    if (setup.mode == Mode::Resident && !setup.helperJar.isEmpty() && !setup.compressorJar.isEmpty()) {
        std::unique_ptr<ResidentHelper> helper;
        quint64 generation = 0;
        bool mayStart = false;
        {
            std::unique_lock<std::mutex> lock(d->mutex);
            ++d->waiting;
            for (;;) {
                if (d->helpersUnavailable)
                    break;
                if (!d->idle.empty()) {
                    helper = std::move(d->idle.back());
                    d->idle.pop_back();
                    break;
                }
                // The helper started at start-up is nearly there: a cold one
                // would only be slower.
                if (!d->warming && d->helpersAlive < std::max(1, setup.maxHelpers)) {
                    ++d->helpersAlive;
                    mayStart = true;
                    break;
                }
                d->helperReturned.wait(lock);
            }
            --d->waiting;
            generation = d->generation;
        }
        if (mayStart) {
            auto fresh = std::make_unique<ResidentHelper>();
            if (fresh->start(setup.javaProgram, setup.helperOptions, setup.helperJar, setup.compressorJar)) {
                helper = std::move(fresh);
            } else {
                std::lock_guard<std::mutex> lock(d->mutex);
                if (generation == d->generation) {
                    --d->helpersAlive;
                    d->helpersUnavailable = true;
                }
                d->helperReturned.notify_all();
            }
        }
        if (helper) {
            QByteArray answer;
            const ResidentHelper::Answer a = helper->compress(bytes, setup.timeoutMs, answer);
            // A helper that died is replaced, and this script goes to a process
            // of its own; one that ran out of time failed the script, as a
            // process would have.
            if (a != ResidentHelper::Answer::Broken) {
                answered = true;
                ok = a == ResidentHelper::Answer::Output;
                output = std::move(answer);
                ++d->helperCalls;
            }
            std::lock_guard<std::mutex> lock(d->mutex);
            if (generation == d->generation) {
                if (helper->running())
                    d->idle.push_back(std::move(helper));
                else
                    --d->helpersAlive;  // a broken helper is replaced on demand
            }
            d->helperReturned.notify_all();
        }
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

    std::lock_guard<std::mutex> lock(d->mutex);
    const qsizetype cost = result.text.size() * 2 + 64;
    if (d->cacheBytes + cost > kCacheLimitBytes) {
        d->cache.clear();
        d->cacheBytes = 0;
    }
    d->cache.insert(key, result);
    d->cacheBytes += cost;
    return result;
}

void JavaScriptCompressor::ClearCache()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->cache.clear();
    d->cacheBytes = 0;
}

void JavaScriptCompressor::StartInBackground()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!d->configured) {
        d->setup = DefaultSetup();
        d->configured = true;
    }
    const Setup setup = d->setup;
    if (d->starter.joinable() || d->helpersAlive > 0 || d->helpersUnavailable || setup.mode != Mode::Resident
        || setup.arguments.isEmpty() || setup.helperJar.isEmpty() || setup.compressorJar.isEmpty())
        return;
    ++d->helpersAlive;
    d->warming = true;
    const quint64 generation = d->generation;
    d->starter = std::thread([this, setup, generation] {
        auto helper = std::make_unique<ResidentHelper>();
        const bool started = helper->start(setup.javaProgram, setup.helperOptions, setup.helperJar, setup.compressorJar);
        if (started) {
            // Java compiles the compressor's busy code after it has run a
            // while; these rounds do that before the first run needs it.
            const QByteArray sample = warmUpScript();
            for (int round = 0; round < setup.warmRounds && !d->stopWarming; ++round) {
                {
                    std::lock_guard<std::mutex> lock(d->mutex);
                    if (d->waiting > 0)
                        break;
                }
                QByteArray unused;
                if (helper->compress(sample, setup.timeoutMs, unused) == ResidentHelper::Answer::Broken)
                    break;
            }
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        d->warming = false;
        if (generation == d->generation) {
            if (helper->running())
                d->idle.push_back(std::move(helper));
            else {
                --d->helpersAlive;
                if (!started)
                    d->helpersUnavailable = true;
            }
        }
        d->helperReturned.notify_all();
        // A helper of an old setup is stopped here, as the thread ends.
    });
}

void JavaScriptCompressor::WaitUntilReady()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->helperReturned.wait(lock, [&] { return !d->warming; });
}

void JavaScriptCompressor::Shutdown()
{
    stopStarter();
    std::vector<std::unique_ptr<ResidentHelper>> stopping;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        stopping.swap(d->idle);
        d->dropHelpersLocked();
    }
    stopping.clear();  // stops them outside the lock
}

int JavaScriptCompressor::helperCalls() const
{
    return d->helperCalls;
}

int JavaScriptCompressor::processCalls() const
{
    return d->processCalls;
}
