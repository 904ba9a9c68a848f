/*
 * Holds the process-wide state singleton. SetUpJavaScriptCompressor sets the Java flag and two
 * command forms from the yc resource, and JavaScriptCompressorArgumentsFor copies the stored
 * arguments with the placeholder replaced for one script. RememberedJavaTest keeps a probe's
 * answer in the cache folder, keyed by the Java executable's canonical path, size and modification
 * time, so the probe runs again only when that identity changes or no usable answer is stored.
 */
#include "core/App.h"

#include "core/FileCommands.h"
#include "core/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

App &App::instance()
{
    // A function-local static is built on the first call, and that initialisation is thread-safe;
    // the private constructor keeps this the only instance.
    static App app;
    return app;
}

QString App::ApplicationIdentifier() const
{
    return QStringLiteral("com.osmundsoft.trevalon");
}

QString App::ApplicationName() const
{
    return QStringLiteral("Trevalon");
}

FolderItem App::ExecutableFile() const
{
    return FolderItem(QCoreApplication::applicationFilePath());
}

FolderItem App::ExecutableFolder() const
{
    if (!m_executableFolder.isEmpty())
        return FolderItem(m_executableFolder);
    return FolderItem(QCoreApplication::applicationDirPath());
}

void App::SetExecutableFolder(const QString &path)
{
    m_executableFolder = path;
}

void App::SetUpJavaScriptCompressor(bool javaEnabled)
{
    JavaInstalled = javaEnabled;
    // All three are cleared first, so when the archive is missing they end up empty instead of
    // keeping values from an earlier call.
    javaScriptShellCommand.clear();
    javaProgram.clear();
    javaScriptCompressorArguments.clear();

    const FolderItem yc = Resources::GetFile(QStringLiteral("yc"), true);
    if (!FileCommands::FileIsOK(yc)) {
        JavaInstalled = false;
        return;
    }
    const QString jar = yc.path();
    // The shown form quotes the path the way a shell would read it; it is for
    // display only, the program and its arguments are what gets run.
    QString shown = jar;
    // Example: the path a'b becomes a'\''b, which closes the quote, adds an escaped quote and
    // opens the quote again.
    shown.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    javaScriptShellCommand = QStringLiteral("java -jar '") + shown + QStringLiteral("' --type js ^0");
    javaProgram = QStringLiteral("java");
    javaScriptCompressorArguments = {QStringLiteral("-jar"), jar, QStringLiteral("--type"), QStringLiteral("js"),
                                     QStringLiteral("^0")};
}

QStringList App::JavaScriptCompressorArgumentsFor(const QString &scriptPath) const
{
    QStringList args = javaScriptCompressorArguments;
    for (QString &a : args)
        if (a == QLatin1String("^0"))
            a = scriptPath;
    return args;
}

bool App::RememberedJavaTest(const QString &javaProgram, const std::function<std::optional<bool>()> &probe)
{
    // What identifies the runtime: its real file, size and date to the
    // nanosecond. Without a program found, nothing is remembered.
    const QString found = QStandardPaths::findExecutable(javaProgram);
    const QString real = found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
    struct stat st {};
    // When no executable is found or stat fails, the probe runs directly and nothing is stored; a
    // probe with no answer counts as false.
    if (real.isEmpty() || ::stat(QFile::encodeName(real).constData(), &st) != 0)
        return probe().value_or(false);
    const QByteArray identity = QFile::encodeName(real) + '\n' + QByteArray::number(qint64(st.st_size)) + '\n'
                                + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
                                + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + '\n';

    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString path = folder + QStringLiteral("/java-test");
    QFile kept(path);
    if (kept.open(QIODevice::ReadOnly)) {
        const QByteArray text = kept.read(4096);
        // The stored text must start with exactly this identity, and the rest, trimmed, must be
        // yes or no; any other content is ignored and the probe runs.
        if (text.startsWith(identity)) {
            const QByteArray answer = text.mid(identity.size()).trimmed();
            if (answer == "yes" || answer == "no")
                return answer == "yes";
        }
    }
    const std::optional<bool> probed = probe();
    if (!probed)
        return false;
    const bool answer = *probed;
    // QSaveFile writes to a temporary file and replaces the stored one only on commit, so a failed
    // write leaves the earlier answer in place.
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(identity + (answer ? "yes\n" : "no\n"));
            out.commit();
        }
    }
    return answer;
}
