#include "engine/script/compressor/ResidentHelper.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <limits>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

const QString kHelperMainClass = QStringLiteral("ResidentCompressor");
// Processor time a start may take: a sound one takes well under a second,
// also on a busy machine (which slows it on the clock, not in processor
// time).
constexpr qint64 kStartCpuNs = qint64(60) * 1000 * 1000 * 1000;
// A helper that has neither become ready nor answered a request for this
// long on the clock is taken to be stuck, however busy the machine is.
constexpr auto kStalled = std::chrono::minutes(10);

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

// Moves size bytes through fd (events: which way), a call of transfer each
// time fd is ready, until all have gone (true), or the deadline passes, the
// other end has gone or an error comes (false).
template <typename Transfer>
bool transferAll(int fd, short events, char *data, qsizetype size, Clock::time_point deadline, Transfer transfer)
{
    while (size > 0) {
        if (!waitFor(fd, events, deadline))
            return false;
        const ssize_t n = transfer(fd, data, static_cast<size_t>(size));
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

bool writeAll(int fd, const char *data, qsizetype size, Clock::time_point deadline)
{
    return transferAll(fd, POLLOUT, const_cast<char *>(data), size, deadline,
                       [](int to, const char *bytes, size_t count) { return ::write(to, bytes, count); });
}

bool readAll(int fd, char *data, qsizetype size, Clock::time_point deadline)
{
    return transferAll(fd, POLLIN, data, size, deadline, ::read);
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

void closeAll(int a[2], int b[2])
{
    ::close(a[0]);
    ::close(a[1]);
    ::close(b[0]);
    ::close(b[1]);
}

}  // namespace

ResidentHelper::~ResidentHelper()
{
    stop();
}

bool ResidentHelper::launch(const QString &javaProgram, const QStringList &options, const QString &archive,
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
    m_in = toChild[1];
    m_out = fromChild[0];
    m_compressorJar = compressorJar;
    // Writes wait with a deadline: a helper that stops reading must not
    // hold a worker for ever.
    ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) | O_NONBLOCK);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pid = pid;
    return true;
}

bool ResidentHelper::awaitReady()
{
    // No limit on the clock decides whether the start went well: on a busy
    // machine a sound start can take many times as long as on a quiet one.
    // It failed when the helper ended (or was killed) first, used more
    // processor time than any sound start does, or stood still for very long.
    const auto stallAt = Clock::now() + kStalled;
    bool ready = false;
    for (;;) {
        pollfd p{m_out, POLLIN, 0};
        const int n = ::poll(&p, 1, 1000);
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0) {
            char byte = 0;
            ssize_t got = 0;
            do
                got = ::read(m_out, &byte, 1);
            while (got < 0 && errno == EINTR);
            // 'R': ready; 'S': ready, without the faster parts.
            ready = got == 1 && (byte == 'R' || byte == 'S');
            if (ready && byte == 'S')
                reportWithoutFasterParts(m_compressorJar);
            break;
        }
        if (n < 0)
            break;
        const qint64 used = cpuTimeNs();
        if (used < 0 || used >= kStartCpuNs || Clock::now() >= stallAt)
            break;
    }
    if (!ready) {
        kill();
        stop();
        return false;
    }
    m_reader = std::thread([this] { readAnswers(); });
    return true;
}

qint64 ResidentHelper::cpuTimeNs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return cpuTimeNsLocked();
}

qint64 ResidentHelper::residentBytes() const
{
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pid = m_pid;
    }
    if (pid <= 0)
        return -1;
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.read(128).split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    return ok ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

qint64 ResidentHelper::cpuTimeNsLocked() const
{
    // The id stays ours until the process is reaped, which happens under the
    // lock.
    if (m_pid <= 0)
        return -1;
    clockid_t clock = 0;
    timespec now {};
    if (::clock_getcpuclockid(m_pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0)
        return -1;
    return qint64(now.tv_sec) * 1000 * 1000 * 1000 + now.tv_nsec;
}

ResidentHelper::Answer ResidentHelper::compress(const QByteArray &script, int cpuBudgetMs, QByteArray &output)
{
    const auto stallAt = Clock::now() + kStalled;
    Pending pending;
    quint32 id = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken)
            return Answer::Broken;
        id = m_nextId++;
        // Requests in hand at the same time share the helper's processor
        // time, which then tells nothing about any one of them.
        if (!m_pending.empty()) {
            pending.shared = true;
            for (auto &[otherId, other] : m_pending)
                other->shared = true;
        }
        m_pending.emplace(id, &pending);
    }
    bool sent = false;
    bool spoilt = false;
    {
        char header[8];
        putLength(header, id);
        putLength(header + 4, static_cast<quint32>(script.size()));
        std::lock_guard<std::mutex> lock(m_writeMutex);
        // After a request was cut short the helper would read the next
        // one as part of it: nothing more is written to this stream.
        spoilt = m_writeFailed;
        if (!spoilt) {
            sent = writeAll(m_in, header, 8, stallAt) && writeAll(m_in, script.constData(), script.size(), stallAt);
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
        return !spoilt && Clock::now() >= stallAt ? Answer::Stalled : Answer::Broken;
    }
    // The script's time is the helper's processor time, not the clock's: a
    // busy machine slows the helper down but gives the script no less.
    const qint64 budgetNs = qint64(std::max(1, cpuBudgetMs)) * 1000 * 1000;
    const auto sentAt = Clock::now();
    const qint64 cpuAtSend = cpuTimeNsLocked();
    const auto used = [&] {
        const qint64 now = cpuAtSend < 0 ? -1 : cpuTimeNsLocked();
        if (now < 0)  // the process has gone; its end is on its way
            return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sentAt).count());
        return now - cpuAtSend;
    };
    Answer outOfTime = Answer::Broken;
    for (;;) {
        if (pending.done || m_broken)
            break;
        const qint64 spent = used();
        if (spent >= budgetNs) {
            outOfTime = pending.shared ? Answer::Crowded : Answer::TimedOut;
            break;
        }
        const auto now = Clock::now();
        if (now >= stallAt) {
            outOfTime = Answer::Stalled;
            break;
        }
        // The helper cannot use the time left sooner than this while it
        // works on this script alone; it is looked at again at least once a
        // second.
        const auto slice = std::clamp<std::chrono::nanoseconds>(std::chrono::nanoseconds(budgetNs - spent),
                                                                std::chrono::milliseconds(10), std::chrono::seconds(1));
        pending.answered.wait_for(lock, std::min<std::chrono::nanoseconds>(slice, stallAt - now),
                                  [&] { return pending.done || m_broken; });
    }
    m_pending.erase(id);
    if (pending.done) {
        switch (pending.status) {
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
    return outOfTime;
}

bool ResidentHelper::running() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pid > 0 && !m_broken && !m_writeFailed;
}

pid_t ResidentHelper::processId() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pid;
}

void ResidentHelper::kill()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

void ResidentHelper::stop()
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

void ResidentHelper::wakeAllLocked()
{
    for (auto &[id, pending] : m_pending)
        pending->answered.notify_all();
}

void ResidentHelper::readAnswers()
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
