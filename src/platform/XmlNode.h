#pragma once

// A small XML node tree: documents, elements and text nodes, no attributes and
// no namespaces (the settings file and the rules' XML form need none). A node
// is a value: copying it copies its subtree, so a node built for one document
// can be appended to another without any sharing between threads.

#include <QByteArray>
#include <QString>

#include <vector>

class QXmlStreamReader;

namespace platform {

class XmlNode
{
public:
    enum class Kind { Null, Document, Element, Text };

    XmlNode() = default;  // the null node ("nothing")

    static XmlNode document();
    static XmlNode element(const QString &name);
    static XmlNode text(const QString &value);

    bool isNull() const { return m_kind == Kind::Null; }
    Kind kind() const { return m_kind; }
    bool isElement() const { return m_kind == Kind::Element; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isDocument() const { return m_kind == Kind::Document; }

    // An element's tag name; "#document" for a document, "#text" for a text
    // node and the empty text for the null node.
    QString name() const;
    // The text of a text node; empty for every other node.
    const QString &value() const { return m_value; }

    int childCount() const { return static_cast<int>(m_children.size()); }
    // The child at a 0-based index, or the null node when out of range.
    const XmlNode &child(int index) const;
    const XmlNode &firstChild() const { return child(0); }
    const XmlNode &lastChild() const { return child(childCount() - 1); }
    const std::vector<XmlNode> &children() const { return m_children; }

    // Appends a copy of child (moved when given an rvalue); a null child is
    // ignored. Only documents and elements take children.
    void appendChild(XmlNode child);

    // The text of the first child when that is a text node, else empty.
    QString firstChildText() const;
    // A text node of blanks, tabs and line ends only (or empty).
    bool isWhitespaceText() const;

    // The node as XML text (UTF-8 when encoded); a document starts with an
    // XML declaration. Nothing is indented.
    QString toString() const;
    // False when the tree holds a character that XML cannot carry.
    bool toUtf8(QByteArray *out) const;

    // Parses a whole document. Comments and processing instructions are left
    // out, adjacent character data is joined into one text node, and
    // whitespace-only text that stands beside elements (indentation of a file
    // edited by hand) is dropped, while whitespace that is an element's whole
    // content is kept. Elements may nest 256 deep. Returns the null node on
    // malformed input and fills errorMessage when given.
    static XmlNode parse(const QByteArray &utf8, QString *errorMessage = nullptr);
    static XmlNode parse(const QString &text, QString *errorMessage = nullptr);

private:
    static XmlNode parse(QXmlStreamReader &reader, QString *errorMessage);

    Kind m_kind = Kind::Null;
    QString m_name;   // element name
    QString m_value;  // text node content
    std::vector<XmlNode> m_children;
};

}  // namespace platform
