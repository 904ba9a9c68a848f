#include "engine/markup/HTMLParse.h"

namespace {

// "<?" or "<%" at i: the start of embedded server code.
inline bool serverCodeAt(QStringView s, qsizetype i)
{
    return i + 1 < s.size() && s[i] == u'<' && (s[i + 1] == u'?' || s[i + 1] == u'%');
}


// A browser keeps the first of two attributes with one name and ignores the
// later one; so does the reader, or a rewritten tag would change the page.
void addAttribute(HTMLParse::Attributes &attrs, QString name, QString value)
{
    if (!attrs.hasKey(name))
        attrs.insert(std::move(name), std::move(value));
}

bool startsWithNoCase(QStringView s, QStringView prefix)
{
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

}  // namespace

qsizetype HTMLParse::ServerCodeEnds::after(QStringView s, qsizetype i)
{
    const QChar opener = s[i + 1];
    Search &last = m_searches[opener == u'?' ? 0 : 1];
    const qsizetype from = i + 2;
    const bool known = last.from >= 0 && from >= last.from && (last.found < 0 || from <= last.found);
    if (!known) {
        const char16_t closer[2] = {opener.unicode(), u'>'};
        last = Search{from, s.indexOf(QStringView(closer, 2), from)};
    }
    return last.found < 0 ? -1 : last.found + 2;
}

HTMLParse::Attributes HTMLParse::ParseTag(QStringView tagText)
{
    if (tagText.startsWith(u'<'))
        RawText = tagText.toString();
    else
        RawText = QLatin1Char('<') + tagText.toString();
    return parseRawText();
}

HTMLParse::Attributes HTMLParse::ParseTagInPlace(QStringView tagText)
{
    if (!tagText.startsWith(u'<'))
        return ParseTag(tagText);
    m_inPlace = true;
    RawText = QString::fromRawData(tagText.data(), tagText.size());
    return parseRawText();
}

HTMLParse::Attributes HTMLParse::ParseTag(const QString &tagText)
{
    if (tagText.startsWith(u'<'))
        RawText = tagText;
    else
        RawText = QLatin1Char('<') + tagText;
    return parseRawText();
}

QString HTMLParse::piece(QStringView part) const
{
    // A part of a non-empty text is never null, whichever way it is made.
    return m_inPlace ? QString::fromRawData(part.data(), part.size()) : part.toString();
}

HTMLParse::Attributes HTMLParse::parseRawText()
{
    Attributes attrs;
    const QStringView s(RawText);
    const qsizetype n = s.size();

    // The name runs from behind "<" to the first white space or ">".
    qsizetype p = 1;
    while (p < n && !isTagSpace(s[p]) && s[p] != u'>')
        ++p;
    QStringView name = s.mid(1, p - 1);
    if (name.endsWith(u'/'))
        name.chop(1);
    TagName = piece(name);

    // The text that may hold attributes ends before the closing ">".
    qsizetype end = s.endsWith(u'>') ? n - 1 : n;

    if (name.startsWith(u'/')) {
        IsEndingTag = true;
        ActualTagName = piece(name.mid(1));
    } else if (name.startsWith(u'!')) {
        // Comments and declarations are text to keep, not attributes to read.
        ActualTagName = piece(s.mid(1, qMax<qsizetype>(0, end - 1)));
        IsComment = true;
        return attrs;
    } else {
        ActualTagName = TagName;
    }

    IsXHTMLTag = s.endsWith(u"/>") || s.endsWith(u'/');
    IsXMLDeclarationTag = n > 1 && s[1] == u'?' && startsWithNoCase(s, u"<?xml");
    IsServerBlock = !IsXMLDeclarationTag && n > 1 && (s[1] == u'?' || s[1] == u'%');
    if (IsServerBlock)
        return attrs;
    if (IsXMLDeclarationTag && end > p && s[end - 1] == u'?')
        --end;  // the "?" of "?>" comes back from the flag

    ServerCodeEnds serverCode;
    qsizetype i = p;
    while (i < end) {
        const QChar c = s[i];
        if (isTagSpace(c) || c == u'/') {
            ++i;
            continue;
        }

        // Server code standing where an attribute would (a PHP echo of a
        // whole attribute) is kept as one bare word, exactly as written.
        if (serverCodeAt(s, i)) {
            const qsizetype after = serverCode.after(s, i);
            const qsizetype stop = (after < 0 || after > end) ? end : after;
            addAttribute(attrs, piece(s.mid(i, stop - i)), QString());
            i = stop;
            continue;
        }

        const qsizetype nameStart = i;
        if (c == u'=')
            ++i;  // a name may begin with "=" (an attribute without a name)
        while (i < end && !isTagSpace(s[i]) && s[i] != u'=' && s[i] != u'/')
            ++i;
        const QString attrName = piece(s.mid(nameStart, i - nameStart));

        qsizetype j = i;
        while (j < end && isTagSpace(s[j]))
            ++j;
        if (j >= end || s[j] != u'=') {
            addAttribute(attrs, attrName, QString());  // no value: a null text
            i = j;
            continue;
        }

        ++j;  // behind "="
        while (j < end && isTagSpace(s[j]))
            ++j;
        if (j >= end) {
            addAttribute(attrs, attrName, QLatin1String(""));
            i = j;
            continue;
        }

        const QChar quote = s[j];
        const bool quoted = quote == u'"' || quote == u'\'';
        const qsizetype valueStart = quoted ? j + 1 : j;
        qsizetype k = valueStart;
        while (k < end) {
            if (serverCodeAt(s, k)) {
                // Server code inside a value may hold the value's own quote
                // (or blanks, in an unquoted value).
                const qsizetype after = serverCode.after(s, k);
                if (after > 0 && after <= end) {
                    k = after;
                    continue;
                }
            }
            const QChar d = s[k];
            if (quoted ? d == quote : isTagSpace(d))
                break;
            ++k;
        }
        // An unclosed quote runs the value to the end of the tag.
        QString value = piece(s.mid(valueStart, k - valueStart));
        if (value.isNull())
            value = QLatin1String("");
        addAttribute(attrs, attrName, std::move(value));
        i = (quoted && k < end) ? k + 1 : k;
    }
    return attrs;
}

qsizetype HTMLParse::FindTagEnd(QStringView text, qsizetype start)
{
    ServerCodeEnds ends;
    return FindTagEnd(text, start, ends);
}

qsizetype HTMLParse::FindTagEnd(QStringView text, qsizetype start, ServerCodeEnds &ends)
{
    const qsizetype n = text.size();
    if (start < 0 || start >= n)
        return -1;
    if (text[start] == u'<' && start + 1 < n && text[start + 1] == u'!') {
        if (start + 3 < n && text[start + 2] == u'-' && text[start + 3] == u'-') {
            // "<!-->" and "<!--->" are complete (empty) comments.
            const qsizetype close = text.indexOf(u"-->", start + 2);
            return close < 0 ? -1 : close + 2;
        }
        return text.indexOf(u'>', start + 2);
    }
    if (serverCodeAt(text, start)) {
        const qsizetype after = ends.after(text, start);
        return after < 0 ? -1 : after - 1;
    }

    // A tag: ">" ends it except inside a quoted value; quotes open a value only
    // right after "=", as a browser reads them.
    enum class State { Name, BeforeName, AttrName, AfterName, BeforeValue, Quoted, Unquoted };
    State state = State::Name;
    QChar quote;
    qsizetype i = start + 1;
    const char16_t *t = reinterpret_cast<const char16_t *>(text.data());
    while (i < n) {
        // Inside a quoted value, a name or an unquoted value only the quote,
        // white space, "/", "=", ">" or a "<" (server code) can change
        // anything: the characters before the next of them are passed at once.
        if (state == State::Quoted) {
            const char16_t q = quote.unicode();
            while (i < n && t[i] != q && t[i] != u'<')
                ++i;
        } else if (state == State::Name || state == State::Unquoted || state == State::AttrName) {
            while (i < n) {
                const char16_t u = t[i];
                if (u == u'>' || u == u'<' || u == u'/' || u == u'=' || u == u' ' || u == u'\t' || u == u'\n'
                    || u == u'\r' || u == u'\f')
                    break;
                ++i;
            }
        }
        if (i >= n)
            break;
        const QChar c = text[i];
        if (serverCodeAt(text, i)) {
            const qsizetype after = ends.after(text, i);
            if (after > 0) {
                i = after;
                if (state == State::BeforeValue)
                    state = State::Unquoted;
                continue;
            }
        }
        if (state == State::Quoted) {
            if (c == quote)
                state = State::BeforeName;
            ++i;
            continue;
        }
        if (c == u'>')
            return i;
        const bool space = isTagSpace(c);
        switch (state) {
        case State::Name:
            if (space)
                state = State::BeforeName;
            break;
        case State::BeforeName:
            if (!space && c != u'/')
                state = State::AttrName;  // "=" here begins a name, as in a browser
            break;
        case State::AttrName:
            if (space)
                state = State::AfterName;
            else if (c == u'/')
                state = State::BeforeName;
            else if (c == u'=')
                state = State::BeforeValue;
            break;
        case State::AfterName:
            if (c == u'=')
                state = State::BeforeValue;
            else if (c == u'/')
                state = State::BeforeName;
            else if (!space)
                state = State::AttrName;
            break;
        case State::BeforeValue:
            if (c == u'"' || c == u'\'') {
                quote = c;
                state = State::Quoted;
            } else if (!space) {
                state = State::Unquoted;
            }
            break;
        case State::Unquoted:
            if (space)
                state = State::BeforeName;
            break;
        case State::Quoted:
            break;
        }
        ++i;
    }
    // A quote never closed: end the tag where it would end without quotes.
    return state == State::Quoted ? text.indexOf(u'>', start + 1) : -1;
}
