#pragma once

// What the synchronisation tests share: a recorder of FTPSync's events and
// small file helpers.

#include "publish/FTPSync.h"
#include "support/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

struct SyncRecorder
{
    explicit SyncRecorder(FTPSync &sync)
    {
        QObject::connect(&sync, &FTPSync::UpdateStatus, [this](const QString &text) { statuses << text; });
        QObject::connect(&sync, &FTPSync::UpdateProgress, [this](qint64 bytes) { progress += bytes; });
        QObject::connect(&sync, &FTPSync::Disconnected, [this]() { events << QStringLiteral("Disconnected"); });
        QObject::connect(&sync, &FTPSync::LoggedIn, [this]() { events << QStringLiteral("LoggedIn"); });
        QObject::connect(&sync, &FTPSync::LoginFailed,
                         [this](const FTPResponsePtr &) { events << QStringLiteral("LoginFailed"); });
        QObject::connect(&sync, &FTPSync::Done, [this](bool ok, const QString &text) {
            events << (ok ? QStringLiteral("Done ok") : QStringLiteral("Done failed"));
            succeeded = ok;
            summary = text;
            ++done;
        });
    }

    void clear()
    {
        statuses.clear();
        events.clear();
        progress = 0;
        done = 0;
        succeeded = false;
        summary.clear();
    }

    // Waits for the end of the run (generously: the machine may be busy).
    bool waitDone(int timeoutMs = 120000)
    {
        return QTest::qWaitFor([this]() { return done > 0; }, timeoutMs);
    }

    QString dump() const { return (events + statuses).join(QStringLiteral(" | ")) + QStringLiteral(" || ") + summary; }

    QStringList statuses;
    QStringList events;
    qint64 progress = 0;
    int done = 0;
    bool succeeded = false;
    QString summary;
};

inline void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(when, QFileDevice::FileModificationTime);
}

// 20 s into the minute before the present one: a site written then and
// published a few seconds later has every copy listed in the minute in which
// its files were written, whenever the test runs.
inline QDateTime momentInAPastMinute()
{
    const qint64 minuteBefore = (QDateTime::currentSecsSinceEpoch() - 60) / 60 * 60;
    return QDateTime::fromSecsSinceEpoch(minuteBefore + 20);
}

// Dates a site that has just been published as if each file had been
// written at `written` and its copy below serverFolder stored uploadedAfter
// seconds later.
inline void datePublishedSite(const QString &site, const QString &serverFolder, const QDateTime &written,
                              int uploadedAfter)
{
    QDirIterator it(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        setModified(path, written);
        const QString copy = serverFolder + u'/' + QDir(site).relativeFilePath(path);
        if (QFileInfo::exists(copy))
            setModified(copy, written.addSecs(uploadedAfter));
    }
}

// Writes each named page below site, holding its own name, dated now.
inline void writePagesNamed(const QString &site, const QStringList &names)
{
    for (const QString &name : names)
        setModified(testenv::writeFile(site + u'/' + name, "<p>" + name.toUtf8() + "</p>\n"),
                    QDateTime::currentDateTime());
}

// A folder of count pages whose names are long enough that their exact-time
// questions take more than one window of the control connection.
inline QStringList articlesWithLongNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral("articles/an-article-with-a-name-long-enough-%1.html").arg(i, 3, 10, QChar(u'0'));
    return names;
}
