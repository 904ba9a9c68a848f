#include "run/FileProcessor.h"

#include "core/FileCommands.h"
#include "core/FileFilter.h"
#include "core/RuntimeExceptionPlus.h"
#include "engine/FileKinds.h"
#include "platform/FileSystemErrors.h"
#include "platform/FolderListing.h"
#include "run/ImageOptimizers.h"
#include "run/OutputFile.h"
#include "run/PNGVollard.h"
#include "run/PageOptimizer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <mutex>

#include <cerrno>

#include <sys/stat.h>

namespace {

bool kindIs(const QString &kind, const char *name)
{
    return kind.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// An optimiser wrote the output: it counts as optimised and as written.
void markOptimized(FileRecord &rec, const FolderItem &output)
{
    rec.outcome = RowOutcome::Optimized;
    rec.countedOptimized = true;
    rec.written = true;
    rec.outputPath = output.path();
}

// Makes one folder of the output unless a folder stands there. False with
// *why set to the reason otherwise: the system's own, or what stands there.
bool makeOneFolder(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    const bool occupied = ::lstat(name.constData(), &st) == 0;
    if (!occupied && ::mkdir(name.constData(), 0777) == 0)
        return true;
    const int error = occupied ? EEXIST : errno;
    // Another worker may have made it between the look and the mkdir.
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    *why = error == EEXIST ? QStringLiteral("something else stands at %1").arg(path)
                           : QStringLiteral("%1: %2").arg(path, platform::systemErrorText(error));
    return false;
}

// Makes base and the folders of relativeFolder below it that are missing.
bool makeFolders(const QString &base, const QString &relativeFolder, QString *why)
{
    if (!makeOneFolder(base, why))
        return false;
    QString path = base;
    for (const QString &part : relativeFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (!makeOneFolder(path, why))
            return false;
    }
    return true;
}

// An output folder gets its source folder's permission bits, except that its
// owner may always read, enter and write it: the run writes the folder's
// files into it after it is made, and replaces them in later runs.
void mirrorFolderMode(const QString &source, const QString &output)
{
    struct stat st {};
    if (::stat(QFile::encodeName(source).constData(), &st) == 0)
        ::chmod(QFile::encodeName(output).constData(), (st.st_mode & 0777) | S_IRWXU);
}

QString describeException(const std::exception &e)
{
    QString text = QString::fromUtf8(e.what());
    const QString trail = RuntimeExceptionPlus::stackTrace(e);
    if (!trail.isEmpty())
        text += trail;
    return text;
}

}  // namespace

struct FileProcessor::CheckedFolders
{
    std::mutex lock;
    QSet<QString> source;
    QSet<QString> output;

    bool has(const QSet<QString> &set, const QString &folder)
    {
        std::lock_guard<std::mutex> guard(lock);
        return set.contains(folder);
    }
    void add(QSet<QString> &set, const QString &folder)
    {
        std::lock_guard<std::mutex> guard(lock);
        set.insert(folder);
    }
};

FileProcessor::FileProcessor(FolderItem originalFolder, FolderItem finalFolder, RunSettings settings)
    : m_checked(std::make_shared<CheckedFolders>()),
      m_original(std::move(originalFolder)),
      m_final(std::move(finalFolder)),
      m_settings(std::move(settings))
{
    m_originalReal = QFileInfo(m_original.path()).canonicalFilePath();
    if (m_originalReal.isEmpty())
        m_originalReal = m_original.path();
    if (!m_settings.fileType)
        m_settings.fileType = [](const QString &extension) { return mConditions::GetFileType(extension); };
    m_finalReal = QFileInfo(m_final.path()).canonicalFilePath();
    if (m_finalReal.isEmpty())
        m_finalReal = m_final.path();
}

bool FileProcessor::DontOptimizeFile(const FolderItem &file) const
{
    try {
        if (file.name().compare(QLatin1String("mootools.js"), Qt::CaseInsensitive) == 0)
            return true;
        for (const auto &filter : m_settings.filters) {
            if (!filter)
                throw NilObjectException(QStringLiteral("An exclusion rule is missing."));
            if (filter->ConditionText.isEmpty())
                continue;
            if (filter->DoExcludeFile(file))
                return true;
        }
        return false;
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.DontOpimizeFile"));
    }
}

FileRecord FileProcessor::doOptimizeFile(const RunRow &row, int index) const
{
    FileRecord rec;
    rec.row = index;
    rec.isFolder = row.isFolder;
    rec.sourcePath = row.sourcePath;
    rec.unlisted = row.unlisted;
    const FolderItem source(row.sourcePath);
    rec.displayName = source.name();
    int line = 0;
    QString diagnostic;
    if (!row.nameError.isEmpty()) {
        rec.errorText = row.nameError;
        return rec;
    }
    try {
        const QFileInfo info(row.sourcePath);
        if (!info.isSymLink() && !info.exists()) {
            qDebug("file can not be found");
            rec.outcome = RowOutcome::NotFound;
            return rec;
        }

        const bool excluded = !row.isFolder && info.exists() && DontOptimizeFile(source);
        line = 0;

        const QString relative = QDir(m_original.path()).relativeFilePath(source.path());
        if (relative.isEmpty() || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../"))
            || QDir::isAbsolutePath(relative)) {
            rec.errorText = QStringLiteral("This item lies outside the site folder.");
            return rec;
        }
        rec.relativePath = relative;
        line = 1;

        // Nothing below a linked folder is read: the site's real folders only.
        const int slash = relative.lastIndexOf(QLatin1Char('/'));
        const QString sourceParent = info.absolutePath();
        if (!m_checked->has(m_checked->source, sourceParent)) {
            const QString expectedParent =
                slash < 0 ? m_originalReal : m_originalReal + QLatin1Char('/') + relative.left(slash);
            if (QFileInfo(sourceParent).canonicalFilePath() != expectedParent) {
                rec.errorText = QStringLiteral("This item lies in a linked folder, which is not followed.");
                return rec;
            }
            m_checked->add(m_checked->source, sourceParent);
        }
        if (info.isSymLink() && !info.exists()) {
            rec.errorText = QStringLiteral("This link points to an item that does not exist: %1")
                                .arg(info.symLinkTarget());
            return rec;
        }
        if (info.isSymLink() && info.isDir()) {
            rec.errorText = QStringLiteral("This is a link to a folder; links to folders are not followed.");
            return rec;
        }
        // Only regular files are read: a named pipe or a device would block
        // the run for ever, or never end.
        if (!row.isFolder && !info.isFile()) {
            rec.errorText = info.isDir()
                ? QStringLiteral("This item has become a folder since the site was listed; it is not read.")
                : QStringLiteral("This is not a regular file (a named pipe, a socket or a device), so it is not read.");
            return rec;
        }

        const FolderItem output = m_final.child(relative);
        const QString outputParent = output.parent().path();
        // The folder may have been made or checked for an earlier row.
        if (!m_checked->has(m_checked->output, outputParent)) {
            QString why;
            if (!QFileInfo(outputParent).isDir()
                && !makeFolders(m_final.path(), slash < 0 ? QString() : relative.left(slash), &why)) {
                diagnostic = QStringLiteral("Could not build Directory structure for: ") + relative;
                rec.errorText =
                    QStringLiteral("The folder for this file could not be made in the output folder: %1.").arg(why);
                return rec;
            }
            // The output folder may hold links (left there by hand): nothing
            // is written through one to a place outside it.
            const QString expectedOutputParent =
                slash < 0 ? m_finalReal : m_finalReal + QLatin1Char('/') + relative.left(slash);
            if (QFileInfo(outputParent).canonicalFilePath() != expectedOutputParent && slash >= 0) {
                // Such links are replaced by real folders, as the mirror has them.
                QString folder = m_final.path();
                for (const QString &part : relative.left(slash).split(QLatin1Char('/'))) {
                    folder += QLatin1Char('/') + part;
                    OutputFile::RemoveLinkAt(folder);
                }
                QDir().mkpath(outputParent);
            }
            if (QFileInfo(outputParent).canonicalFilePath() != expectedOutputParent) {
                rec.errorText = QStringLiteral("The output folder holds a link where this item's folder must be; "
                                               "nothing is written through it.");
                return rec;
            }
            m_checked->add(m_checked->output, outputParent);
        }
        line = 2;

        if (row.isFolder) {
            // Its files are listed from it: when it cannot be read, none of
            // them reaches the output, and its row must say so.
            QString why;
            if (!platform::CanReadFolder(source.path(), &why)) {
                rec.errorText = QStringLiteral("This folder could not be read (%1), so the files in it are missing "
                                               "from the output.")
                                    .arg(why);
                return rec;
            }
            OutputFile::RemoveLinkAt(output.path());
            // A worker busy with a file of this folder may make it meanwhile:
            // a folder standing there afterwards is success.
            if (makeOneFolder(output.path(), &why)) {
                mirrorFolderMode(source.path(), output.path());
                rec.outcome = RowOutcome::FolderCreated;
                rec.outputPath = output.path();
            } else {
                rec.errorText = QStringLiteral("The folder could not be made in the output folder: %1.").arg(why);
            }
            return rec;
        }

        // A hidden file the mirror needs is copied as it is, whatever its kind.
        processFile(source, output, excluded || row.unlisted, rec, line);
    } catch (...) {
        const QString text =
            QStringLiteral("File: ")
            + (FileCommands::FileIsOK(source) ? QUrl::fromLocalFile(source.path()).toString() : QStringLiteral("file is nil"))
            + QLatin1Char('\n') + QStringLiteral("FinalFolder: ")
            + (FileCommands::FileIsOK(m_final) ? QUrl::fromLocalFile(m_final.path()).toString()
                                               : QStringLiteral("Final Folder is nil"))
            + QLatin1Char('\n') + QStringLiteral("RelPath: ") + rec.relativePath + QLatin1Char('\n')
            + QStringLiteral("Line: ") + QString::number(line) + QLatin1Char('\n') + diagnostic;
        try {
            RuntimeExceptionPlus::Cascade(QStringLiteral("WNDMain.doOptimizeFile ") + text);
        } catch (const std::exception &e) {
            rec.exceptionTrail = describeException(e);
        } catch (...) {
            rec.exceptionTrail = QStringLiteral("An unknown error\nWNDMain.doOptimizeFile ") + text;
        }
        rec.outcome = RowOutcome::Failed;
    }
    return rec;
}

void FileProcessor::processFile(const FolderItem &source, const FolderItem &output, bool excluded,
                                FileRecord &rec, int &line) const
{
    const QFileInfo info(source.path());
    rec.sourceSize = info.size();
    line = 3;
    rec.extension = FileCommands::Extension(source);
    line = 4;
    rec.kind = m_settings.fileType(rec.extension);
    line = 6;

    if (m_settings.onlyOptimizedFiles && OutputFile::IsUpToDate(source.path(), output.path())) {
        rec.outcome = RowOutcome::UpToDate;
        rec.outputPath = output.path();
        rec.outputSize = QFileInfo(output.path()).size();
        rec.saving = rec.sourceSize - rec.outputSize;
        rec.savingCounted = true;
        rec.tallied = true;
        return;
    }

    // The version the optimiser is about to read. An output stamps itself
    // with its source's date; a source changed between the reading and the
    // stamping would leave an output made from the old (or a half-read)
    // version under the new version's date, up to date for good.
    const OutputFile::SourceVersion before = OutputFile::VersionOf(source.path());
    const QString &kind = rec.kind;
    bool countSaving = true;
    if (excluded) {
        copyInto(source, output, rec);
        countSaving = false;
    } else if (kindIs(kind, "HTML") || kindIs(kind, "CSS") || kindIs(kind, "Javascript")) {
        const bool page = kindIs(kind, "HTML");
        line = page ? 7 : kindIs(kind, "CSS") ? 10 : 13;
        QString errorLog, failure;
        const PageOptimizer::Result result = PageOptimizer::OptimizeFile(
            source, output, page ? QStringLiteral("HTML") : kindIs(kind, "CSS") ? QStringLiteral("CSS") : QStringLiteral("Javascript"),
            m_original, page && m_settings.checkHtmlErrors, &errorLog, &failure);
        line += 1;
        if (result == PageOptimizer::Result::Written) {
            markOptimized(rec, output);
            rec.errorText = errorLog;  // a style sheet's or script's only in a failure
        } else {
            copyInto(source, output, rec);
            if (result == PageOptimizer::Result::Failed && rec.outcome == RowOutcome::Copied)
                rec.errorText = QStringLiteral("Copied unchanged: %1").arg(failure);
        }
        line += 1;
    } else if (kindIs(kind, "PNG")) {
        optimizePNG(source, output, rec, line);
    } else if (kindIs(kind, "JPEG") && m_settings.optimizeJPEG) {
        line = 22;
        QString failure, kept;
        const qint64 written =
            mConditions::OptimizeJPEGFile(source, output, m_settings.jpegQuality, false, &failure, &kept);
        if (written > 0) {
            markOptimized(rec, output);
        } else {
            copyInto(source, output, rec);
            if (!failure.isEmpty() && rec.outcome == RowOutcome::Copied)
                rec.errorText = QStringLiteral("Copied unchanged: %1").arg(failure);
            // A line the errors window lists, so the user can read why.
            else if (!kept.isEmpty() && rec.outcome == RowOutcome::Copied)
                rec.errorText = QStringLiteral("- Warning: %1\n").arg(kept);
        }
        // Re-encoded or copied, the picture went through its optimiser.
        rec.countedOptimized = rec.written;
        line = 23;
    } else {
        copyInto(source, output, rec);
        countSaving = kindIs(kind, "GIF") || kindIs(kind, "JPEG");
    }

    if (rec.outcome == RowOutcome::Optimized && OutputFile::VersionOf(source.path()) != before) {
        // Nothing of it is kept: the next run makes it again.
        QFile::remove(output.path());
        rec.outcome = RowOutcome::Failed;
        rec.written = false;
        rec.countedOptimized = false;
        rec.outputPath.clear();
        rec.errorText =
            QStringLiteral("%1 changed while it was optimized; its output was not kept.").arg(source.path());
    }
    if (rec.outcome == RowOutcome::Failed)
        return;  // nothing usable was written: no saving, no tally
    line = 24;
    rec.outputSize = QFileInfo(output.path()).size();
    rec.saving = rec.sourceSize - rec.outputSize;
    rec.savingCounted = countSaving;
    rec.tallied = true;
    line = 25;
}

void FileProcessor::copyInto(const FolderItem &source, const FolderItem &output, FileRecord &rec) const
{
    QString failure;
    if (OutputFile::CopyFile(source.path(), output.path(), &failure)) {
        rec.outcome = RowOutcome::Copied;
        rec.written = true;
        rec.outputPath = output.path();
    } else {
        rec.outcome = RowOutcome::Failed;
        rec.written = false;
        rec.countedOptimized = false;
        rec.errorText = failure;
    }
}

void FileProcessor::optimizePNG(const FolderItem &source, const FolderItem &output, FileRecord &rec, int &line) const
{
    line = 16;
    if (!m_settings.optimizePNG) {
        copyInto(source, output, rec);
        return;
    }
    line = 17;
    QFile in(source.path());
    if (!in.open(QIODevice::ReadOnly)) {
        rec.outcome = RowOutcome::Failed;
        rec.errorText = QStringLiteral("Could not read %1: %2").arg(source.path(), in.errorString());
        return;
    }
    const QByteArray original = in.readAll();
    in.close();
    const ImageOptimizers::PNGFacts facts = ImageOptimizers::InspectPNG(original);
    if (!facts.valid) {
        copyInto(source, output, rec);
        return;
    }

    // A JPEG has no transparency: the decoded picture must have none either.
    // Nor can it show every PNG's colours: a PNG whose colours no JPEG copy
    // shows goes the PNG road, and its row says why.
    const bool mayConvert = !facts.hasAlpha && !facts.animated && m_settings.convertPNGToJPEG;
    const std::optional<QByteArray> profile = mayConvert ? ImageOptimizers::JPEGProfileOfPNG(facts) : std::nullopt;
    bool keptAsPNG = mayConvert && !profile;
    const QImage picture = profile ? ImageOptimizers::DecodeUpright(original) : QImage();
    if (profile && !picture.hasAlphaChannel()) {
        line = 18;
        // One encoding decides and is written: what was measured is what lands.
        if (picture.isNull()) {
            copyInto(source, output, rec);
            return;
        }
        QByteArray jpeg = ImageOptimizers::EncodeJPEG(picture, m_settings.jpegQuality);
        // A profile may not fit the encoded data (grey samples of a palette).
        keptAsPNG = !jpeg.isEmpty() && !profile->isEmpty() && !ImageOptimizers::PutColourProfile(jpeg, *profile);
        if (!keptAsPNG && !jpeg.isEmpty() && qint64(jpeg.size()) < qint64(original.size())) {
            QString failure;
            if (OutputFile::WriteBytes(output.path(), jpeg, &failure)) {
                OutputFile::FinishOutput(source.path(), output.path());
                markOptimized(rec, output);
                line = 20;
                return;
            }
            copyInto(source, output, rec);
            if (rec.outcome == RowOutcome::Copied)
                rec.errorText = QStringLiteral("Copied unchanged: %1").arg(failure);
            return;
        }
        if (!keptAsPNG) {
            copyInto(source, output, rec);
            return;
        }
    }
    optimizeAsPNG(source, output, rec, line);
    // A line the errors window lists, so the user can read why.
    if (keptAsPNG && rec.errorText.isEmpty() && rec.outcome != RowOutcome::Failed)
        rec.errorText = QStringLiteral("- Warning: %1\n").arg(ImageOptimizers::KeptAsPNGReason());
}

void FileProcessor::optimizeAsPNG(const FolderItem &source, const FolderItem &output, FileRecord &rec, int &line) const
{
    if (m_settings.optipngPath.isEmpty()) {
        copyInto(source, output, rec);  // the user has been told once that it is missing
        return;
    }
    QString failure;
    if (PNGVollard(m_settings.optipngPath).Optimize(source, output, &failure)) {
        markOptimized(rec, output);
        line = 21;
        return;
    }
    copyInto(source, output, rec);
    if (rec.outcome == RowOutcome::Copied)
        rec.errorText = QStringLiteral("Copied unchanged: %1").arg(failure);
}
