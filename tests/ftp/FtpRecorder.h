/*
 * Turns what one FTPSocket signals into text that connection tests can wait on and inspect. Most
 * signals add a line to events whose first word names the signal, while progress texts, transfer
 * steps and file updates go to their own fields beside the last reply, listing, data and queue.
 * loginAndWait and runToEnd clear the recorder, start a request on the socket and wait for a line
 * that begins with Completed. patterned builds payloads that come out the same on every run.
 */
#pragma once

// Records what an FTPSocket reports, as one line per event, for the
// connection tests; and small helpers those tests share.

#include "ftp/FTPSocket.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

// Google Test looks for a PrintTo overload when it prints a value in a failure message; this one
// prints a QString as its std::string conversion in double quotes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

struct FtpRecorder
{
    // The connections have no context object, so they last as long as the socket, and the lambdas
    // hold this: the recorder must outlive every signal the socket still sends.
    explicit FtpRecorder(FTPSocket &socket)
    {
        auto add = [this](const QString &line) { events << line; };
        // Formats a reply as its code, a blank and its message, so code 530 with message "no"
        // gives "530 no"; a null reply gives "none".
        auto code = [](const FTPResponsePtr &r) {
            return r ? QString::number(r->Code()) + u' ' + r->Message() : QStringLiteral("none");
        };
        QObject::connect(&socket, &FTPSocket::LoggedIn, [add]() { add("LoggedIn"); });
        QObject::connect(&socket, &FTPSocket::LoginFailed, [this, add, code](const FTPResponsePtr &r) {
            lastReply = r;
            add("LoginFailed " + code(r));
        });
        QObject::connect(&socket, &FTPSocket::ProtocolError, [this, add, code](const FTPResponsePtr &r) {
            lastReply = r;
            add("ProtocolError " + code(r));
        });
        QObject::connect(&socket, &FTPSocket::TCPError, [add](int c) { add("TCPError " + QString::number(c)); });
        QObject::connect(&socket, &FTPSocket::TimedOut, [add](const FTPCommandPtr &c, const FTPResponsePtr &) {
            add("TimedOut " + (c ? c->Text() : QStringLiteral("none")));
        });
        // Only actions and sequences leave a line, for example "Completed LOGIN" or "Completed
        // sequence" plus a name; any other object leaves nothing.
        QObject::connect(&socket, &FTPSocket::OperationCompleted, [add](const FTPObjectPtr &o) {
            if (auto a = std::dynamic_pointer_cast<FTPAction>(o))
                add("Completed " + a->Name());
            else if (auto s = std::dynamic_pointer_cast<FTPSequence>(o))
                add("Completed sequence " + s->Name());
        });
        QObject::connect(&socket, &FTPSocket::ProgressChange, [this](const QString &task, const QString &status) {
            progress << task + u'|' + status;
        });
        QObject::connect(&socket, &FTPSocket::TransferProgress, [this](qint64 done, qint64 total, qint64 step) {
            steps.push_back({done, total, step});
        });
        QObject::connect(&socket, &FTPSocket::FileUpdated, [this]() { ++fileUpdates; });
        // A resumed text upload gives, for example, "FileComplete /a.txt up text resumed"; a fresh
        // binary download ends in "down binary".
        QObject::connect(&socket, &FTPSocket::FileComplete,
                         [this, add](const QString &path, const std::optional<FolderItem> &, const QByteArray &data,
                                     bool, bool isText, bool upload, bool resumed) {
                             lastData = data;
                             add(QStringLiteral("FileComplete %1 %2%3%4")
                                     .arg(path, upload ? "up" : "down", isText ? " text" : " binary",
                                          resumed ? " resumed" : ""));
                         });
        QObject::connect(&socket, &FTPSocket::ListReceived, [this, add](const FTPListingPtr &l, bool all) {
            listing = l;
            // Holds the listing's path and item count, plus " all" when the signal says so, as in
            // "ListReceived /w 3 all".
            add(QStringLiteral("ListReceived %1 %2%3").arg(l->Path()).arg(l->Count()).arg(all ? " all" : ""));
        });
        QObject::connect(&socket, &FTPSocket::ChangedDirectory, [add](const QString &d, bool parent) {
            add("ChangedDirectory " + d + (parent ? " parent" : ""));
        });
        QObject::connect(&socket, &FTPSocket::GotDirectory, [add](const QString &d) { add("GotDirectory " + d); });
        QObject::connect(&socket, &FTPSocket::DirectoryCreated,
                         [add](const QString &d) { add("DirectoryCreated " + d); });
        QObject::connect(&socket, &FTPSocket::RenameSuccess,
                         [add](const QString &a, const QString &b) { add("RenameSuccess " + a + " " + b); });
        QObject::connect(&socket, &FTPSocket::DeleteSuccess, [add](const QString &p, bool dir) {
            add("DeleteSuccess " + p + (dir ? " dir" : ""));
        });
        QObject::connect(&socket, &FTPSocket::PermissionsChanged,
                         [add](const QString &p, const QString &m) { add("PermissionsChanged " + p + " " + m); });
        QObject::connect(&socket, &FTPSocket::CustomSuccess, [add, code](const FTPCommandPtr &c, const FTPResponsePtr &r) {
            add("CustomSuccess " + c->Text() + " -> " + code(r));
        });
        QObject::connect(&socket, &FTPSocket::AbortSuccess, [add]() { add("AbortSuccess"); });
        QObject::connect(&socket, &FTPSocket::QueueCompleted, [this, add](const FTPQueuePtr &q) {
            lastQueue = q;
            add("QueueCompleted " + q->Name());
        });
        QObject::connect(&socket, &FTPSocket::DirectoryComplete,
                         [add](const QString &path, const FolderItem &, bool, bool, bool upload) {
                             add("DirectoryComplete " + path + (upload ? " up" : " down"));
                         });
    }

    // Waits until an event that begins with prefix has been recorded.
    bool waitFor(const QString &prefix, int timeoutMs = 60000)
    {
        // qWaitFor keeps the event loop running between checks, so the socket's signals arrive
        // during the wait; it gives false if nothing matched within timeoutMs. Lines recorded
        // before the call count too, and "Completed" also matches "Completed sequence".
        return QTest::qWaitFor(
            [&]() {
                for (const QString &e : events)
                    if (e.startsWith(prefix))
                        return true;
                return false;
            },
            timeoutMs);
    }

    bool has(const QString &prefix) const
    {
        for (const QString &e : events)
            if (e.startsWith(prefix))
                return true;
        return false;
    }

    // listing, lastData and lastQueue are left as they are, so they keep their old values until a
    // matching signal replaces them.
    void clear()
    {
        events.clear();
        progress.clear();
        steps.clear();
        fileUpdates = 0;
        lastReply.reset();
    }

    struct Step
    {
        qint64 done, total, step;
    };

    QStringList events;
    QStringList progress;
    std::vector<Step> steps;
    int fileUpdates = 0;
    FTPResponsePtr lastReply;
    FTPListingPtr listing;
    QByteArray lastData;
    FTPQueuePtr lastQueue;
};

// Logs in and waits for the login's end; success when it was accepted,
// else a failure that shows what was recorded. What the login recorded is
// cleared.
inline ::testing::AssertionResult loginAndWait(FTPSocket &socket, FtpRecorder &recorder, quint16 port,
                                               const QString &user = QStringLiteral("u"),
                                               const QString &password = QStringLiteral("p"))
{
    recorder.clear();
    socket.Login(QStringLiteral("127.0.0.1"), port, user, password);
    // The wait is for the login operation's end rather than for LoggedIn, so a refused login ends
    // the wait at once instead of running to the timeout.
    const bool ended = recorder.waitFor(QStringLiteral("Completed LOGIN"));
    const bool accepted = ended && recorder.has(QStringLiteral("LoggedIn"));
    // Taken before the second clear, so that a failure message still shows every event of the
    // login.
    const std::string events = recorder.events.join(QStringLiteral(" / ")).toStdString();
    recorder.clear();
    if (accepted)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "login not accepted: " << events;
}

// Runs one request and waits for its operation's end; what was recorded
// before it is cleared.
inline void runToEnd(FtpRecorder &recorder, const std::function<void()> &request, int timeoutMs = 120000)
{
    recorder.clear();
    request();
    // On failure, ASSERT_TRUE returns only from runToEnd, not from the test that called it. Any
    // Completed line ends the wait, whichever operation it names.
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("Completed"), timeoutMs))
        << recorder.events.join(QStringLiteral(" / ")).toStdString();
}

// Bytes of every value in a fixed pseudo-random order.
inline QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        // Each byte is the top eight bits of a 32-bit linear congruential state that starts at
        // 12345 and wraps on overflow. The same size therefore always gives the same bytes, and a
        // shorter array is a prefix of a longer one.
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}
