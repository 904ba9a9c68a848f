#include "run/PageOptimizer.h"

#include "core/RuntimeExceptionPlus.h"
#include "engine/html/HTMLPageParser.h"
#include "run/OutputFile.h"

#include <QFile>
#include <QFileInfo>

namespace PageOptimizer {

Result OptimizeFile(const FolderItem &source, const FolderItem &output, const QString &kind,
                    const FolderItem &siteFolder, bool checkSyntax, QString *errorLog, QString *failure)
{
    // The engine writes nothing when it gives up; an old output must not pass
    // for its work. Only the output folder is touched here.
    OutputFile::RemoveLinkAt(output.path());
    if (QFileInfo(output.path()).isFile())
        QFile::remove(output.path());
    try {
        HTMLPageParser parser;
        parser.SiteFolder = siteFolder;
        parser.CheckDocumentSyntax = checkSyntax;
        parser.OptimizeFile(source, output, kind);
        if (errorLog)
            *errorLog = parser.ErrorLog;
    } catch (const std::exception &e) {
        if (failure)
            *failure = QString::fromUtf8(e.what());
        return Result::Failed;
    }
    if (!QFileInfo(output.path()).isFile())
        return Result::GaveUp;
    OutputFile::FinishOutput(source.path(), output.path());
    return Result::Written;
}

}  // namespace PageOptimizer
