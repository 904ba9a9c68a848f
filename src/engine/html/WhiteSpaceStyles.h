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
// are left out; ::slotted(), ::part() and ::details-content style real
// elements and count for them.
//
// The same reading finds which elements the sheets lay out otherwise than a
// browser does by default (a "display" of their own) and which get generated
// content (a "content" through ::before or ::after): beside such an element
// white space that would otherwise never render may render, so the line pass
// keeps a line end there.
//
// A sheet the page links, preloads or imports that cannot be read from here
// (on another host, in a data: link, a local file that is missing or cannot
// be read, imports nested too deep) could say anything: it counts as a sheet
// whose rules keep line ends and change the layout of every element.
//
// The reading also tells which of the names the tag renames concern
// (TagRenames) the page's sheets name as element types.

#include "core/FolderItem.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

class WhiteSpaceStyles
{
public:
    // Where links of the page are resolved: relative ones against the page's
    // file, root-relative ones below the site's folder. Without a page file
    // no linked or imported sheet is read.
    WhiteSpaceStyles(std::optional<FolderItem> pageFile, std::optional<FolderItem> siteFolder);

    // The page's base link (the first base element's href): the links read
    // after it are resolved against it. A base on another host leaves every
    // relative link unread.
    void SetBase(const QString &href);

    // The rules of a style element's text; the sheets it imports are read.
    // foreign: the text of a style element in SVG or MathML, whose character
    // references are still to read.
    void AddSheet(const QString &css, bool foreign = false);
    // The sheet a link element names (its href as written) and the sheets it
    // imports, each read once per page. Sheet files are read once per
    // process and again only when they change.
    void AddLinkedSheet(const QString &href);

    // The file a link of the page names (as written), resolved as the links
    // of sheets are; nothing when it names no file that can be read from
    // here (another host, a data: link, a base on another host).
    std::optional<QString> LinkedFile(const QString &href) const;

    // Every sheet the page links or imports could be read.
    bool Readable() const { return !m_unreadable; }
    // The names among wanted (of TagRenames' table: a TagRenames::NameSet)
    // that the sheets added so far name as element types. The style
    // elements' texts are read for them only now, and only those that hold
    // one of the names as a word.
    uint16_t TypesNamed(uint16_t wanted) const;

    // No rule of the page's sheets keeps line ends.
    bool IsEmpty() const { return m_lineEnds.Empty(); }
    // Grows whenever a sheet adds a rule that keeps line ends.
    size_t RuleCount() const { return m_lineEnds.Count(); }

    // A start tag of this name, with these class and id attribute values (as
    // the page writes them: character references are read), may be styled by
    // a rule that keeps line ends.
    bool Matches(QStringView name, QStringView classes, QStringView id) const;
    // Some rule may style an element of this name (whatever its attributes).
    bool MayMatchName(QStringView name) const;

    // What a rule does to the box of the elements it styles, as far as the
    // white space beside and just inside them goes: bits that combine.
    enum Layout : uint8_t {
        InlineBox = 1,          // "inline", "contents", or a value that may be anything
        InlineBlock = 2,        // inline-level with insides of its own ("inline-block", "inline-flex"...)
        BlockBox = 4,           // block-level ("block", "flex", "grid", "list-item", the table parts...)
        NoBox = 8,              // "none"
        GeneratedContent = 16,  // ::before or ::after with a content
    };
    // No rule of the page's sheets changes the layout of an element.
    bool NoLayoutRules() const { return m_layout.Empty(); }
    // Grows whenever a sheet adds such a rule.
    size_t LayoutRuleCount() const { return m_layout.Count(); }
    // Some layout rule may style an element of this name.
    bool MayChangeLayoutOf(QStringView name) const { return m_layout.MayMatchName(name); }
    // The Layout bits among wanted that rules give the element, as Matches
    // reads the element.
    uint8_t LayoutOf(QStringView name, QStringView classes, QStringView id, uint8_t wanted) const;

    // The declarations of a style attribute keep line ends. value is written
    // as the page writes it: its character references are read first.
    static bool KeepsLineEnds(QStringView value);
    // The Layout bits that the "display" of a style attribute gives, read as
    // KeepsLineEnds reads it.
    static uint8_t LayoutOfStyle(QStringView value);

    // What an element must have to be styled by a rule: empty parts ask
    // nothing. Names in lower case. Kinds: the Layout bits of a layout rule.
    struct Subject
    {
        QString Tag;
        std::vector<QString> Classes;
        QString Id;
        uint8_t Kinds = 0;
    };
    // The subjects of the rules of a sheet's text that keep line ends, those
    // of its layout rules, and the links of the sheets it imports, as written.
    struct Rules
    {
        std::vector<Subject> Subjects;
        bool All = false;  // a rule styles every element
        std::vector<Subject> Layout;
        uint8_t LayoutOfAll = 0;  // what layout rules give every element
        std::vector<QString> Imports;
        uint16_t Types = 0;  // with types: the names of TagRenames' table named as types
    };
    static Rules ReadSheet(QStringView css, bool types = false);

    // Subjects, looked up fast by what an element has.
    class SubjectSet
    {
    public:
        // A subject of these Kinds.
        void Add(const Subject &s, uint8_t kinds);
        void AddAll(uint8_t kinds);
        bool Empty() const { return m_all == 0 && m_subjects.empty(); }
        size_t Count() const { return m_subjects.size() + (m_all ? 1 : 0); }
        bool MayMatchName(QStringView name) const;
        // The kinds among wanted of the subjects the element matches; class
        // and id values as the page writes them.
        uint8_t Match(QStringView name, QStringView classes, QStringView id, uint8_t wanted) const;

    private:
        uint8_t matchRead(QStringView name, QStringView classes, QStringView id, uint8_t wanted) const;

        std::vector<Subject> m_subjects;
        uint8_t m_kinds = 0;  // of all the subjects
        uint8_t m_all = 0;
        // Some subject asks for no class; the lengths of the classes asked for
        // (bit n: a class of n characters; every bit for one of 64 or more).
        bool m_withoutClass = false;
        quint64 m_classLengths = 0;
        bool m_withId = false;  // some subject asks for an id
    };

private:
    void add(const Rules &rules, const std::optional<FolderItem> &base, int depth);
    void addFile(const QString &path, int depth);
    // A sheet that cannot be read: it may style every element.
    void addUnreadable();
    // Where the page's relative links lead: its file, or its base.
    const std::optional<FolderItem> &linkBase() const { return m_base ? *m_base : m_pageFile; }

    std::optional<FolderItem> m_pageFile;
    std::optional<FolderItem> m_siteFolder;
    // Set by a base element: a file in the folder its link names, or nothing
    // for a base that names no local folder.
    std::optional<std::optional<FolderItem>> m_base;
    SubjectSet m_lineEnds;  // kinds 1
    SubjectSet m_layout;
    std::vector<QString> m_read;  // sheet files already added
    // The style elements' texts, and whether each is foreign content's.
    std::vector<std::pair<QString, bool>> m_sheets;
    uint16_t m_fileTypes = 0;  // the types the sheet files name
    bool m_unreadable = false;
};
