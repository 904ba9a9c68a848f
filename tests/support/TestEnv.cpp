/*
 * Gives tests a folder under HOME, file reading and writing, waits that keep the Qt event loop
 * running, and offscreen screen layouts written as JSON files. offscreenWithScreens writes a
 * layout and returns a platform string for QT_QPA_PLATFORM. runAtScaleFactorTwo can pass that
 * string to a child run of this same executable, and the child recognises itself through
 * isScaleFactorChild.
 */
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QThread>

namespace testenv {

QString home() { return qEnvironmentVariable("HOME"); }

// Whatever was at the path is removed first, so each call returns an empty folder.
QString makeDir(const QString &name)
{
    const QString path = home() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Missing parent folders are created; an empty string comes back when the file cannot be opened.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The condition is checked before the deadline, so one that already holds returns true even with a
// limit of 0.
bool waitFor(const std::function<bool()> &condition, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Unlike a plain sleep, this lets timers and queued signals fire during the wait.
void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
}

// Set only by runAtScaleFactorTwo, so true just inside such a child.
bool isScaleFactorChild() { return !qEnvironmentVariableIsEmpty("TREVALON_EXPECT_DPR"); }

QString offscreenWithScreens(const QList<QRect> &screens)
{
    QJsonArray list;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect &r = screens.at(i);
        list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Screen%1").arg(i + 1)},
                                {QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()},
                                {QStringLiteral("width"), r.width()}, {QStringLiteral("height"), r.height()},
                                {QStringLiteral("logicalDpi"), 96}, {QStringLiteral("logicalBaseDpi"), 96},
                                {QStringLiteral("dpr"), 1}});
    }
    // The counter names each file apart (screens-1.json, screens-2.json), so earlier layouts stay
    // valid.
    static int made = 0;
    const QString path = home() + QStringLiteral("/screens-%1.json").arg(++made);
    writeFile(path, QJsonDocument(QJsonObject{{QStringLiteral("screens"), list}}).toJson());
    return QStringLiteral("offscreen:configfile=") + path;
}

QString laptopWithMonitor()
{
    // The monitor starts at x 1600, where the 1600-wide laptop screen ends, with both tops at y 0.
    return offscreenWithScreens({QRect(0, 0, 1600, 1000), QRect(1600, 0, 1920, 1200)});
}

// A frame crossing x 1600 in laptopWithMonitor fits neither screen and gives false.
bool liesOnOneScreen(const QRect &frame)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        if (screen->availableGeometry().contains(frame))
            return true;
    return false;
}

ChildRun runAtScaleFactorTwo(const QString &gtestFilter, int timeoutMs, const QString &platform)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("TREVALON_EXPECT_DPR"), QStringLiteral("2"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Merged channels put stdout and stderr together in output; exitCode is -1 when the timeout
    // passes first.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
    ChildRun run;
    run.finished = child.waitForFinished(timeoutMs);
    run.output = child.readAll();
    run.exitCode = run.finished ? child.exitCode() : -1;
    return run;
}

}  // namespace testenv
