#pragma once

// What the page walk, the line pass and the reading of the page's styles
// share of the page's new text: the stretches copied as they stand, where
// its tags stand, and how the names of its elements are told apart.

#include "engine/markup/HTMLParse.h"

#include <QStringView>

#include <initializer_list>
#include <string_view>

namespace PageText {

// A stretch [Start, End) of the page that the white-space passes copy as it
// stands: raw sections, comments, server code, tags that hold a line break.
struct Range
{
    qsizetype Start;
    qsizetype End;
};

// A tag as the walk wrote it: its "<" and its ">" in the page's new text.
// The walk writes them in order, so the list is sorted and its tags never
// overlap.
struct TagSpan
{
    qsizetype Lt;
    qsizetype Gt;
    // The page's styles lay the element out otherwise than its name says
    // (KnownTag::Layout): white space beside this tag is not taken for
    // quiet by its name.
    bool Loud = false;
};

inline bool isSpace(QChar c)
{
    return HTMLParse::isTagSpace(c);
}

inline bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

inline bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return isAsciiLetter(c) || (u >= u'0' && u <= u'9');
}

// name equals lower, a lower-case ASCII name, as a case-blind comparison
// finds: besides the two ASCII letters of each kind, only the Kelvin sign
// folds to "k" and the long s to "s".
inline bool sameAsciiName(QStringView name, std::u16string_view lower)
{
    if (size_t(name.size()) != lower.size())
        return false;
    for (size_t k = 0; k < lower.size(); ++k) {
        const char16_t u = name[qsizetype(k)].unicode();
        const char16_t l = lower[k];
        if (u == l || (u >= u'A' && u <= u'Z' && u + 32 == l) || (l == u's' && u == 0x017F)
            || (l == u'k' && u == 0x212A))
            continue;
        return false;
    }
    return true;
}

inline bool nameIn(QStringView name, std::initializer_list<std::u16string_view> names)
{
    for (const std::u16string_view n : names) {
        if (sameAsciiName(name, n))
            return true;
    }
    return false;
}

// Elements without content, whose end tag never comes.
inline bool isVoidElement(QStringView name)
{
    return nameIn(name, {u"area", u"base", u"br", u"col", u"embed", u"hr", u"img", u"input", u"link", u"meta",
                         u"param", u"source", u"track", u"wbr"});
}

// The name of the tag whose "<" stands at lt (past the "/" of an end tag).
inline QStringView tagNameAt(QStringView s, qsizetype lt)
{
    qsizetype i = lt + 1;
    if (i < s.size() && s[i] == u'/')
        ++i;
    const qsizetype from = i;
    while (i < s.size() && (isAsciiAlnum(s[i]) || s[i] == u'-' || s[i] == u':' || s[i] == u'_'))
        ++i;
    return s.mid(from, i - from);
}

}  // namespace PageText
