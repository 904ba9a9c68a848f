// Style sheets as the web engine reads them, before and after the optimiser:
// each case as a linked .css file, as a style block and as style attributes,
// optimised as a run optimises a site's files. Every element of the optimised
// page must have the computed style of the source's (every property, custom
// properties by their text), and a style element of another language must
// keep its text.
#include "support/TestEnv.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "engine/html/HTMLPageParser.h"
#include "engine/rules/mConditions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <vector>

namespace {

// One case: its name also names its files, an empty css writes no linked-sheet or style-block
// page, and an empty attribute list writes no attribute page.
struct StyleCase
{
    const char *name;
    const char *css;                      // the sheet, linked and as a style block
    const char *body;                     // the elements it styles
    // Each style becomes one div whose text is the same string, so a differing element can be told
    // apart in the failure message.
    std::vector<const char *> attributes;  // style attributes, each on its own element, as a page writes them
};

// Each case changed what the engine shows when the optimiser read the sheet
// by its text rather than by its tokens.
const StyleCase kCases[] = {
    {"escaped blank at a value's end", ".a{color:red;font-family:a\\ }.b{color:blue}", "<p class=a>a</p><p class=b>b</p>",
     {"font-family:a\\ ", "font-family:a\\;", "color:red;font-family:a\\ "}},
    {"comment inside a compound selector", ".a/**/.b{color:red}p/**/.c{color:green}#i/**/.d{color:blue}div/**/p{color:teal}",
     "<p class='a b'>a</p><div class=a><p class=b>b</p></div><div><p class=c>c</p><p>p</p></div>"
     "<p id=i class=d>d</p><div id=i><p class=d>d</p></div>",
     {}},
    {"blank after a selector's colon", "p: first-child{color:navy}li:\nfirst-child{color:red}",
     "<div><p>p</p></div><ul><li>a</li></ul>", {}},
    {"comment beside a sign in calc()",
     ".w{width:calc(1px/**/+/**/20px);height:9px}.v{width:calc(1px /**/+/**/20px);height:9px}",
     "<div class=w></div><div class=v></div>", {"width:calc(1px/**/+/**/20px)", "width:calc(1px /**/+/**/20px)"}},
    {"no-break space beside a value", ".n{width:10px\u00a0;height:5px}.o{\u00a0width:10px;height:5px}",
     "<div class=n></div><div class=o></div>", {"width:10px\u00a0", "\u00a0width:10px", "width:7px;\u00a0"}},
    {"longhands the shorthand cannot take",
     ".p{padding-top:var(--nope);padding-right:5px;padding-bottom:5px;padding-left:5px}"
     ".q{--p:1px 20px;padding:var(--p) var(--p) var(--p) var(--p)}"
     ".f{font-style:italic;font-variant:normal;font-weight:medium;font-size:20px;line-height:30px;font-family:serif}"
     ".r{padding-top:1px;padding-right:auto;padding-bottom:1px;padding-left:1px}"
     ".m{margin-top:1px\\9;margin-right:2px;margin-bottom:2px;margin-left:2px}"
     ".s{padding-top:-1px;padding-right:3px;padding-bottom:3px;padding-left:3px}",
     "<p class=p>p</p><p class=q>q</p><p class=f>f</p><p class=r>r</p><p class=m>m</p><p class=s>s</p>", {}},
    {"font longhands beside inherited font properties",
     ".t{font-feature-settings:'smcp';font-kerning:none;font-stretch:condensed;font-variant-ligatures:none}"
     ".u{font-style:normal;font-variant:normal;font-weight:400;font-size:16px;line-height:20px;font-family:serif}",
     "<div class=t><p class=u>Office fi</p></div>", {}},
    {"declarations after the longhands",
     ".x{padding-top:1px;padding-right:1px;padding-bottom:1px;padding-left:1px;all:initial}"
     ".y{font-style:italic;font-variant:normal;font-weight:bold;font-size:20px;line-height:30px;font-family:serif;"
     "all:unset}"
     ".z{margin-top:1px;margin-right:1px;margin-bottom:1px;margin-left:1px;-webkit-margin-start:30px}"
     ".k{--A:1px;--a:7px;margin:var(--A) var(--a) var(--a) var(--a)}",
     "<p class=x>x</p><p class=y>y</p><p class=z>z</p><p class=k>k</p>",
     {"--A:1px;--a:7px;margin:var(--A) var(--a) var(--a) var(--a)"}},
    {"custom properties",
     ":root{--tip-color:#008000;--brand-color:#FFFFFF;--fonts: a , b ;--c: x /* c */ y;--d:{a:b}}"
     ".c{color:var(--tip-color)}",
     "<p class=c>c</p>", {"--tip-color:#008000;--e:#FFFFFF;color:var(--tip-color)"}},
    {"character references in a style attribute", "", "",
     {"font-family:&quot;A , B&quot;", "font-family:&quot; DejaVu Sans Mono&quot;,serif",
      "font-family:&#39; DejaVu Sans Mono&#39;, serif ; color : #FF0000", "content:'&amp;';font-family:&quot;x&amp;y&quot;",
      "font-family:a&nbsp;b", "background:url(x.png?a=1&b=2) , url(&quot;y.png?a=1&amp;b=2&quot;)",
      "&NewLine;list-style-type:a\\ ", "color:red&semi;list-style-type:a\\ \t"}},
    {"a selector in an at-rule's condition",
     "@supports selector(p: first-child){.c{color:red}}@supports not selector(p: first-child){.c{font-style:italic}}"
     "@supports selector(p:\nfirst-child) or (display: grid){.d{color:green}}",
     "<div><p class=c>c</p><p class=d>d</p></div>", {}},
};

// The charset declaration makes the engine read the cases' bytes, such as the no-break spaces, as
// UTF-8 in both the source and the optimised page.
QByteArray page(const QByteArray &head, const QByteArray &body)
{
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n" + head + "\n</head>\n<body>\n" + body
           + "\n</body>\n</html>\n";
}

// Spaces become hyphens: "custom properties" gives custom-properties.css,
// custom-properties-file.html, custom-properties-block.html and custom-properties-attribute.html.
QString slug(const char *name)
{
    return QString::fromUtf8(name).replace(QLatin1Char(' '), QLatin1Char('-'));
}

// What the engine shows of a page: every element's computed style, custom
// properties included, and the text of style elements of another language.
class Reader
{
public:
    // A fixed size gives the source and the optimised page the same viewport, so lengths that
    // depend on it compute alike.
    Reader()
    {
        m_view.resize(800, 600);
        m_view.show();
    }

    // Loads the page, waits up to two minutes for it, then runs a script in it and returns the
    // script's JSON as an object; a failed load records a failure and returns an empty object,
    // which difference reports as "0 elements".
    QJsonObject read(const QString &path, const QStringList &customNames)
    {
        bool loaded = false;
        bool ok = false;
        // The handler is connected before the load so a quick finish is not missed, and
        // disconnected after the wait so a later load cannot write into this call's local flags
        // once they are gone.
        const auto connection = QObject::connect(m_view.page(), &QWebEnginePage::loadFinished, [&](bool success) {
            loaded = true;
            ok = success;
        });
        m_view.load(QUrl::fromLocalFile(path));
        const bool came = testenv::waitFor([&] { return loaded; }, 120000);
        QObject::disconnect(connection);
        if (!came || !ok) {
            ADD_FAILURE() << "the page did not load: " << path.toStdString();
            return {};
        }
        // Besides the properties the computed style enumerates, each given custom name is read by
        // name. Style elements with a type other than text/css are gathered as text, and "
        // text/css" with its leading space counts as another type.
        const QString script = QStringLiteral(
            "JSON.stringify((() => {"
            "  const names = %1; const elements = [];"
            "  for (const e of document.querySelectorAll('body, body *')) {"
            "    const s = getComputedStyle(e); const o = {};"
            "    for (let i = 0; i < s.length; i++) o[s[i]] = s.getPropertyValue(s[i]);"
            "    for (const n of names) o[n] = s.getPropertyValue(n);"
            "    elements.push({element: e.tagName + '.' + e.className + ' ' + e.textContent, style: o});"
            "  }"
            "  const other = [...document.querySelectorAll('style')]"
            "    .filter(x => x.type && x.type.toLowerCase() !== 'text/css').map(x => x.textContent);"
            "  return {elements, other};"
            "})())")
                                   .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(customNames)).toJson()));
        QString answer;
        bool answered = false;
        // The result comes back by callback; with no answer the text stays empty and parses to an
        // empty object.
        m_view.page()->runJavaScript(script, [&](const QVariant &v) {
            answer = v.toString();
            answered = true;
        });
        EXPECT_TRUE(testenv::waitFor([&] { return answered; }, 120000)) << "no answer from " << path.toStdString();
        return QJsonDocument::fromJson(answer.toUtf8()).object();
    }

private:
    QWebEngineView m_view;
};

// The first difference between what the engine shows of two pages, or
// nothing.
QString difference(const QJsonObject &source, const QJsonObject &optimised)
{
    // Elements are paired by index, which is document order, so the two pages must have the same
    // elements in the same order.
    const QJsonArray a = source.value(QStringLiteral("elements")).toArray();
    const QJsonArray b = optimised.value(QStringLiteral("elements")).toArray();
    // An empty source list counts as a difference too, so a page that failed to load never passes,
    // e.g. "0 elements, then 0".
    if (a.isEmpty() || a.size() != b.size())
        return QStringLiteral("%1 elements, then %2").arg(a.size()).arg(b.size());
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonObject x = a[i].toObject().value(QStringLiteral("style")).toObject();
        const QJsonObject y = b[i].toObject().value(QStringLiteral("style")).toObject();
        // Only the source's properties are looked up, so a property found only in the optimised
        // style is not reported.
        for (auto it = x.begin(); it != x.end(); ++it) {
            if (y.value(it.key()) != it.value())
                return QStringLiteral("%1: %2 was [%3], is [%4]")
                    .arg(a[i].toObject().value(QStringLiteral("element")).toString(), it.key(),
                         it.value().toString(), y.value(it.key()).toString());
        }
    }
    // The texts of other-language style elements are compared as whole arrays, order included.
    if (source.value(QStringLiteral("other")) != optimised.value(QStringLiteral("other")))
        return QStringLiteral("the text of a style element of another language changed: ")
               + QString::fromUtf8(QJsonDocument(optimised.value(QStringLiteral("other")).toArray()).toJson());
    return {};
}

class StyleMeaningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The conditions are cleared and reloaded so rules loaded by other tests do not change
        // what the optimiser does here.
        mConditions::ClearConditionsForTesting();
        mConditions::LoadDefaultConditions();
        namespace K = PreferenceKeys;
        // Only these switches are set; every other preference keeps whatever value it already
        // holds.
        for (const QString &key : {K::OptimizeCSS, K::RemoveCSSComments, K::OptimizeTags, K::TrimAttributeValues,
                                   K::RemoveUnneededAttributeQuotes})
            Preferences::SetBooleanValue(key, true);
    }

    // Optimises every file of the source folder into the output folder as a
    // run does, and compares each page as the engine shows it.
    void expectSameMeaning(const QString &source, const QString &output, const QStringList &customNames)
    {
        // Files are taken in name order; .css files are optimised as CSS, every other file as
        // HTML.
        const QStringList files = QDir(source).entryList(QDir::Files, QDir::Name);
        for (const QString &name : files) {
            // A fresh parser for each file keeps ErrorLog to that file's errors.
            HTMLPageParser parser;
            parser.OptimizeFile(FolderItem(source + u'/' + name), FolderItem(output + u'/' + name),
                                name.endsWith(QLatin1String(".css")) ? QStringLiteral("CSS") : QStringLiteral("HTML"));
            EXPECT_TRUE(parser.ErrorLog.isEmpty()) << name.toStdString() << ": " << parser.ErrorLog.toStdString();
        }
        // One view reads every page in turn, source and optimised alike.
        Reader reader;
        for (const QString &name : files) {
            if (!name.endsWith(QLatin1String(".html")))
                continue;
            // The optimised page's JSON text has its folder's file URL swapped for the source
            // folder's, so a computed url() pointing into the output folder compares equal to the
            // source's.
            const QJsonObject before = reader.read(source + u'/' + name, customNames);
            // A url() reads as an absolute address: the output folder's.
            QJsonObject after = QJsonDocument::fromJson(
                                    QJsonDocument(reader.read(output + u'/' + name, customNames))
                                        .toJson()
                                        .replace(QUrl::fromLocalFile(output).toEncoded(), QUrl::fromLocalFile(source).toEncoded()))
                                    .object();
            // On a difference the optimised file's text is printed too, so the failing output can
            // be read.
            const QString differs = difference(before, after);
            EXPECT_TRUE(differs.isEmpty()) << name.toStdString() << ": " << differs.toStdString() << "\n"
                                           << testenv::readFile(output + u'/' + name).toStdString();
        }
    }
};

TEST_F(StyleMeaningTest, EveryCaseShowsTheSameInAFileAStyleBlockAndAStyleAttribute)
{
    const QString source = testenv::makeDir(QStringLiteral("style-source"));
    const QString output = testenv::makeDir(QStringLiteral("style-output"));
    // A set, so a custom name found in several cases is read only once.
    QSet<QString> custom;
    // From "--tip-color:#008000;--e:#FFFFFF;color:var(--tip-color)" this finds --tip-color, --e
    // and --tip-color again, which the set keeps once.
    static const QRegularExpression customName(QStringLiteral("--[A-Za-z0-9_-]+"));
    for (const StyleCase &c : kCases) {
        const QString name = slug(c.name);
        const QByteArray css(c.css);
        // The character-references case has no sheet, so it gets only its attribute page.
        if (!css.isEmpty()) {
            testenv::writeFile(source + u'/' + name + QStringLiteral(".css"), css + '\n');
            testenv::writeFile(source + u'/' + name + QStringLiteral("-file.html"),
                               page("<link rel=stylesheet href=\"" + name.toUtf8() + ".css\">", c.body));
            testenv::writeFile(source + u'/' + name + QStringLiteral("-block.html"),
                               page("<style>\n" + css + "\n</style>", c.body));
        }
        QByteArray elements;
        for (const char *style : c.attributes) {
            elements += "<div style=\"" + QByteArray(style) + "\">" + style + "</div>\n";
            // Names used only in attributes, such as --e, are collected here, since they appear in
            // no sheet.
            for (const auto &m : customName.globalMatch(QString::fromUtf8(style)))
                custom.insert(m.captured());
        }
        if (!elements.isEmpty())
            testenv::writeFile(source + u'/' + name + QStringLiteral("-attribute.html"), page({}, elements));
        // From the custom properties sheet this yields --tip-color, --brand-color, --fonts, --c
        // and --d.
        for (const auto &m : customName.globalMatch(QString::fromUtf8(c.css)))
            custom.insert(m.captured());
    }
    // The order of the names does not matter, since each is read into its own key.
    expectSameMeaning(source, output, custom.values());
}

// In SVG and MathML a style element's text is read with its character
// references; its rules style the whole page.
TEST_F(StyleMeaningTest, AStyleInSvgOrMathShowsTheSame)
{
    const QString source = testenv::makeDir(QStringLiteral("foreign-source"));
    const QString output = testenv::makeDir(QStringLiteral("foreign-output"));
    // The sheet writes quotes and an ampersand as character references, which the page's SVG and
    // MathML style elements decode as they read the sheet.
    const QByteArray sheet = "p { font-family:&quot; DejaVu Sans Mono&quot;, serif }\n"
                             ".a::after { content:&apos; a ; b &apos; }\n.b { color : red }\n"
                             ".c { background : url(&quot;x.png?a=1&amp;b=2&quot;) }";
    const QByteArray body = "<p class=a>a</p><p class=b>b</p><p class=c>c</p>";
    testenv::writeFile(source + QStringLiteral("/svg.html"),
                       page({}, "<svg width=\"10\" height=\"10\"><style>\n" + sheet + "\n</style></svg>\n" + body));
    // The MathML page holds the same sheet and body as the SVG page, with no line breaks around
    // the sheet.
    testenv::writeFile(source + QStringLiteral("/math.html"), page({}, "<math><style>" + sheet + "</style></math>\n" + body));
    // Inside a CDATA section the reference is not decoded, so the optimiser must keep &quot; as
    // literal text there.
    testenv::writeFile(source + QStringLiteral("/cdata.html"),
                       page({}, "<svg><style><![CDATA[\n.b { font-family : &quot;A&quot; }\n]]></style></svg>\n" + body));
    expectSameMeaning(source, output, {});
}

TEST_F(StyleMeaningTest, AStyleElementOfAnotherLanguageKeepsItsText)
{
    const QString source = testenv::makeDir(QStringLiteral("other-source"));
    const QString output = testenv::makeDir(QStringLiteral("other-output"));
    // The first style element is of another language and must keep its text as is; the second's
    // type has a leading space, so the reader also counts it as another language.
    testenv::writeFile(source + QStringLiteral("/less.html"),
                       page("<style type=\"text/less\">\n// the colour\n@c: red;\n.a { color : @c; }\n</style>\n"
                            "<style type=\" text/css\">\n.a { color : red ; }\n</style>",
                            "<p class=a>a</p>"));
    // No custom names are needed, as these sheets declare none.
    expectSameMeaning(source, output, {});
}

}  // namespace
