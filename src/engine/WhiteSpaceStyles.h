#pragma once

// Which elements of a page keep their line ends because a style sheet, or
// their own style attribute, gives them white space that preserves them:
// "white-space: pre", "pre-wrap", "pre-line" or "break-spaces", and the
// "white-space-collapse" values that keep breaks. A browser shows every line
// end in such an element, with the indentation and the blank lines around
// it, so the page optimiser copies the element's lines as they stand.
//
// The sheets are read in the tokens the CSS optimiser reads (escapes,
// strings, comments and white space as a browser reads them), only as far as
// this needs. A rule whose declarations keep line ends contributes the last
// compound of each of its selectors (the element it styles): the type,
// classes and id that an element must have. Ancestors, siblings, attribute
// tests and pseudo-classes are not checked, so every element such a rule can
// reach is found, and some it cannot reach are found too (they only keep a
// few more line ends than they need to). Rules that style only generated
// content (::before, ::after, ::marker...), and selectors no browser reads,
// are left out. Sheets that a page links from another host cannot be read.

#include "core/FolderItem.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

class WhiteSpaceStyles
{
public:
    // Where links of the page are resolved: relative ones against the page's
    // file, root-relative ones below the site's folder. Without a page file
    // no linked or imported sheet is read.
    WhiteSpaceStyles(std::optional<FolderItem> pageFile, std::optional<FolderItem> siteFolder);

    // The rules of a style element's text; the sheets it imports are read.
    void AddSheet(QStringView css);
    // The sheet a link element names (its href as written) and the sheets it
    // imports, each read once per page. Sheet files are read once per
    // process and again only when they change.
    void AddLinkedSheet(const QString &href);

    // No rule of the page's sheets keeps line ends.
    bool IsEmpty() const { return !m_all && m_subjects.empty(); }
    // Grows whenever a sheet adds a rule that keeps line ends.
    size_t RuleCount() const { return m_subjects.size() + (m_all ? 1 : 0); }

    // A start tag of this name, with these class and id attribute values (as
    // the page writes them: character references are read), may be styled by
    // a rule that keeps line ends.
    bool Matches(QStringView name, QStringView classes, QStringView id) const;
    // Some rule may style an element of this name (whatever its attributes).
    bool MayMatchName(QStringView name) const;

    // The declarations of a style attribute keep line ends. value is written
    // as the page writes it: its character references are read first.
    static bool KeepsLineEnds(QStringView value);

    // What an element must have to be styled by a rule: empty parts ask
    // nothing. Names in lower case.
    struct Subject
    {
        QString Tag;
        std::vector<QString> Classes;
        QString Id;
    };
    // The subjects of the rules of a sheet's text that keep line ends, and
    // the links of the sheets it imports, as written.
    struct Rules
    {
        std::vector<Subject> Subjects;
        bool All = false;  // a rule styles every element
        std::vector<QString> Imports;
    };
    static Rules ReadSheet(QStringView css);

private:
    // Matches, the class and id values as a browser reads them.
    bool matchesRead(QStringView name, QStringView classes, QStringView id) const;
    void add(const Rules &rules, const std::optional<FolderItem> &base, int depth);
    void addFile(const QString &path, int depth);

    std::optional<FolderItem> m_pageFile;
    std::optional<FolderItem> m_siteFolder;
    std::vector<Subject> m_subjects;
    bool m_all = false;
    // Some subject asks for no class; the lengths of the classes asked for
    // (bit n: a class of n characters; every bit for one of 64 or more).
    bool m_withoutClass = false;
    quint64 m_classLengths = 0;
    bool m_withId = false;  // some subject asks for an id
    std::vector<QString> m_read;  // sheet files already added
};
