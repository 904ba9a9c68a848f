#pragma once

// Which of the renames the page rules ask for (strong to b, code to tt...) a
// page allows. A rename must change nothing a reader of the page can see or
// a script of it can find, so one happens only where the page cannot tell
// the two names apart:
// - browsers give both names the same default rendering (the groups of
//   kNames below; address is a block, so it is alike with no other name,
//   and a name the table does not know is alike with none);
// - no selector of the page's style sheets names either name as a type (the
//   sheets' reading, WhiteSpaceStyles, finds the names);
// - no script of the page (inline, in an event attribute or a javascript:
//   link, or a local file it links) holds the old name as a word in a
//   string, template or regular-expression literal, where a selector or a
//   tag name could stand; a script of another type than JavaScript is read
//   as plain text, every word of it counting;
// - every sheet and script of the page could be read: one on another host,
//   in a data: link or missing could say anything.
// The page walk asks for the renames as it meets the tags and writes the old
// names; once the walk is over, and every sheet and script of the page is
// known, Allowed gives the renames to make, all tags of an old and a new name
// alike. The scripts are read only then, and only when a rename was asked for.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TagRenames
{
public:
    // A set of the names of the table, one bit each.
    using NameSet = uint16_t;
    static constexpr int kNameCount = 12;
    static constexpr NameSet kAllNames = NameSet((1u << kNameCount) - 1);

    // The bit of an element name of the table (any letter case), 0 for
    // other names.
    static NameSet Bit(QStringView name);
    // Browsers give elements of the two names the same default rendering.
    static bool Alike(QStringView a, QStringView b);

    // The names of the table that a selector list (or the prelude of an
    // @scope or @supports rule) names as an element type, escapes read:
    // anywhere in it, inside :is(), :not(), :has(), ::slotted() and the
    // like too; classes, ids, attribute tests and pseudo-class names are no
    // types. A compound that counts its element's siblings by type
    // (:first-of-type...) without a type of its own names every name.
    static NameSet TypesInSelectors(QStringView selectors);
    // The names among wanted that a JavaScript text holds as a word (in
    // any letter case, escapes read) in one of its literals.
    static NameSet NamesInScript(QStringView script, NameSet wanted = kAllNames);
    // The names among wanted that a text holds as a word anywhere.
    static NameSet NamesInText(QStringView text, NameSet wanted = kAllNames);

    // A rename a rule asks for: the tag whose name (oldName, as written)
    // stands at at in the page's new text is to be named newName.
    void Ask(qsizetype at, QStringView oldName, const QString &newName);
    bool Asked() const { return !m_asked.empty(); }

    // The scripts of the page, as the walk meets them: texts that live as
    // long as this object. javaScript: the text is JavaScript (a script
    // element without a type, or of a JavaScript type, an event attribute);
    // foreign: the text of an SVG or MathML script, with its character
    // references still to read.
    void AddScript(QStringView text, bool javaScript, bool foreign = false);
    // An attribute value as the page writes it (its character references
    // unread) that holds a script: an event attribute's, a javascript: link.
    void AddScriptAttribute(const QString &value);
    // A script file the page links: its path, or nothing when it cannot be
    // read from here (another host, a data: link).
    void AddScriptFile(const std::optional<QString> &path);

    struct Rename
    {
        qsizetype At;
        qsizetype OldLength;
        const QString *NewName;
    };
    // The renames to make, in page order, given the names among those
    // asked for that the page's sheets name as types (asked only when some
    // rename may be made) and whether every sheet could be read.
    std::vector<Rename> Allowed(const std::function<NameSet(NameSet)> &sheetTypes, bool sheetsReadable) const;

private:
    enum class ScriptKind : uint8_t { JavaScript, Other, Attribute };
    struct Script
    {
        QStringView Text;   // an element's
        QString Attribute;  // an attribute's value (a rule may have made it anew)
        ScriptKind Kind;
        bool Foreign;
    };
    struct Request
    {
        qsizetype At;
        qsizetype OldLength;
        const QString *NewName;
        NameSet Old;
        NameSet New;
        bool Alike;
    };

    // The old names among wanted that the page's scripts hold; every name
    // when one cannot be read.
    NameSet scriptNames(NameSet wanted) const;

    std::vector<Request> m_asked;
    const QString *m_lastNewName = nullptr;
    int m_lastNewIndex = -1;
    std::vector<Script> m_scripts;
    std::vector<QString> m_files;
    bool m_unreadableScript = false;
};
