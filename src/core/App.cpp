#include "core/App.h"

#include "core/FileCommands.h"
#include "core/Resources.h"

#include <QCoreApplication>
#include <QFileInfo>

App &App::instance()
{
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
