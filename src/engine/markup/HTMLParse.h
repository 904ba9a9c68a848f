#pragma once

// The reader of one HTML tag. ParseTag takes the text of a tag as it stands in
// a page (from its "<" to its ">") and returns its attributes; it leaves the
// tag's name and kind in the object. mConditions::RecreateTag writes a tag back
// from the same data.
//
// Attribute values are kept exactly as written between their quotes (white
// space, line breaks and "=" inside a value are part of it). An attribute
// written without a value (checked, nowrap) is stored with a null QString, an
// attribute with an empty value (alt="") with an empty, non-null QString, so the
// writer can give both back as they were.

#include "platform/Dictionary.h"

#include <QString>
#include <QStringView>

class HTMLParse
{
public:
    using Attributes = platform::Dictionary<QString>;

    // The raw name: the text between "<" and the first white space or ">",
    // less one trailing "/". Keeps the "/" of an end tag, the "!" of a comment
    // or declaration and the "?" of a processing instruction.
    QString TagName;
    // TagName without the "/" of an end tag. For a "!" tag (comment, DOCTYPE)
    // the whole tag text less its "<" and ">", as written.
    QString ActualTagName;
    bool IsEndingTag = false;
    // The tag ends with "/>" (or "/"). Never set for "!" tags.
    bool IsXHTMLTag = false;
    // TagName begins with "!": comments, DOCTYPE and other declarations.
    bool IsComment = false;
    // The tag begins with "<?xml". Never set for "!" tags.
    bool IsXMLDeclarationTag = false;
    // A server block ("<?php ... ?>", "<? ... ?>", "<% ... %>", but not the XML
    // declaration): its text is code, so the writer gives it back verbatim.
    bool IsServerBlock = false;
    // The tag text as given to ParseTag (with a "<" put in front when it had
    // none); the writer uses it for tags it must not reformat.
    QString RawText;

    // Reads one tag. The dictionary is empty for "!" tags and tags without
    // attributes. Call once per object.
    Attributes ParseTag(QStringView tagText);
    // The same; shares the text's data instead of copying it.
    Attributes ParseTag(const QString &tagText);
    // The same for a text (from its "<") that outlives this object and all
    // it hands out, the attributes included: the names, values and RawText
    // refer to the text instead of copying it. The page walk reads each tag
    // this way.
    Attributes ParseTagInPlace(QStringView tagText);

    // The position (0-based) of the ">" that ends the tag whose "<" stands at
    // start, or -1 when the text holds no end for it. A ">" inside a quoted
    // attribute value or inside an embedded server block ("<?...?>",
    // "<%...%>") does not end a tag. Comments end at "-->", server blocks at
    // "?>" or "%>", other "<!" declarations at the first ">". A quote that is
    // never closed would swallow the rest of the page: the tag then ends at the
    // first ">" after start, as a tag without quotes would.
    static qsizetype FindTagEnd(QStringView text, qsizetype start);

    // Where the server code in one text closes. Each search for "?>" or "%>"
    // is remembered: its answer holds for every later start up to what it
    // found, so code that never closes is searched for only once, not once
    // per "<?" (which made such pages take quadratic time).
    class ServerCodeEnds
    {
    public:
        // The position just behind the "?>" or "%>" that closes the server
        // code opened at i ("<?" or "<%"), or -1 when it never closes.
        qsizetype after(QStringView text, qsizetype i);

    private:
        struct Search
        {
            qsizetype from = -1;   // where the last search started (-1: none yet)
            qsizetype found = -1;  // what it found, -1 for nothing
        };
        Search m_searches[2];  // "?>" and "%>"
    };

    // The same, remembering the ends of server code in ends across calls on
    // the same text.
    static qsizetype FindTagEnd(QStringView text, qsizetype start, ServerCodeEnds &ends);

    // True for the characters that separate the parts of a tag.
    static bool isTagSpace(QChar c)
    {
        const char16_t u = c.unicode();
        return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r' || u == u'\f';
    }

    // Equal but for letter case, as a case-blind comparison finds. Case is
    // folded one UTF-16 unit at a time, so texts of different lengths always
    // differ: the length is tested first, which spares most comparisons.
    static bool sameText(QStringView a, QStringView b)
    {
        return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
    }

private:
    Attributes parseRawText();
    QString piece(QStringView part) const;

    bool m_inPlace = false;
};
