/*
 * Implements a small XML tree of document, element and text nodes, together with its writer and
 * its parser; attributes are not read. parse builds the tree with an explicit stack of open
 * elements, merges adjacent runs of characters and drops indentation, and it refuses trees nested
 * deeper than kMaxDepth. write recurses over the tree and refuses text that XML 1.0 cannot carry.
 * A child index outside the range gives a shared empty node, so calls to child() can be chained.
 */
#include "platform/XmlNode.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

// This limits the open elements while parsing: the 257th nested start element raises an error.
constexpr size_t kMaxDepth = 256;

const XmlNode &nullNode()
{
    // A single static node lets child() return a reference even when the index is outside the
    // range.
    static const XmlNode node;
    return node;
}

bool isXmlWhitespace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isWhitespaceOnly(const QString &text)
{
    for (QChar c : text) {
        if (!isXmlWhitespace(c))
            return false;
    }
    return true;
}

// Whether text holds only characters that an XML 1.0 document can carry.
bool isValidXmlText(const QString &text)
{
    // The check works on UTF-16 units. Tab, line feed and carriage return are the only control
    // characters allowed. A high surrogate must be followed by a low one, and the pair is skipped
    // as one character. A lone low surrogate, U+FFFE and U+FFFF fail.
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x20) {
            if (c != 0x9 && c != 0xA && c != 0xD)
                return false;
        } else if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || p[i + 1] < 0xDC00 || p[i + 1] > 0xDFFF)
                return false;
            ++i;
        } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

void appendEscaped(QString &out, const QString &text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        // Only element content is ever written, never attribute values, so quotes are left as they
        // are; for example "a<b" becomes "a&lt;b".
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        // A raw carriage return would come back as a line feed.
        case u'\r': out += QLatin1String("&#13;"); break;
        default: out += c;
        }
    }
}

// Returns false at the first text that fails isValidXmlText. out may already hold everything
// written before that point.
bool write(const XmlNode &node, QString &out)
{
    switch (node.kind()) {
    case XmlNode::Kind::Null:
        return true;
    case XmlNode::Kind::Text:
        if (!isValidXmlText(node.value()))
            return false;
        appendEscaped(out, node.value());
        return true;
    case XmlNode::Kind::Document:
        out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
        for (const XmlNode &c : node.children()) {
            if (!write(c, out))
                return false;
        }
        return true;
    case XmlNode::Kind::Element:
        out += u'<';
        out += node.name();
        // An element without children is written self-closing: element("a") gives "<a/>".
        if (node.childCount() == 0) {
            out += QLatin1String("/>");
            return true;
        }
        out += u'>';
        for (const XmlNode &c : node.children()) {
            if (!write(c, out))
                return false;
        }
        out += QLatin1String("</");
        out += node.name();
        out += u'>';
        return true;
    }
    return true;
}

// Drops whitespace-only text nodes that stand beside elements: indentation,
// not content.
void dropIndentation(std::vector<XmlNode> &children)
{
    bool hasElement = false;
    for (const XmlNode &c : children) {
        if (c.isElement()) {
            hasElement = true;
            break;
        }
    }
    if (!hasElement)
        return;
    // This runs only when an element is among the children. So "<a> </a>" keeps its space, while
    // "<a>\n  <b/>\n</a>" loses both whitespace runs.
    std::erase_if(children, [](const XmlNode &c) { return c.isText() && isWhitespaceOnly(c.value()); });
}

}  // namespace

XmlNode XmlNode::document()
{
    XmlNode n;
    n.m_kind = Kind::Document;
    return n;
}

XmlNode XmlNode::element(const QString &name)
{
    XmlNode n;
    n.m_kind = Kind::Element;
    n.m_name = name;
    return n;
}

XmlNode XmlNode::text(const QString &value)
{
    XmlNode n;
    n.m_kind = Kind::Text;
    n.m_value = value;
    return n;
}

QString XmlNode::name() const
{
    switch (m_kind) {
    case Kind::Document: return QStringLiteral("#document");
    case Kind::Text: return QStringLiteral("#text");
    case Kind::Element: return m_name;
    case Kind::Null: break;
    }
    return QString();
}

const XmlNode &XmlNode::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullNode();
    return m_children[static_cast<size_t>(index)];
}

void XmlNode::appendChild(XmlNode child)
{
    // A null child, or a child given to a text or null node, is dropped without a word.
    if (child.isNull() || (m_kind != Kind::Element && m_kind != Kind::Document))
        return;
    m_children.push_back(std::move(child));
}

QString XmlNode::firstChildText() const
{
    const XmlNode &c = firstChild();
    // The result is empty when the first child is an element and not text.
    return c.isText() ? c.m_value : QString();
}

bool XmlNode::isWhitespaceText() const
{
    return m_kind == Kind::Text && isWhitespaceOnly(m_value);
}

QString XmlNode::toString() const
{
    QString out;
    write(*this, out);
    return out;
}

bool XmlNode::toUtf8(QByteArray *out) const
{
    // The text is built in full first, so *out is left untouched when writing fails.
    QString text;
    if (!write(*this, text))
        return false;
    *out = text.toUtf8();
    return true;
}

XmlNode XmlNode::parse(const QString &text, QString *errorMessage)
{
    QXmlStreamReader reader(text);
    return parse(reader, errorMessage);
}

XmlNode XmlNode::parse(const QByteArray &utf8, QString *errorMessage)
{
    // Bytes are decoded as their XML declaration says, UTF-8 without one.
    QXmlStreamReader reader(utf8);
    return parse(reader, errorMessage);
}

XmlNode XmlNode::parse(QXmlStreamReader &reader, QString *errorMessage)
{
    XmlNode doc = document();
    // The open elements, outermost first; each is moved into its parent when it ends.
    std::vector<XmlNode> open;
    bool sawRoot = false;

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // A second top-level element is an error. raiseError makes atEnd true, so the loop
            // stops after this token.
            if (open.empty() && sawRoot) {
                reader.raiseError(QStringLiteral("more than one root element"));
                break;
            }
            if (open.size() >= kMaxDepth) {
                // Deeper trees are no data of ours, and would exhaust the stack
                // when written or destroyed.
                reader.raiseError(QStringLiteral("elements nested more than %1 deep").arg(kMaxDepth));
                break;
            }
            sawRoot = true;
            open.push_back(element(reader.name().toString()));
            break;
        case QXmlStreamReader::EndElement: {
            XmlNode done = std::move(open.back());
            open.pop_back();
            // Indentation is dropped only when the element closes, because only then are all its
            // children known.
            dropIndentation(done.m_children);
            if (open.empty())
                doc.m_children.push_back(std::move(done));
            else
                open.back().m_children.push_back(std::move(done));
            break;
        }
        case QXmlStreamReader::Characters: {
            // Characters outside the root element are ignored.
            if (open.empty())
                break;  // whitespace around the root element
            std::vector<XmlNode> &siblings = open.back().m_children;
            // The reader may deliver one piece of text as several Characters tokens, for example
            // around an entity or a CDATA section. They are joined here into a single text node.
            if (!siblings.empty() && siblings.back().isText())
                siblings.back().m_value += reader.text();
            else
                siblings.push_back(text(reader.text().toString()));
            break;
        }
        default:
            break;  // declaration, DTD, comments, processing instructions
        }
    }
    // Empty input, or input holding only a declaration or comments, fails with "the document has
    // no element".
    if (!reader.hasError() && !sawRoot)
        reader.raiseError(QStringLiteral("the document has no element"));
    if (reader.hasError()) {
        if (errorMessage) {
            *errorMessage = QStringLiteral("%1 (line %2, column %3)")
                                .arg(reader.errorString())
                                .arg(reader.lineNumber())
                                .arg(reader.columnNumber());
        }
        // Any error yields a Null node and never a partial tree.
        return XmlNode();
    }
    return doc;
}

}  // namespace platform
