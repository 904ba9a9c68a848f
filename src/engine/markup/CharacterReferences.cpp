#include "engine/markup/CharacterReferences.h"

#include <QSet>

#include <algorithm>

namespace CharacterReferences {

namespace {

// The names HTML reads without their ";" too (its oldest ones), where the
// next character is neither "=" nor a letter or digit: those of U+00A0 to
// U+00FF in order, then the others.
constexpr const char16_t *kLatin1Names[96] = {
    u"nbsp",   u"iexcl",  u"cent",   u"pound",  u"curren", u"yen",    u"brvbar", u"sect",   u"uml",    u"copy",
    u"ordf",   u"laquo",  u"not",    u"shy",    u"reg",    u"macr",   u"deg",    u"plusmn", u"sup2",   u"sup3",
    u"acute",  u"micro",  u"para",   u"middot", u"cedil",  u"sup1",   u"ordm",   u"raquo",  u"frac14", u"frac12",
    u"frac34", u"iquest", u"Agrave", u"Aacute", u"Acirc",  u"Atilde", u"Auml",   u"Aring",  u"AElig",  u"Ccedil",
    u"Egrave", u"Eacute", u"Ecirc",  u"Euml",   u"Igrave", u"Iacute", u"Icirc",  u"Iuml",   u"ETH",    u"Ntilde",
    u"Ograve", u"Oacute", u"Ocirc",  u"Otilde", u"Ouml",   u"times",  u"Oslash", u"Ugrave", u"Uacute", u"Ucirc",
    u"Uuml",   u"Yacute", u"THORN",  u"szlig",  u"agrave", u"aacute", u"acirc",  u"atilde", u"auml",   u"aring",
    u"aelig",  u"ccedil", u"egrave", u"eacute", u"ecirc",  u"euml",   u"igrave", u"iacute", u"icirc",  u"iuml",
    u"eth",    u"ntilde", u"ograve", u"oacute", u"ocirc",  u"otilde", u"ouml",   u"divide", u"oslash", u"ugrave",
    u"uacute", u"ucirc",  u"uuml",   u"yacute", u"thorn",  u"yuml",
};

struct Named
{
    const char16_t *name;
    char16_t character;
};

constexpr Named kOtherOldNames[] = {
    {u"amp", u'&'}, {u"AMP", u'&'},   {u"lt", u'<'},     {u"LT", u'<'},    {u"gt", u'>'},
    {u"GT", u'>'},  {u"quot", u'"'},  {u"QUOT", u'"'},   {u"COPY", 0xA9},  {u"REG", 0xAE},
};

// Names read only with their ";" that pages often write. A name followed by
// ";" that is in neither list may stand for anything: the value is then not
// decoded at all.
constexpr Named kNewNames[] = {
    {u"apos", u'\''},    {u"ndash", 0x2013}, {u"mdash", 0x2014},  {u"lsquo", 0x2018}, {u"rsquo", 0x2019},
    {u"ldquo", 0x201C},  {u"rdquo", 0x201D}, {u"sbquo", 0x201A},  {u"bdquo", 0x201E}, {u"hellip", 0x2026},
    {u"bull", 0x2022},   {u"trade", 0x2122}, {u"euro", 0x20AC},   {u"dagger", 0x2020}, {u"thinsp", 0x2009},
    {u"ensp", 0x2002},   {u"emsp", 0x2003},  {u"zwnj", 0x200C},   {u"zwj", 0x200D},   {u"lrm", 0x200E},
    {u"rlm", 0x200F},
};

// The character of an old name, or 0.
char16_t oldName(QStringView name)
{
    for (int i = 0; i < 96; ++i)
        if (name == QStringView(kLatin1Names[i]))
            return char16_t(0xA0 + i);
    for (const Named &entry : kOtherOldNames)
        if (name == QStringView(entry.name))
            return entry.character;
    return 0;
}

char16_t newName(QStringView name)
{
    for (const Named &entry : kNewNames)
        if (name == QStringView(entry.name))
            return entry.character;
    return 0;
}

bool isAsciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isDigit(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (hex && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')));
}

bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
}

// What an HTML parser reads at an "&" of an attribute's text, or of text
// (attribute false).
struct Reference
{
    enum Kind {
        Text,       // the "&" is text
        Character,  // a reference to character
        Unknown,    // a reference this program cannot read: a name it does not know, or a number the parser maps
    } kind;
    qsizetype end;  // past the reference
    char32_t character;
};

Reference readReference(QStringView text, qsizetype amp, bool attribute = true)
{
    const qsizetype n = text.size();
    qsizetype i = amp + 1;
    if (i < n && text[i] == u'#') {
        ++i;
        const bool hex = i < n && (text[i] == u'x' || text[i] == u'X');
        if (hex)
            ++i;
        const qsizetype digits = i;
        char32_t value = 0;
        for (; i < n && isDigit(text[i], hex); ++i) {
            const char16_t u = text[i].unicode();
            value = std::min<char32_t>(0x110000, value * (hex ? 16 : 10) + (u <= u'9' ? u - u'0' : (u | 0x20) - u'a' + 10));
        }
        if (i == digits)
            return {Reference::Text, amp + 1, 0};  // "&#" and no digits
        if (i < n && text[i] == u';')
            ++i;
        // The parser puts another character in place of these.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) || (value >= 0x80 && value <= 0x9F))
            return {Reference::Unknown, i, 0};
        return {Reference::Character, i, value};
    }
    while (i < n && isAsciiAlphanumeric(text[i]))
        ++i;
    const QStringView name = text.mid(amp + 1, i - amp - 1);
    if (name.isEmpty())
        return {Reference::Text, amp + 1, 0};
    if (i < n && text[i] == u';') {
        const char16_t c = oldName(name) ? oldName(name) : newName(name);
        return c ? Reference{Reference::Character, i + 1, c} : Reference{Reference::Unknown, i + 1, 0};
    }
    // Without ";", only an old name standing alone is read, and not before
    // "=" ("&amp=x" stays as written in an attribute); any other "&name" is
    // text. In text an old name is read wherever it begins a longer name
    // ("&notin" is "¬in"): that is not followed here.
    const char16_t c = oldName(name);
    if (!attribute) {
        if (c)
            return {Reference::Character, i, c};
        for (qsizetype length = name.size() - 1; length >= 2; --length)
            if (oldName(name.left(length)))
                return {Reference::Unknown, i, 0};
        return {Reference::Text, amp + 1, 0};
    }
    if (!c || (i < n && text[i] == u'='))
        return {Reference::Text, amp + 1, 0};
    return {Reference::Character, i, c};
}

void appendCodePoint(QString &out, char32_t c)
{
    if (c > 0xFFFF) {
        out.append(QChar::highSurrogate(c));
        out.append(QChar::lowSurrogate(c));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

void appendReference(QString &out, char32_t c)
{
    out.append(u"&#x");
    out.append(QString::number(uint(c), 16).toUpper());
    out.append(u';');
}

std::optional<QString> decode(QStringView raw, bool attribute)
{
    qsizetype amp = raw.indexOf(u'&');
    if (amp < 0)
        return raw.toString();
    QString out;
    out.reserve(raw.size());
    qsizetype copied = 0;
    for (; amp >= 0; amp = raw.indexOf(u'&', amp + 1)) {
        const Reference r = readReference(raw, amp, attribute);
        if (r.kind == Reference::Unknown)
            return std::nullopt;
        if (r.kind == Reference::Text)
            continue;
        out.append(raw.mid(copied, amp - copied));
        appendCodePoint(out, r.character);
        copied = r.end;
    }
    out.append(raw.mid(copied));
    return out;
}

QString encode(QStringView value, QStringView raw, bool attribute)
{
    // The characters beyond ASCII that the page holds as they are.
    QSet<char16_t> written;
    bool referenced = false;
    for (QChar c : value)
        referenced = referenced || c.unicode() >= 0x80;
    if (referenced) {
        for (QChar c : raw)
            if (c.unicode() >= 0x80)
                written.insert(c.unicode());
    }
    QString out;
    out.reserve(value.size() + 8);
    const qsizetype n = value.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = value[i];
        if (c == u'&') {
            const bool reference = readReference(value, i, attribute).kind != Reference::Text;
            out.append(reference ? QStringView(u"&amp;") : QStringView(u"&"));
        } else if (c == u'<' && !attribute) {
            out.append(u"&lt;");
        } else if (attribute && isHtmlSpace(c) && (i == 0 || i == n - 1)) {
            appendReference(out, c.unicode());
        } else if (c.unicode() >= 0x80 && !written.contains(c.unicode())) {
            if (c.isHighSurrogate() && i + 1 < n && value[i + 1].isLowSurrogate()) {
                appendReference(out, QChar::surrogateToUcs4(c, value[i + 1]));
                ++i;
            } else {
                appendReference(out, c.unicode());
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

}  // namespace

std::optional<QString> DecodeAttributeValue(QStringView raw)
{
    return decode(raw, true);
}

QString EncodeAttributeValue(QStringView value, QStringView raw)
{
    return encode(value, raw, true);
}

std::optional<QString> DecodeText(QStringView raw)
{
    return decode(raw, false);
}

QString EncodeText(QStringView value, QStringView raw)
{
    return encode(value, raw, false);
}

}  // namespace CharacterReferences
