/*
 * Fills a compressor setup from App and the Resources folder, picks the helper's thread count, and
 * hashes everything besides the script that decides the compressor's output into one SHA-256
 * digest.
 */
#include "engine/script/compressor/CompressorSetup.h"

#include "core/App.h"
#include "core/Resources.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

const QString kHelperJarName = QStringLiteral("resident-compressor.jar");
const QString kHelperArchiveName = QStringLiteral("resident-compressor.jsa");

}  // namespace

CompressorSetup CompressorSetup::Default()
{
    const App &app = App::instance();
    CompressorSetup s;
    s.javaProgram = app.javaProgram.isEmpty() ? QStringLiteral("java") : app.javaProgram;
    s.arguments = app.javaScriptCompressorArguments;
    // When "-jar" is the last argument with nothing after it, the bound check fails and the
    // bundled "yc" resource is used instead.
    const qsizetype jarAt = s.arguments.indexOf(QStringLiteral("-jar"));
    if (jarAt >= 0 && jarAt + 1 < s.arguments.size())
        s.compressorJar = s.arguments.at(jarAt + 1);
    else
        s.compressorJar = Resources::GetFile(QStringLiteral("yc"), false).path();
    s.helperJar = Resources::GetFile(kHelperJarName, false).path();
    s.helperArchive = Resources::GetFile(kHelperArchiveName, false).path();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // With no writable cache location, cacheFolder stays empty and answers are kept in memory
    // only.
    if (!cache.isEmpty())
        s.cacheFolder = cache + QStringLiteral("/compressed-scripts");
    return s;
}

int CompressorSetup::threads() const
{
    // One per core: the run's workers hand scripts over at once.
    return helperThreads > 0 ? helperThreads : std::max(1, QThread::idealThreadCount());
}

QByteArray CompressorSetup::identity() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(javaProgram.toUtf8());
    for (const QString &a : arguments)
        hash.addData(QByteArray(1, '\0') + a.toUtf8());
    // The markers \1 and \2 set off each path from the file contents that follow it. An archive
    // that cannot be opened contributes only its path.
    hash.addData(QByteArray(1, '\1') + compressorJar.toUtf8() + '\1');
    QFile archive(compressorJar);
    if (archive.open(QIODevice::ReadOnly))
        hash.addData(&archive);
    // The resident helper carries a faster class of the compressor's own:
    // answers kept from another build of it are not taken on trust.
    if (!helperJar.isEmpty()) {
        hash.addData(QByteArray(1, '\2') + helperJar.toUtf8() + '\2');
        QFile helper(helperJar);
        if (helper.open(QIODevice::ReadOnly))
            hash.addData(&helper);
    }
    // Returns the 32 raw digest bytes, not hex text.
    return hash.result();
}
