#include "engine/WhiteSpaceStyles.h"

#include "engine/BrokenLinks.h"
#include "engine/TextEncoding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// Imports nested deeper than this are not followed.
constexpr int kDeepestImport = 8;
// Blocks and selector lists nested deeper than this are not read: the rules
// in such a block count for nothing, such a selector for every element.
constexpr int kDeepestNesting = 32;
// A larger file is no style sheet a page really uses.
constexpr qint64 kLargestSheet = 8 * 1024 * 1024;

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_'
        || u >= 0x80 || u == u'\\';
}

// The text without its comments; strings are copied as they are.
QString withoutComments(QStringView css)
{
    QString out;
    out.reserve(css.size());
    const qsizetype n = css.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = css[i];
        if (c == u'"' || c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && css[j] != c && css[j] != u'\n')
                j += css[j] == u'\\' ? 2 : 1;
            j = std::min(j + 1, n);
            out.append(css.mid(i, j - i));
            i = j;
        } else if (c == u'/' && i + 1 < n && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            i = end < 0 ? n : end + 2;
            out.append(u' ');
        } else {
            qsizetype j = i + 1;
            while (j < n && css[j] != u'"' && css[j] != u'\'' && css[j] != u'/')
                ++j;
            out.append(css.mid(i, j - i));
            i = j;
        }
    }
    return out;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The position after the escape whose backslash stands at i: up to six hex
// digits and the blank that ends them, or one character.
qsizetype afterEscape(QStringView css, qsizetype i)
{
    ++i;
    qsizetype digits = 0;
    while (digits < 6 && i < css.size() && hexValue(css[i]) >= 0) {
        ++i;
        ++digits;
    }
    if (digits == 0)
        return std::min(i + 1, css.size());
    return i < css.size() && isSpace(css[i]) ? i + 1 : i;
}

// The position of the first of stops in css at or after i, outside strings,
// parentheses and brackets; css.size() when there is none.
qsizetype findOutside(QStringView css, qsizetype i, QStringView stops)
{
    int depth = 0;
    const qsizetype n = css.size();
    while (i < n) {
        const QChar c = css[i];
        if (c == u'\\') {
            i = afterEscape(css, i);
            continue;
        }
        if (c == u'"' || c == u'\'') {
            ++i;
            while (i < n && css[i] != c)
                i += css[i] == u'\\' ? 2 : 1;
        } else if (c == u'(' || c == u'[') {
            ++depth;
        } else if ((c == u')' || c == u']') && depth > 0) {
            --depth;
        } else if (depth == 0 && stops.contains(c)) {
            return i;
        }
        ++i;
    }
    return n;
}

// The position after the "}" that closes the block whose content starts at i.
qsizetype skipBlock(QStringView css, qsizetype i)
{
    int depth = 1;
    while (i < css.size()) {
        i = findOutside(css, i, u"{}");
        if (i >= css.size())
            break;
        depth += css[i] == u'{' ? 1 : -1;
        ++i;
        if (depth == 0)
            break;
    }
    return i;
}

// An identifier from i, its escapes read ("\:" or "\3A " for ":"),
// lower-cased when asked; i moves past it.
QString readName(QStringView css, qsizetype &i, qsizetype end, bool lower)
{
    QString name;
    while (i < end && isNameChar(css[i])) {
        if (css[i] != u'\\') {
            name.append(css[i++]);
            continue;
        }
        ++i;
        char32_t code = 0;
        int digits = 0;
        while (digits < 6 && i < end && hexValue(css[i]) >= 0) {
            code = code * 16 + char32_t(hexValue(css[i]));
            ++i;
            ++digits;
        }
        if (digits > 0) {
            if (i < end && isSpace(css[i]))
                ++i;  // the blank that ends the code
            if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                code = 0xFFFD;
            name.append(QString::fromUcs4(&code, 1));
        } else if (i < end) {
            name.append(css[i++]);
        }
    }
    return lower ? name.toLower() : name;
}

// text holds word (lower-case ASCII) in any letter case: a scan for its
// first letter, faster than a case-blind search of the whole text.
bool containsWord(QStringView text, QLatin1String word)
{
    auto lowered = [](QChar c) {
        const char16_t u = c.unicode();
        return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    };
    const char16_t first = char16_t(word[0].unicode());
    const qsizetype last = text.size() - word.size();
    for (qsizetype i = 0; i <= last; ++i) {
        if (lowered(text[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < word.size() && lowered(text[i + k]) == char16_t(word[k].unicode()))
            ++k;
        if (k == word.size())
            return true;
    }
    return false;
}

bool oneOf(QStringView word, std::initializer_list<const char16_t *> words)
{
    return std::any_of(words.begin(), words.end(),
                       [word](const char16_t *w) { return word.compare(QStringView(w), Qt::CaseInsensitive) == 0; });
}

// Elements whose lines the page optimiser keeps whatever their style.
bool keptAnyway(const QString &tag)
{
    return oneOf(tag, {u"pre", u"textarea", u"xmp", u"listing", u"plaintext", u"script", u"style", u"title"});
}

struct Subjects
{
    std::vector<WhiteSpaceStyles::Subject> list;
    bool all = false;

    void add(const Subjects &other)
    {
        all = all || other.all;
        list.insert(list.end(), other.list.begin(), other.list.end());
    }
};

Subjects subjectsOf(QStringView selectors, const Subjects *parent, int depth);

// The subject of one compound selector [from, to).
Subjects compoundSubject(QStringView css, qsizetype from, qsizetype to, const Subjects *parent, int depth)
{
    WhiteSpaceStyles::Subject subject;
    bool own = false;
    bool nesting = false;
    Subjects inner;
    bool innerSeen = false;
    qsizetype i = from;
    while (i < to) {
        const QChar c = css[i];
        if (c == u'.' || c == u'#') {
            ++i;
            QString name = readName(css, i, to, false);
            if (name.isEmpty())
                continue;
            own = true;
            if (c == u'.')
                subject.Classes.push_back(std::move(name));
            else
                subject.Id = std::move(name);
        } else if (c == u'[') {
            i = std::min(to, findOutside(css, i + 1, u"]") + 1);
        } else if (c == u':') {
            const bool element = i + 1 < to && css[i + 1] == u':';
            i += element ? 2 : 1;
            const QString name = readName(css, i, to, true);
            qsizetype argsEnd = i;
            if (i < to && css[i] == u'(')
                argsEnd = std::min(to, findOutside(css, i + 1, u")"));
            const QStringView args = argsEnd > i ? css.mid(i + 1, argsEnd - i - 1) : QStringView();
            i = argsEnd > i ? argsEnd + 1 : i;
            // The first line and letter are the element's own text; every
            // other pseudo-element is another box (generated content, a
            // marker, a placeholder...).
            if (element || oneOf(name, {u"before", u"after"})) {
                if (!oneOf(name, {u"first-line", u"first-letter"}))
                    return {};
            } else if (oneOf(name, {u"is", u"where", u"matches", u"-webkit-any", u"-moz-any"})) {
                inner.add(subjectsOf(args, parent, depth + 1));
                innerSeen = true;
            }
        } else if (c == u'&') {
            nesting = true;
            ++i;
        } else if (c == u'*') {
            ++i;
        } else if (c == u'|') {
            // A namespace before it: the name after the bar is the type.
            ++i;
            subject.Tag.clear();
        } else if (isNameChar(c)) {
            subject.Tag = readName(css, i, to, true);
            own = own || !subject.Tag.isEmpty();
        } else {
            ++i;
        }
    }
    if (own) {
        if (!subject.Tag.isEmpty() && keptAnyway(subject.Tag))
            return {};
        Subjects s;
        s.list.push_back(std::move(subject));
        return s;
    }
    if (innerSeen)
        return inner;
    if (nesting && parent)
        return *parent;
    Subjects s;
    s.all = true;
    return s;
}

// The subjects of a selector list: the last compound of each selector.
Subjects subjectsOf(QStringView selectors, const Subjects *parent, int depth)
{
    Subjects result;
    if (depth > kDeepestNesting) {
        result.all = true;
        return result;
    }
    qsizetype from = 0;
    while (from <= selectors.size()) {
        const qsizetype comma = findOutside(selectors, from, u",");
        // The last compound: what follows the last combinator outside
        // parentheses and brackets.
        qsizetype start = from;
        qsizetype end = comma;
        while (end > start && isSpace(selectors[end - 1]))
            --end;
        qsizetype i = start;
        while (i < end) {
            const qsizetype next = findOutside(selectors, i, u" \t\n\r\f>+~");
            if (next >= end)
                break;
            i = next + 1;
            start = i;
        }
        while (start < end && isSpace(selectors[start]))
            ++start;
        if (start < end)
            result.add(compoundSubject(selectors, start, end, parent, depth));
        from = comma + 1;
    }
    return result;
}

// The link of an "@import" statement: url(...) or a string.
QString importLink(QStringView statement)
{
    QStringView rest = statement.mid(7).trimmed();
    if (rest.startsWith(u"url(", Qt::CaseInsensitive)) {
        const qsizetype close = rest.indexOf(u')');
        rest = rest.mid(4, close < 0 ? -1 : close - 4).trimmed();
    }
    if (!rest.isEmpty() && (rest.front() == u'"' || rest.front() == u'\'')) {
        const qsizetype close = rest.indexOf(rest.front(), 1);
        return rest.mid(1, close < 0 ? -1 : close - 1).toString();
    }
    const qsizetype space = rest.indexOf(u' ');
    return rest.left(space).toString();
}

// A rule's selector list, read into subjects only when the rule keeps line
// ends (most rules of a sheet do not).
struct Selector
{
    explicit Selector(QStringView text, const Selector *around = nullptr) : prelude(text), parent(around) {}

    QStringView prelude;
    const Selector *parent;
    mutable std::optional<Subjects> subjects;

    const Subjects &get() const
    {
        if (!subjects)
            subjects = subjectsOf(prelude, parent ? &parent->get() : nullptr, 0);
        return *subjects;
    }
};

class SheetReader
{
public:
    explicit SheetReader(QStringView css, WhiteSpaceStyles::Rules &rules) : m_css(css), m_rules(rules) {}

    // The rules from i up to the "}" that closes their block, or the end.
    void rules(qsizetype &i)
    {
        const qsizetype n = m_css.size();
        while (i < n) {
            while (i < n && isSpace(m_css[i]))
                ++i;
            if (i >= n)
                return;
            if (m_css[i] == u'}') {
                ++i;
                return;
            }
            const qsizetype stop = findOutside(m_css, i, u"{;}");
            const QStringView prelude = m_css.mid(i, stop - i).trimmed();
            if (stop >= n || m_css[stop] != u'{') {
                if (prelude.startsWith(u"@import", Qt::CaseInsensitive))
                    m_rules.Imports.push_back(importLink(prelude));
                i = stop < n && m_css[stop] == u';' ? stop + 1 : stop;
                continue;
            }
            i = stop + 1;
            block(i, [&] {
                if (prelude.startsWith(u'@')) {
                    qsizetype k = 1;
                    const QString name = readName(prelude, k, prelude.size(), true);
                    if (oneOf(name, {u"media", u"supports", u"layer", u"container", u"document", u"-moz-document",
                                     u"scope", u"starting-style"}))
                        rules(i);
                    else
                        i = skipBlock(m_css, i);
                } else {
                    const Selector selector(prelude);
                    if (body(i, selector))
                        keep(selector.get());
                }
            });
        }
    }

private:
    // A rule's declarations from i to the "}" that closes them, nested rules
    // included; true when a declaration of the rule itself keeps line ends.
    bool body(qsizetype &i, const Selector &selector)
    {
        bool keeps = false;
        const qsizetype n = m_css.size();
        while (i < n) {
            const qsizetype stop = findOutside(m_css, i, u"{;}");
            const QStringView item = m_css.mid(i, stop - i).trimmed();
            if (stop >= n || m_css[stop] != u'{') {
                keeps = keeps || WhiteSpaceStyles::KeepsLineEnds(item);
                i = stop + 1;
                if (stop >= n || m_css[stop] == u'}')
                    break;
                continue;
            }
            i = stop + 1;
            block(i, [&] {
                if (item.startsWith(u'@')) {
                    // A condition inside the rule: its declarations are the rule's.
                    keeps = body(i, selector) || keeps;
                } else {
                    const Selector nested(item, &selector);
                    if (body(i, nested))
                        keep(nested.get());
                }
            });
        }
        return keeps;
    }

    // Reads the block whose content starts at i with read, one level deeper;
    // past the deepest level the block is passed over.
    template <typename Read>
    void block(qsizetype &i, Read read)
    {
        if (m_depth >= kDeepestNesting) {
            i = skipBlock(m_css, i);
            return;
        }
        ++m_depth;
        read();
        --m_depth;
    }

    void keep(const Subjects &subjects)
    {
        m_rules.All = m_rules.All || subjects.all;
        m_rules.Subjects.insert(m_rules.Subjects.end(), subjects.list.begin(), subjects.list.end());
    }

    QStringView m_css;
    WhiteSpaceStyles::Rules &m_rules;
    int m_depth = 0;
};

// The rules of sheet files, kept while the file stays as it was.
class SheetFiles
{
public:
    static std::shared_ptr<const WhiteSpaceStyles::Rules> Read(const QString &path)
    {
        const QFileInfo info(path);
        if (!info.isFile() || info.size() > kLargestSheet)
            return {};
        const Version version{info.size(), info.lastModified().toMSecsSinceEpoch()};
        static std::mutex lock;
        static QHash<QString, Entry> files;
        {
            std::lock_guard<std::mutex> guard(lock);
            const auto known = files.constFind(path);
            if (known != files.constEnd() && known->version == version)
                return known->rules;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = TextEncoding::Decode(file.read(kLargestSheet), false).Text;
        auto rules = std::make_shared<const WhiteSpaceStyles::Rules>(WhiteSpaceStyles::ReadSheet(text));
        std::lock_guard<std::mutex> guard(lock);
        if (files.size() > 1024)
            files.clear();
        files.insert(path, Entry{version, rules});
        return rules;
    }

private:
    struct Version
    {
        qint64 size = -1;
        qint64 modified = 0;
        bool operator==(const Version &o) const { return size == o.size && modified == o.modified; }
    };
    struct Entry
    {
        Version version;
        std::shared_ptr<const WhiteSpaceStyles::Rules> rules;
    };
};

// Equal but for letter case; texts of other lengths differ at once.
bool sameName(QStringView a, QStringView b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

WhiteSpaceStyles::WhiteSpaceStyles(std::optional<FolderItem> pageFile, std::optional<FolderItem> siteFolder)
    : m_pageFile(std::move(pageFile)), m_siteFolder(std::move(siteFolder))
{
}

WhiteSpaceStyles::Rules WhiteSpaceStyles::ReadSheet(QStringView css)
{
    Rules rules;
    if (!containsWord(css, QLatin1String("white-space")) && !containsWord(css, QLatin1String("@import")))
        return rules;
    const QString text = withoutComments(css);
    SheetReader reader(text, rules);
    qsizetype i = 0;
    while (i < text.size())
        reader.rules(i);
    return rules;
}

void WhiteSpaceStyles::AddSheet(QStringView css)
{
    add(ReadSheet(css), m_pageFile, 0);
}

void WhiteSpaceStyles::AddLinkedSheet(const QString &href)
{
    if (!m_pageFile)
        return;
    const std::optional<QString> path = CheckLinks::LocalPath(href.trimmed(), m_pageFile, m_siteFolder);
    if (path && !path->isEmpty())
        addFile(*path, 0);
}

void WhiteSpaceStyles::add(const Rules &rules, const std::optional<FolderItem> &base, int depth)
{
    m_all = m_all || rules.All;
    m_subjects.insert(m_subjects.end(), rules.Subjects.begin(), rules.Subjects.end());
    for (const Subject &s : rules.Subjects) {
        m_withoutClass = m_withoutClass || s.Classes.empty();
        for (const QString &c : s.Classes)
            m_classLengths |= c.size() >= 64 ? ~quint64(0) : quint64(1) << c.size();
    }
    if (!base || depth >= kDeepestImport)
        return;
    for (const QString &link : rules.Imports) {
        const std::optional<QString> path = CheckLinks::LocalPath(link.trimmed(), base, m_siteFolder);
        if (path && !path->isEmpty())
            addFile(*path, depth + 1);
    }
}

void WhiteSpaceStyles::addFile(const QString &path, int depth)
{
    if (std::find(m_read.begin(), m_read.end(), path) != m_read.end())
        return;
    m_read.push_back(path);
    if (const std::shared_ptr<const Rules> rules = SheetFiles::Read(path))
        add(*rules, FolderItem(path), depth);
}

bool WhiteSpaceStyles::MayMatchName(QStringView name) const
{
    if (m_all)
        return true;
    return std::any_of(m_subjects.begin(), m_subjects.end(),
                       [name](const Subject &s) { return s.Tag.isEmpty() || sameName(name, s.Tag); });
}

bool WhiteSpaceStyles::Matches(QStringView name, QStringView classes, QStringView id) const
{
    if (m_all)
        return true;
    // The element's classes, read once; only those as long as a class some
    // rule asks for can count. They are compared as a page in quirks mode
    // compares them: the wider of the two readings.
    QVarLengthArray<QStringView, 8> own;
    for (qsizetype i = 0, n = classes.size(); i < n;) {
        while (i < n && isSpace(classes[i]))
            ++i;
        qsizetype j = i;
        while (j < n && !isSpace(classes[j]))
            ++j;
        if (j > i && (j - i >= 64 || (m_classLengths >> (j - i)) & 1))
            own.append(classes.mid(i, j - i));
        i = j;
    }
    if (own.isEmpty() && !m_withoutClass)
        return false;
    id = id.trimmed();
    for (const Subject &s : m_subjects) {
        if ((!s.Tag.isEmpty() && !sameName(name, s.Tag)) || (!s.Id.isEmpty() && !sameName(id, s.Id)))
            continue;
        bool all = true;
        for (const QString &c : s.Classes) {
            bool found = false;
            for (QStringView o : own) {
                if (sameName(o, c)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

bool WhiteSpaceStyles::KeepsLineEnds(QStringView declarations)
{
    if (!containsWord(declarations, QLatin1String("white-space")))
        return false;
    QString stripped;
    if (declarations.contains(u"/*")) {
        stripped = withoutComments(declarations);
        declarations = stripped;
    }
    qsizetype i = 0;
    while (i < declarations.size()) {
        const qsizetype end = findOutside(declarations, i, u";");
        const QStringView declaration = declarations.mid(i, end - i);
        i = end + 1;
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0)
            continue;
        const QStringView property = declaration.left(colon).trimmed();
        if (!oneOf(property, {u"white-space", u"white-space-collapse"}))
            continue;
        QStringView value = declaration.mid(colon + 1).trimmed();
        const qsizetype bang = value.indexOf(u'!');
        if (bang >= 0)
            value = value.left(bang).trimmed();
        // Every value but these keeps line ends, or may (a variable).
        qsizetype k = 0;
        while (k < value.size()) {
            while (k < value.size() && isSpace(value[k]))
                ++k;
            qsizetype w = k;
            while (w < value.size() && !isSpace(value[w]))
                ++w;
            if (w > k
                && !oneOf(value.mid(k, w - k), {u"normal", u"nowrap", u"wrap", u"collapse", u"initial", u"inherit",
                                                u"unset", u"revert", u"revert-layer"}))
                return true;
            k = w;
        }
    }
    return false;
}
