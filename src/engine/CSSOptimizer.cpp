#include "engine/CSSOptimizer.h"

#include "core/StringFunctions.h"
#include "engine/ColorShortener.h"
#include "engine/SectionOptimizer.h"
#include "platform/Dictionary.h"

#include <QStringList>

#include <algorithm>
#include <vector>

// Every CSS pass here works on tokens, so that the inside of strings, of
// url(...) and of comments is never mistaken for syntax, and each pass is one
// walk over the text.

namespace mConditions {

namespace {

using StringFunctions::IsOneOf;

enum class CssKind { Space, Comment, Literal, Word, Punct };

struct CssToken
{
    CssKind kind;
    qsizetype start;
    qsizetype end;  // one past the last character
};

bool isCssSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

bool isCssPunct(QChar c)
{
    switch (c.unicode()) {
    case u'{': case u'}': case u';': case u':': case u',': case u'(': case u')': case u'/':
    case u'"': case u'\'':
        return true;
    default:
        return false;
    }
}

// A character of a word. NUL is one like any other: it must move the
// tokenizer on.
bool isWordChar(QChar c)
{
    return !isCssSpace(c) && !isCssPunct(c);
}

// A word character on one side of a removed comment; a null QChar stands for
// the text's edge there.
bool isWordish(QChar c)
{
    return !c.isNull() && isWordChar(c);
}

// A quoted string from its opening quote; it ends at the matching quote or,
// unterminated, before the line end. A backslash escapes the next character.
qsizetype scanCssString(QStringView t, qsizetype i)
{
    const QChar quote = t[i];
    qsizetype j = i + 1;
    while (j < t.size()) {
        const QChar c = t[j];
        if (c == u'\\') {
            j += 2;
            continue;
        }
        if (c == quote)
            return j + 1;
        if (c == u'\n')
            return j;
        ++j;
    }
    return t.size();
}

std::vector<CssToken> tokenizeCss(QStringView t)
{
    std::vector<CssToken> tokens;
    tokens.reserve(static_cast<size_t>(t.size() / 3 + 1));
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = t[i];
        qsizetype j = i + 1;
        CssKind kind = CssKind::Punct;
        if (isCssSpace(c)) {
            while (j < n && isCssSpace(t[j]))
                ++j;
            kind = CssKind::Space;
        } else if (c == u'/' && i + 1 < n && t[i + 1] == u'*') {
            const qsizetype close = t.indexOf(u"*/", i + 2);
            j = close < 0 ? n : close + 2;
            kind = CssKind::Comment;
        } else if (c == u'"' || c == u'\'') {
            j = scanCssString(t, i);
            kind = CssKind::Literal;
        } else if (!isCssPunct(c)) {
            // An escaped character (the ":" of a class name like md\:flex) belongs to the word.
            j = i;
            while (j < n) {
                if (t[j] == u'\\')
                    j += 2;
                else if (isWordChar(t[j]))
                    ++j;
                else
                    break;
            }
            j = std::min(j, n);
            kind = CssKind::Word;
            // url( without quotes: everything up to ")" is one literal, so a
            // data URL's ";" or "//" is never taken for syntax.
            if (j - i == 3 && j < n && t[j] == u'(' && t.mid(i, 3).compare(u"url", Qt::CaseInsensitive) == 0) {
                qsizetype k = j + 1;
                while (k < n && isCssSpace(t[k]))
                    ++k;
                if (k < n && t[k] != u'"' && t[k] != u'\'') {
                    while (k < n && t[k] != u')') {
                        if (t[k] == u'\\')
                            ++k;
                        ++k;
                    }
                    j = std::min(n, k + 1);
                    kind = CssKind::Literal;
                }
            }
        }
        // Every token holds at least one character, whatever the text.
        j = std::clamp(j, i + 1, n);
        tokens.push_back({kind, i, j});
        i = j;
    }
    return tokens;
}

QChar punctOf(QStringView t, const CssToken &tok)
{
    return tok.kind == CssKind::Punct ? t[tok.start] : QChar();
}

// ---- the block rewrite ----------------------------------------------------

bool isCssWideKeyword(const QString &value)
{
    static const char16_t *const keywords[] = {u"inherit", u"initial", u"unset", u"revert", u"revert-layer"};
    for (const char16_t *k : keywords)
        if (value.compare(QStringView(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A value that may stand as one member of a shorthand: not "!important", not
// a keyword that only a whole declaration may carry, and one single value (no
// blank outside brackets).
bool isPlainMember(const QString &value)
{
    if (value.isEmpty() || value.contains(u'!') || isCssWideKeyword(value))
        return false;
    int depth = 0;
    for (QChar c : value) {
        if (c == u'(')
            ++depth;
        else if (c == u')')
            --depth;
        else if (depth == 0 && isCssSpace(c))
            return false;
    }
    return true;
}

using PropertyMap = platform::Dictionary<QString>;

int indexOfKey(const PropertyMap &map, QStringView key)
{
    for (int i = 0; i < map.count(); ++i)
        if (map.key(i).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// True when the map holds a key that starts with prefix and is not one of
// the members: a shorthand would reset it.
bool hasOtherWithPrefix(const PropertyMap &map, QStringView prefix, std::initializer_list<QStringView> members)
{
    for (int i = 0; i < map.count(); ++i) {
        const QString &k = map.key(i);
        if (!k.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        bool member = false;
        for (QStringView m : members)
            member = member || k.compare(m, Qt::CaseInsensitive) == 0;
        if (!member)
            return true;
    }
    return false;
}

void mergeFont(PropertyMap &map)
{
    static const QString style = QStringLiteral("font-style"), variant = QStringLiteral("font-variant"),
                         weight = QStringLiteral("font-weight"), size = QStringLiteral("font-size"),
                         family = QStringLiteral("font-family"), lineHeight = QStringLiteral("line-height"),
                         font = QStringLiteral("font");
    if (map.hasKey(font))
        return;
    for (const QString *k : {&style, &variant, &weight, &size, &family, &lineHeight})
        if (!map.hasKey(*k))
            return;  // without its own line-height the shorthand would reset an inherited one
    for (const QString *k : {&style, &weight, &size, &lineHeight})
        if (!isPlainMember(*map.value(*k)))
            return;
    const QString familyValue = *map.value(family);
    if (familyValue.isEmpty() || familyValue.contains(u'!') || isCssWideKeyword(familyValue))
        return;
    // The shorthand accepts only these two variants.
    const QString variantValue = *map.value(variant);
    if (variantValue.compare(u"normal", Qt::CaseInsensitive) != 0
        && variantValue.compare(u"small-caps", Qt::CaseInsensitive) != 0)
        return;
    if (hasOtherWithPrefix(map, u"font-", {style, variant, weight, size, family}))
        return;
    const QString value = *map.value(style) + u' ' + variantValue + u' ' + *map.value(weight) + u' '
                          + *map.value(size) + u'/' + *map.value(lineHeight) + u' ' + familyValue;
    for (const QString *k : {&style, &variant, &weight, &size, &family, &lineHeight})
        map.remove(*k);
    map.insert(font, value);
}

void mergeBox(PropertyMap &map, const QString &shorthand)
{
    const QString top = shorthand + QStringLiteral("-top"), right = shorthand + QStringLiteral("-right"),
                  bottom = shorthand + QStringLiteral("-bottom"), left = shorthand + QStringLiteral("-left");
    int firstLonghand = map.count();
    for (const QString *k : {&top, &right, &bottom, &left}) {
        const int i = indexOfKey(map, *k);
        if (i < 0 || !isPlainMember(map.at(i)))
            return;
        firstLonghand = std::min(firstLonghand, i);
    }
    if (hasOtherWithPrefix(map, QString(shorthand + u'-'), {top, right, bottom, left}))
        return;
    // A shorthand written after its longhands overrides them: leave that alone.
    const int existing = indexOfKey(map, shorthand);
    if (existing > firstLonghand)
        return;
    const QString value = *map.value(top) + u' ' + *map.value(right) + u' ' + *map.value(bottom) + u' '
                          + *map.value(left);
    for (const QString *k : {&top, &right, &bottom, &left})
        map.remove(*k);
    map.insert(shorthand, value);
}

void collapseBox(PropertyMap &map, const QString &shorthand)
{
    QString *value = map.value(shorthand);
    if (!value || value->isEmpty())
        return;
    const QList<QStringView> fields = QStringView(*value).split(u' ');
    if (fields.size() != 4)
        return;
    for (int i = 1; i < 4; ++i)
        if (fields[i].compare(fields[0], Qt::CaseInsensitive) != 0)
            return;
    *value = fields[0].toString();
}

bool isPropertyName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'))
            return false;
    }
    return true;
}

// The compact form of one innermost block's content (tokens [a, b)), or a
// null text when the block must stay as written.
QString rewriteBlock(QStringView t, const std::vector<CssToken> &tokens, size_t a, size_t b)
{
    PropertyMap map;
    int depth = 0;
    size_t pieceStart = a;
    bool sawAny = false;
    auto takePiece = [&](size_t from, size_t to) -> bool {
        if (from >= to)
            return true;
        const QStringView piece = t.mid(tokens[from].start, tokens[to - 1].end - tokens[from].start).trimmed();
        if (piece.isEmpty())
            return true;
        const qsizetype colon = piece.indexOf(u':');
        if (colon <= 0)
            return false;
        const QStringView name = piece.left(colon).trimmed();
        const QStringView value = piece.mid(colon + 1).trimmed();
        if (!isPropertyName(name) || value.isEmpty() || value.contains(u'\n') || map.hasKey(name))
            return false;
        map.insert(name.toString(), value.toString());
        sawAny = true;
        return true;
    };
    for (size_t k = a; k < b; ++k) {
        const CssToken &tok = tokens[k];
        if (tok.kind == CssKind::Comment)
            return QString();
        if (tok.kind == CssKind::Literal && t.mid(tok.start, tok.end - tok.start).contains(u';'))
            return QString();
        const QChar p = punctOf(t, tok);
        if (p == u'(')
            ++depth;
        else if (p == u')' && --depth < 0)
            return QString();
        else if (p == u';') {
            if (depth != 0)
                return QString();
            if (!takePiece(pieceStart, k))
                return QString();
            pieceStart = k + 1;
        }
    }
    if (depth != 0 || !takePiece(pieceStart, b) || !sawAny)
        return QString();

    static const QString padding = QStringLiteral("padding"), margin = QStringLiteral("margin");
    mergeFont(map);
    mergeBox(map, padding);
    collapseBox(map, padding);
    mergeBox(map, margin);
    collapseBox(map, margin);

    QString out;
    out.reserve(static_cast<qsizetype>(tokens[b - 1].end - tokens[a].start));
    for (int i = 0; i < map.count(); ++i) {
        if (i > 0)
            out += u';';
        out += map.key(i);
        out += u':';
        out += map.at(i);
    }
    return out;
}

}  // namespace

QString OptimizeCSS(const QString &text)
{
    const QStringView t(text);
    const std::vector<CssToken> tokens = tokenizeCss(t);
    struct Open
    {
        size_t token;
        bool nested;
    };
    std::vector<Open> open;
    QString out;
    qsizetype copied = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const QChar p = punctOf(t, tokens[k]);
        if (p == u'{') {
            if (!open.empty())
                open.back().nested = true;
            open.push_back({k, false});
        } else if (p == u'}' && !open.empty()) {
            const Open o = open.back();
            open.pop_back();
            if (o.nested || o.token + 1 == k)
                continue;
            const QString block = rewriteBlock(t, tokens, o.token + 1, k);
            if (block.isNull())
                continue;
            const qsizetype from = tokens[o.token].end;
            const qsizetype to = tokens[k].start;
            if (out.isNull())
                out.reserve(text.size());
            out.append(t.mid(copied, from - copied));
            out.append(block);
            copied = to;
        }
    }
    if (copied == 0)
        return text;
    out.append(t.mid(copied));
    return out;
}

QString RemoveCSSComments(const QString &text)
{
    const QStringView t(text);
    const std::vector<CssToken> tokens = tokenizeCss(t);
    QString out;
    out.reserve(text.size());
    for (size_t k = 0; k < tokens.size(); ++k) {
        const CssToken &tok = tokens[k];
        if (tok.kind != CssKind::Comment) {
            out.append(t.mid(tok.start, tok.end - tok.start));
            continue;
        }
        // A comment between two words separated them: keep them apart.
        const QChar before = out.isEmpty() ? QChar() : out.back();
        const QChar after = tok.end < t.size() ? t[tok.end] : QChar();
        if (isWordish(before) && isWordish(after))
            out.append(u' ');
    }
    return out;
}

QString CompactCSSWhiteSpace(const QString &text)
{
    const QStringView t(text);
    const std::vector<CssToken> tokens = tokenizeCss(t);
    // Which character ends the statement each token belongs to: "{" marks a
    // selector or an at-rule prelude, where a blank before ":" is a
    // descendant combinator and must stay.
    std::vector<char16_t> ender(tokens.size(), 0);
    char16_t next = 0;
    for (size_t k = tokens.size(); k-- > 0;) {
        const QChar p = punctOf(t, tokens[k]);
        if (p == u'{' || p == u'}' || p == u';')
            next = p.unicode();
        ender[k] = next;
    }

    QString out;
    out.reserve(text.size());
    bool lastWasSemicolon = false;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const CssToken &tok = tokens[k];
        if (tok.kind != CssKind::Space) {
            const QChar p = punctOf(t, tok);
            if (p == u'}' && lastWasSemicolon)
                out.chop(1);
            out.append(t.mid(tok.start, tok.end - tok.start));
            lastWasSemicolon = p == u';';
            continue;
        }
        if (out.isEmpty() || k + 1 == tokens.size())
            continue;
        const QStringView run = t.mid(tok.start, tok.end - tok.start);
        const bool hasLineEnd = run.contains(u'\n');
        const QChar before = punctOf(t, tokens[k - 1]);
        const QChar after = punctOf(t, tokens[k + 1]);
        const bool inSelector = ender[k] == u'{';
        const bool colonInSelector = inSelector && after == u':';
        bool drop = IsOneOf(before, u":;,") || IsOneOf(after, u"{;,") || (after == u':' && !inSelector);
        if (!drop && hasLineEnd && !colonInSelector)
            drop = IsOneOf(before, u"{};:,") || IsOneOf(after, u"{};:,");
        if (drop)
            continue;
        // Joined lines keep one blank, so two words never run together.
        if (hasLineEnd)
            out.append(u' ');
        else
            out.append(run);
        lastWasSemicolon = false;
    }
    return out;
}

QString ShortenCSSColors(const QString &text)
{
    const QStringView t(text);
    const std::vector<CssToken> tokens = tokenizeCss(t);
    QString out;
    qsizetype copied = 0;
    auto isHex = [](QChar c) { return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f'); };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const CssToken &tok = tokens[k];
        // A property name that ends in "color", then ":" and a hex colour word.
        if (tok.kind != CssKind::Word || tok.end - tok.start < 5
            || t.mid(tok.end - 5, 5).compare(u"color", Qt::CaseInsensitive) != 0)
            continue;
        size_t m = k + 1;
        if (m < tokens.size() && tokens[m].kind == CssKind::Space)
            ++m;
        if (m >= tokens.size() || punctOf(t, tokens[m]) != u':')
            continue;
        ++m;
        if (m < tokens.size() && tokens[m].kind == CssKind::Space)
            ++m;
        if (m >= tokens.size() || tokens[m].kind != CssKind::Word || t[tokens[m].start] != u'#')
            continue;
        const CssToken &value = tokens[m];
        qsizetype digits = value.start + 1;
        while (digits < value.end && isHex(t[digits]))
            ++digits;
        const qsizetype count = digits - value.start - 1;
        // The whole word must be the colour ("#aabbccdd" or "#aabbccx" are not
        // six-digit colours), save an "!important" right behind it.
        if (count < 4 || count > 6 || (digits != value.end && t[digits] != u'!'))
            continue;
        const QString colour = t.mid(value.start, digits - value.start).toString();
        const QString shorter = GetOptimizedColor(colour);
        if (shorter.size() >= colour.size())
            continue;
        if (out.isNull())
            out.reserve(text.size());
        const qsizetype nameEnd = tok.end - 5;
        out.append(t.mid(copied, nameEnd - copied));
        out.append(u"color:");
        out.append(shorter);
        copied = digits;
        k = m;
    }
    if (copied == 0)
        return text;
    out.append(t.mid(copied));
    return out;
}

}  // namespace mConditions
