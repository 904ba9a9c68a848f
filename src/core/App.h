#pragma once

// The process-wide application state that the non-GUI code reads: whether the
// Java runtime and the JavaScript compressor can be used, the command that runs
// that compressor, and where the executable (and so the Resources folder) lives.
// The GUI application object fills it in at start-up; tests may point it
// elsewhere.

#include "core/FolderItem.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class App
{
public:
    static App &instance();

    App(const App &) = delete;
    App &operator=(const App &) = delete;

    // Set once at start-up, read by the section optimiser on worker threads.
    bool JavaInstalled = false;

    // The compressor command as shown to people ("java -jar '<yc>' --type js ^0");
    // never run through a shell.
    QString javaScriptShellCommand;
    // The command that is really run: program plus arguments, where the argument
    // that is exactly "^0" is replaced by the script file's path.
    QString javaProgram;
    QStringList javaScriptCompressorArguments;

    // "com.osmundsoft.trevalon"; names the settings file.
    QString ApplicationIdentifier() const;
    // The name shown to people ("Trevalon").
    QString ApplicationName() const;

    // The running executable and its folder (the Resources folder lies beside it).
    FolderItem ExecutableFile() const;
    FolderItem ExecutableFolder() const;
    // Points the executable folder elsewhere (tests, or a relocated install);
    // an empty path goes back to the running executable's folder.
    void SetExecutableFolder(const QString &path);

    // The start-up step after the settings are loaded: JavaInstalled becomes
    // javaEnabled (the result of the Java test), then false again when the
    // compressor archive "yc" is missing from the Resources folder; the two
    // command forms are set only when the archive is there.
    void SetUpJavaScriptCompressor(bool javaEnabled);

    // The Java test with its answer remembered: probe runs (it is the slow
    // "java -version") only when no answer is kept for the Java program that
    // javaProgram names now, found on the PATH and known by its real path,
    // size and date. The answer is kept in the program's cache folder, so a
    // new or removed Java runtime is probed again. A probe that gave no
    // answer (nothing: too slow, on a busy machine) counts as no Java for
    // now and is not kept: the next launch asks again.
    static bool RememberedJavaTest(const QString &javaProgram, const std::function<std::optional<bool>()> &probe);

    // The real compressor command for one script file: the arguments with "^0"
    // replaced by scriptPath (as one argument, whatever characters it holds).
    QStringList JavaScriptCompressorArgumentsFor(const QString &scriptPath) const;

private:
    App() = default;
    QString m_executableFolder;
};
