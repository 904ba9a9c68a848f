#include "engine/html/TagRenames.h"

#include "engine/css/CssTokenizer.h"
#include "engine/html/FileCache.h"
#include "engine/markup/CharacterReferences.h"
#include "engine/markup/TextEncoding.h"
#include "engine/script/ScriptLexer.h"

#include <QUrl>

#include <algorithm>
#include <string_view>

namespace {

// The element names whose default rendering browsers share in groups: bold
// (b, strong), italic (i, em, cite, dfn, var), monospace (tt, code, kbd,
// samp). address is italic too, but a block: a group of its own.
struct KnownName
{
    std::u16string_view Name;
    uint8_t Group;
};
constexpr KnownName kNames[TagRenames::kNameCount] = {
    {u"b", 0},   {u"strong", 0}, {u"i", 1},  {u"em", 1},   {u"cite", 1}, {u"dfn", 1},
    {u"var", 1}, {u"tt", 2},     {u"code", 2}, {u"kbd", 2}, {u"samp", 2}, {u"address", 3},
};
constexpr qsizetype kLongestName = 7;

// The place of name (ASCII letters in any letter case) in kNames, or -1.
// Asked for every renamed tag: told by the name's length and letters.
int indexOf(QStringView name)
{
    const qsizetype n = name.size();
    if (n == 0 || n > kLongestName)
        return -1;
    char16_t lowered[kLongestName];
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t u = name[k].unicode();
        lowered[k] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    const std::u16string_view key(lowered, size_t(n));
    auto is = [&key](int k) { return kNames[k].Name == key ? k : -1; };
    switch (n) {
    case 1:
        return key[0] == u'b' ? 0 : key[0] == u'i' ? 2 : -1;
    case 2:
        return key[0] == u'e' ? is(3) : is(7);
    case 3:
        return key[0] == u'd' ? is(5) : key[0] == u'v' ? is(6) : is(9);
    case 4:
        return key[1] == u'i' ? is(4) : key[1] == u'o' ? is(8) : is(10);
    case 6:
        return is(1);
    case 7:
        return is(11);
    default:
        return -1;
    }
}

// A character of a CSS name, as a selector or a tag name holds it.
bool isNameChar(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-'
        || u >= 0x80;
}

int hexValue(char16_t u)
{
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The character a JavaScript escape at t[i] ("\") stands for, and where the
// text goes on after it: "\x41", "\u0041" and "\u{41}" give their
// character, an escaped line end gives nothing (0), any other escape a
// character that is no part of a name (1; "\s" in a regular expression is
// no "s").
char32_t readEscape(QStringView t, qsizetype &i)
{
    const qsizetype n = t.size();
    ++i;  // past "\"
    if (i >= n)
        return 1;
    const char16_t c = t[i].unicode();
    auto hex = [&](qsizetype from, qsizetype count) -> int64_t {
        if (from + count > n)
            return -1;
        int64_t v = 0;
        for (qsizetype k = 0; k < count; ++k) {
            const int h = hexValue(t[from + k].unicode());
            if (h < 0)
                return -1;
            v = v * 16 + h;
        }
        return v;
    };
    if (c == u'x') {
        const int64_t v = hex(i + 1, 2);
        if (v >= 0) {
            i += 3;
            return char32_t(v);
        }
    } else if (c == u'u') {
        if (i + 1 < n && t[i + 1] == u'{') {
            const qsizetype close = t.indexOf(u'}', i + 2);
            if (close > i + 2 && close - i - 2 <= 6) {
                const int64_t v = hex(i + 2, close - i - 2);
                if (v >= 0) {
                    i = close + 1;
                    return v > 0x10FFFF ? 1 : char32_t(v);
                }
            }
        } else {
            const int64_t v = hex(i + 1, 4);
            if (v >= 0) {
                i += 5;
                return char32_t(v);
            }
        }
    } else if (c == u'\r') {
        i += i + 1 < n && t[i + 1] == u'\n' ? 2 : 1;
        return 0;
    } else if (c == u'\n' || c == 0x2028 || c == 0x2029) {
        ++i;
        return 0;
    }
    ++i;
    return 1;
}

// The names among wanted that text holds as words: runs of name characters
// with none before or after them. With escapes, JavaScript's escapes are
// read first.
TagRenames::NameSet namesAsWords(QStringView text, TagRenames::NameSet wanted, bool escapes)
{
    TagRenames::NameSet found = 0;
    char16_t word[kLongestName];
    qsizetype length = 0;  // of the word so far (longer ones than a name are only counted)
    auto wordEnds = [&] {
        if (length > 0 && length <= kLongestName) {
            const int k = indexOf(QStringView(word, length));
            if (k >= 0)
                found |= TagRenames::NameSet(1u << k) & wanted;
        }
        length = 0;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && found != wanted;) {
        char32_t c = text[i].unicode();
        if (c == u'\\' && escapes) {
            c = readEscape(text, i);
            if (c == 0)
                continue;  // an escaped line end: the word goes on
        } else {
            ++i;
        }
        if (c >= 0x80 || isNameChar(char16_t(c))) {
            // Characters beyond ASCII are parts of names, never of the table's.
            if (length < kLongestName)
                word[length] = c < 0x80 ? char16_t(c) : char16_t(0xFFFF);
            ++length;
        } else {
            wordEnds();
        }
    }
    wordEnds();
    return found;
}

// A pseudo-class that counts an element's siblings of its own type.
bool countsByType(QStringView name)
{
    return name.endsWith(u"-of-type", Qt::CaseInsensitive);
}

// A functional pseudo-class or pseudo-element whose arguments are no
// selectors: a language, a direction, a state, a part's or a highlight's
// name. (The arguments of any other are read as selectors.)
bool takesNoSelectors(QStringView name)
{
    for (const char16_t *n : {u"lang", u"dir", u"state", u"part", u"highlight"})
        if (name.compare(QStringView(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The names of the table each script file holds in its literals, kept
// while the file stays as it was; nothing for a file that cannot be read.
std::optional<TagRenames::NameSet> scriptFileNames(const QString &path)
{
    // A larger script cannot be read here.
    constexpr qint64 kLargestScript = 32 * 1024 * 1024;
    static FileCache<TagRenames::NameSet> files;
    return files.Get(path, kLargestScript, [](const QByteArray &bytes) {
        return TagRenames::NamesInScript(TextEncoding::Decode(bytes, false).Text);
    });
}

}  // namespace

TagRenames::NameSet TagRenames::Bit(QStringView name)
{
    const int k = indexOf(name);
    return k < 0 ? 0 : NameSet(1u << k);
}

namespace {

bool alike(int a, int b)
{
    return a >= 0 && b >= 0 && kNames[a].Group == kNames[b].Group;
}

TagRenames::NameSet bitOf(int k)
{
    return k < 0 ? 0 : TagRenames::NameSet(1u << k);
}

}  // namespace

bool TagRenames::Alike(QStringView a, QStringView b)
{
    return alike(indexOf(a), indexOf(b));
}

TagRenames::NameSet TagRenames::TypesInSelectors(QStringView s)
{
    using namespace mConditions::CssTokenizer;
    NameSet found = 0;
    // Whether the compound read so far has a type, for each bracket open
    // (the arguments of :is() and the like are selectors of their own).
    std::vector<bool> typed{false};
    bool afterDot = false;    // a class name follows
    bool afterColon = false;  // a pseudo-class or pseudo-element name follows
    qsizetype pos = 0;
    while (pos < s.size() && found != kAllNames) {
        const Token tok = NextToken(s, pos);
        pos = tok.end;
        const QStringView text = s.mid(tok.start, tok.end - tok.start);
        const bool dot = afterDot;
        const bool colon = afterColon;
        afterDot = false;
        afterColon = false;
        switch (tok.kind) {
        case Kind::Ident:
            if (colon) {
                if (!typed.back() && countsByType(Unescaped(text)))
                    found = kAllNames;
            } else if (!dot) {
                found |= Bit(text.contains(u'\\') ? QStringView(Unescaped(text)) : text);
                typed.back() = true;
            }
            break;
        case Kind::Function: {
            const QString name = colon ? Unescaped(text.chopped(1)) : QString();
            if (colon && !typed.back() && countsByType(name))
                found = kAllNames;
            if (colon && takesNoSelectors(name)) {
                int depth = 1;
                while (pos < s.size() && depth > 0) {
                    const Token inner = NextToken(s, pos);
                    pos = inner.end;
                    depth += inner.kind == Kind::Function || inner.kind == Kind::LeftParen ? 1
                        : inner.kind == Kind::RightParen                                 ? -1
                                                                                         : 0;
                }
                break;
            }
            typed.push_back(false);
            break;
        }
        case Kind::LeftParen:
            typed.push_back(false);
            break;
        case Kind::RightParen:
            if (typed.size() > 1)
                typed.pop_back();
            break;
        case Kind::LeftSquare: {
            // An attribute test: names and values, no types.
            int depth = 1;
            while (pos < s.size() && depth > 0) {
                const Token inner = NextToken(s, pos);
                pos = inner.end;
                depth += inner.kind == Kind::LeftSquare ? 1 : inner.kind == Kind::RightSquare ? -1 : 0;
            }
            break;
        }
        case Kind::Colon:
            afterColon = true;
            break;
        case Kind::Delim: {
            const QChar c = s[tok.start];
            if (c == u'.')
                afterDot = true;
            else if (c == u'>' || c == u'+' || c == u'~')
                typed.back() = false;
            break;
        }
        case Kind::WhiteSpace:
        case Kind::Comma:
            typed.back() = false;
            break;
        default:
            break;
        }
        // A quote or a comment between ":" and the name: no pseudo name.
        if (tok.kind == Kind::Comment) {
            afterDot = dot;
            afterColon = colon;
        }
    }
    return found;
}

TagRenames::NameSet TagRenames::NamesInText(QStringView text, NameSet wanted)
{
    return wanted == 0 ? 0 : namesAsWords(text, wanted, false);
}

TagRenames::NameSet TagRenames::NamesInScript(QStringView script, NameSet wanted)
{
    using namespace mConditions::ScriptLexing;
    // Most scripts hold none of the names as a word anywhere: no need to
    // read them token by token.
    const NameSet anywhere = wanted == 0 ? 0 : namesAsWords(script, wanted, true);
    if (anywhere == 0)
        return 0;
    NameSet found = 0;
    try {
        ScriptLexer lexer(script, mConditions::ScriptLanguage::JavaScript);
        Token tok{Kind::Space, 0, 0};
        while (found != anywhere && lexer.nextJavaScriptToken(tok)) {
            if (tok.kind == Kind::Literal)
                found |= namesAsWords(script.mid(tok.start, tok.end - tok.start), anywhere, true);
        }
    } catch (const NestingTooDeep &) {
        return anywhere;  // not read to its end: every word may be in a literal
    }
    return found;
}

void TagRenames::Ask(qsizetype at, QStringView oldName, const QString &newName)
{
    // The rules' new names are few: the last one's place is kept.
    if (&newName != m_lastNewName) {
        m_lastNewName = &newName;
        m_lastNewIndex = indexOf(newName);
    }
    const int old = indexOf(oldName);
    m_asked.push_back({at, oldName.size(), &newName, bitOf(old), bitOf(m_lastNewIndex), alike(old, m_lastNewIndex)});
}

void TagRenames::AddScript(QStringView text, bool javaScript, bool foreign)
{
    m_scripts.push_back({text, QString(), javaScript ? ScriptKind::JavaScript : ScriptKind::Other, foreign});
}

void TagRenames::AddScriptAttribute(const QString &value)
{
    m_scripts.push_back({QStringView(), value, ScriptKind::Attribute, false});
}

void TagRenames::AddScriptFile(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        m_unreadableScript = true;
    else if (std::find(m_files.begin(), m_files.end(), *path) == m_files.end())
        m_files.push_back(*path);
}

TagRenames::NameSet TagRenames::scriptNames(NameSet wanted) const
{
    NameSet found = 0;
    for (const Script &script : m_scripts) {
        if (found == wanted)
            return found;
        const NameSet still = wanted & ~found;
        switch (script.Kind) {
        case ScriptKind::JavaScript:
            // An SVG script's references would have to be read first.
            found |= script.Foreign && script.Text.contains(u'&') ? still : NamesInScript(script.Text, still);
            break;
        case ScriptKind::Other:
            found |= NamesInText(script.Text, still);
            break;
        case ScriptKind::Attribute: {
            std::optional<QString> code;
            if (script.Attribute.contains(u'&'))
                code = CharacterReferences::DecodeAttributeValue(script.Attribute);
            else
                code = script.Attribute;
            if (!code) {
                found |= still;  // a reference this program cannot read may spell anything
                break;
            }
            found |= NamesInScript(*code, still);
            // A javascript: link runs its text after its %-escapes.
            if (code->contains(u'%'))
                found |= NamesInScript(QUrl::fromPercentEncoding(code->toUtf8()), still);
            break;
        }
        }
    }
    for (const QString &path : m_files) {
        if (found == wanted)
            break;
        const std::optional<NameSet> names = scriptFileNames(path);
        found |= names ? *names & wanted : wanted;
    }
    return found;
}

std::vector<TagRenames::Rename> TagRenames::Allowed(const std::function<NameSet(NameSet)> &readSheetTypes,
                                                    bool sheetsReadable) const
{
    std::vector<Rename> allowed;
    if (!sheetsReadable || m_unreadableScript)
        return allowed;
    NameSet names = 0;  // of the renames browsers show alike
    for (const Request &a : m_asked)
        if (a.Alike)
            names |= a.Old | a.New;
    if (names == 0)
        return allowed;
    const NameSet sheetTypes = readSheetTypes(names);
    // The old names that the sheets leave free; only they are looked for
    // in the scripts.
    NameSet wanted = 0;
    for (const Request &a : m_asked)
        if (a.Alike && !(sheetTypes & (a.Old | a.New)))
            wanted |= a.Old;
    if (wanted == 0)
        return allowed;
    const NameSet blocked = sheetTypes | scriptNames(wanted);
    for (const Request &a : m_asked)
        if (a.Alike && !(blocked & a.Old) && !(sheetTypes & a.New))
            allowed.push_back({a.At, a.OldLength, a.NewName});
    return allowed;
}
