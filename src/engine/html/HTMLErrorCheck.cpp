/*
 * Runs HTML Tidy's diagnostics on a page's text and returns Tidy's report only when it finds
 * errors. The Tidy document and its error buffer are held by small owners that free both on every
 * return. The text goes in as UTF-8, and the report comes back with LF line ends and a final
 * newline.
 */
#include "engine/html/HTMLErrorCheck.h"

#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <memory>

namespace HTMLErrorCheck {

namespace {

// Frees the Tidy document, then the heap handle that holds it.
struct DocDeleter
{
    void operator()(TidyDoc *doc) const
    {
        tidyRelease(*doc);
        delete doc;
    }
};

struct BufferGuard
{
    TidyBuffer buffer{};
    BufferGuard() { tidyBufInit(&buffer); }
    ~BufferGuard() { tidyBufFree(&buffer); }
    BufferGuard(const BufferGuard &) = delete;
    BufferGuard &operator=(const BufferGuard &) = delete;
};

}  // namespace

QString TidyReport(const QString &pageText)
{
    std::unique_ptr<TidyDoc, DocDeleter> doc(new TidyDoc(tidyCreate()));
    BufferGuard errors;
    // Set before parsing, so the parse and the diagnostics write their messages into this buffer.
    tidySetErrorBuffer(*doc, &errors.buffer);
    // The page arrives as Unicode text; hand it to Tidy as UTF-8 and let the
    // report come back in UTF-8 too.
    tidySetCharEncoding(*doc, "utf8");
    tidyOptSetBool(*doc, TidyXhtmlOut, yes);

    const QByteArray utf8 = pageText.toUtf8();
    tidyParseString(*doc, utf8.constData());
    tidyRunDiagnostics(*doc);

    // Warnings alone leave the count at zero and give empty text.
    if (tidyErrorCount(*doc) == 0 || errors.buffer.bp == nullptr)
        return QString();
    QString report = QString::fromUtf8(reinterpret_cast<const char *>(errors.buffer.bp),
                                       static_cast<qsizetype>(errors.buffer.size));
    // CR LF pairs go first, so "\r\n" becomes one "\n" and not two.
    report.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    report.replace(u'\r', u'\n');
    if (!report.isEmpty() && !report.endsWith(u'\n'))
        report.append(u'\n');
    return report;
}

}  // namespace HTMLErrorCheck
