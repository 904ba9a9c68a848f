#pragma once

// The HTML page optimiser. One object serves one page: ParseString rewrites a
// page's text tag by tag under the switched-on rules, hands the content of
// script, style and server-script sections to the section optimiser, records
// broken local links, and finally removes empty elements, blank lines,
// indentation and line breaks under the user's switches. OptimizeFile does the
// same for a file of a site (pages, style sheets, scripts) and writes the
// result.
//
// The optimised page must look and behave like the original except for what a
// switched-on rule is meant to change: white space is only removed where it
// cannot render, the content of raw sections (script, style, textarea, pre,
// server code, comments) is never walked as tags, a tag is renamed only where
// nothing on the page can tell (TagRenames decides once the whole page is
// known), and a page that cannot be optimised is written unchanged with the
// reason in its error text.
//
// The walk over the tags is here; what it hands each kind of section to is
// PageSections, what the page's styles do to its elements StyledElements,
// and the last passes over the new text LinePass.

#include "core/FolderItem.h"
#include "engine/markup/TextEncoding.h"
#include "platform/Dictionary.h"

#include <QString>
#include <QStringView>

#include <optional>

class HTMLPageParser
{
public:
    HTMLPageParser();

    // Optimises source into destination by kind ("HTML", "XHTML", "CSS",
    // "Javascript"; letter case ignored; other kinds write nothing). A missing
    // or unreadable source writes nothing and raises nothing. The output is
    // written in the source's encoding, atomically, and dated like the source.
    // A failure of the optimisation writes the source's bytes unchanged and
    // adds a line to ErrorLog; a failure to write raises a RuntimeException
    // with the trail entry "HTMLPageParser.OptimizeFile".
    void OptimizeFile(const FolderItem &source, const FolderItem &destination, const QString &kind);

    // The optimised page. Callable on any text: a failure inside gives the
    // text back unchanged and a line in ErrorLog.
    QString ParseString(const QString &text);

    // The charset that the page declares for itself in a meta element, in the
    // converter's spelling; nothing when there is none, it is unknown, or the
    // file cannot be read.
    std::optional<QString> GetFileEncoding(const FolderItem &source) const;

    // The page has a DOCTYPE naming XHTML.
    static bool IsXHTMLFile(QStringView text);
    // The page was made by the iWeb site builder (the marker "iWeb-Build",
    // letter case counts).
    static bool IsiWebWebSite(QStringView text);
    // The page is an iWeb photo-album page.
    static bool isiWebAlbumsPages(QStringView text);

    // The raw sections: the name that opens one, and the end marker.
    platform::Dictionary<QString> searches;

    // The page's error text: broken-link lines ("Line L Column C - Error:
    // Broken link x"), failure lines, then HTML Tidy's report. Only grows.
    QString ErrorLog;
    // The page's source file (set by OptimizeFile); nothing for a bare text.
    std::optional<FolderItem> MyFile;
    // The site's folder, against which root-relative links ("/css/a.css") are
    // checked; nothing leaves such links unchecked.
    std::optional<FolderItem> SiteFolder;
    // Run the HTML error check on the optimised page after writing it.
    bool CheckDocumentSyntax = false;

    // The encoding in which OptimizeFile read and wrote the last file.
    TextEncoding::PageEncoding FileEncoding;

private:
    // The page's text was given back unchanged because a step failed.
    bool m_failed = false;
    bool pIsXHTMLFile = false;
    bool pIsiWebSite = false;

    QString ParseStringUnguarded(const QString &text);
    void AppendFailure(const QString &what, const QString &reason);
    void CheckDocumentWithTidy(const QString &text);
};
