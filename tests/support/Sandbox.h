#pragma once

// Obstacles that root cannot see: tests run as root in CI, where a folder
// without permissions can still be read and no disk fills up. The body runs
// in a forked child inside a new user namespace, either as an unprivileged
// user (whose access to the test's files is checked by their modes) or as
// root with a mount namespace of its own (to mount a tiny file system). The
// body must not use gtest; what it returns comes back to the parent.
//
// Header only, so that any test folder may use it.

#include <QByteArray>
#include <QString>

#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

enum class SandboxUser {
    Unprivileged,  // nobody: file modes apply to the body
    RootWithMounts // root over the test's own files, may mount file systems
};

struct SandboxRun
{
    bool ran = false;          // the body ran and answered
    bool unavailable = false;  // the system offers no user namespaces: skip the test
    QString why;               // why it did not run
    QByteArray output;     // what the body returned
};

namespace sandboxdetail {

inline bool writeText(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

inline void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

}  // namespace sandboxdetail

inline SandboxRun runInSandbox(SandboxUser user, const std::function<QByteArray()> &body)
{
    SandboxRun result;
    int fds[2];
    if (::pipe(fds) != 0) {
        result.why = QStringLiteral("no pipe");
        return result;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto fail = [&](const char *why) {
            sandboxdetail::writeAll(fds[1], QByteArray("N") + why);
            ::_exit(0);
        };
        const int flags = CLONE_NEWUSER | (user == SandboxUser::RootWithMounts ? CLONE_NEWNS : 0);
        if (::unshare(flags) != 0)
            fail("user namespaces are not available");
        if (user == SandboxUser::RootWithMounts) {
            sandboxdetail::writeText("/proc/self/setgroups", "deny");
            if (!sandboxdetail::writeText("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
                || !sandboxdetail::writeText("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
                fail("the user namespace cannot map root");
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail("the mount namespace cannot be made private");
        }
        sandboxdetail::writeAll(fds[1], QByteArray("Y") + body());
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        result.why = QStringLiteral("fork failed");
        return result;
    }
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (all.startsWith('Y')) {
        result.ran = true;
        result.output = all.mid(1);
    } else if (all.startsWith('N')) {
        result.unavailable = true;
        result.why = QString::fromLatin1(all.mid(1));
    } else {
        result.why = QStringLiteral("the child ended without an answer (status %1)").arg(status);
    }
    return result;
}

}  // namespace testenv
