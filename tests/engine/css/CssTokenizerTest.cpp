// The CSS tokens as a browser reads them: where each token ends (escapes,
// strings, url(), numbers and the white space CSS knows), and which tokens run
// together when what stood between them goes.
#include "engine/css/CssTokenizer.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace {

using namespace mConditions::CssTokenizer;

const char *nameOf(Kind kind)
{
    switch (kind) {
    case Kind::WhiteSpace: return "ws";
    case Kind::Comment: return "comment";
    case Kind::Ident: return "ident";
    case Kind::Function: return "function";
    case Kind::AtKeyword: return "at";
    case Kind::Hash: return "hash";
    case Kind::String: return "string";
    case Kind::BadString: return "bad-string";
    case Kind::Url: return "url";
    case Kind::BadUrl: return "bad-url";
    case Kind::Delim: return "delim";
    case Kind::Number: return "number";
    case Kind::Percentage: return "percentage";
    case Kind::Dimension: return "dimension";
    case Kind::CDO: return "cdo";
    case Kind::CDC: return "cdc";
    default: return "punct";
    }
}

// "kind[text] kind[text] ..."
std::string tokens(const char *text)
{
    const QString t = QString::fromUtf8(text);
    QStringList out;
    for (const Token &tok : Tokenize(t))
        out << QString::fromLatin1(nameOf(tok.kind)) + u'[' + t.mid(tok.start, tok.end - tok.start) + u']';
    return out.join(u' ').toStdString();
}

TEST(CssTokens, EndWhereABrowserEndsThem)
{
    const std::pair<const char *, const char *> cases[] = {
        // An escape is part of its token, a hex escape with the one blank after it.
        {"a\\31 b\\ \\;", "ident[a\\31 b\\ \\;]"},
        {".a\\31  .b", "delim[.] ident[a\\31 ] ws[ ] delim[.] ident[b]"},
        {"a\\31\r\nb", "ident[a\\31\r\nb]"},
        {"a\\", "ident[a\\]"},
        {"a\\\nb", "ident[a] delim[\\] ws[\n] ident[b]"},
        // A no-break space is part of a name; CSS white space is five characters.
        {"10px\u00a0 \t\r\n\fx", "dimension[10px\u00a0] ws[ \t\r\n\f] ident[x]"},
        // Strings: escaped line ends go on, a bare one cuts the string.
        {"\"a\\\nb;c\" 'x", "string[\"a\\\nb;c\"] ws[ ] string['x]"},
        {"\"ab\n;", "bad-string[\"ab] ws[\n] punct[;]"},
        // url(): a string inside makes it a function; an escaped ")" does not end it.
        {"url( a;b/**/ )", "url[url( a;b/**/ )]"},
        {"URL(\"a\")", "function[URL(] string[\"a\"] punct[)]"},
        {"url(a\\)b) url(a b) u\\72l(x)", "url[url(a\\)b)] ws[ ] bad-url[url(a b)] ws[ ] url[u\\72l(x)]"},
        // Numbers take their sign, fraction and exponent.
        {"+.5e-3px 1e 2e5 3% -x --y -1 - -->", "dimension[+.5e-3px] ws[ ] dimension[1e] ws[ ] number[2e5] ws[ ] "
                                                 "percentage[3%] ws[ ] ident[-x] ws[ ] ident[--y] ws[ ] number[-1] "
                                                 "ws[ ] delim[-] ws[ ] cdc[-->]"},
        {"#-a #1 # @media @ <!-- /* open", "hash[#-a] ws[ ] hash[#1] ws[ ] delim[#] ws[ ] at[@media] ws[ ] delim[@] "
                                           "ws[ ] cdo[<!--] ws[ ] comment[/* open]"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(tokens(text), expected) << text;
}

TEST(CssTokens, ReadTheirEscapes)
{
    const std::pair<const char *, const char *> cases[] = {
        {"plain", "plain"},
        {"md\\:w", "md:w"},
        // A hex escape takes up to six digits and the one white space after them.
        {"\\31 0", "10"},
        {"\\31\r\n0", "10"},
        {"\\00003100", "100"},
        {"\\1F600x", "\U0001F600x"},
        // Codes that name no character, and a "\\" at the end, read as U+FFFD.
        {"\\0 a\\110000\\D800", "\uFFFDa\uFFFD\uFFFD"},
        {"a\\", "a\uFFFD"},
        // An escaped line end in a string is nothing.
        {"a\\\nb\\\r\nc", "abc"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Unescaped(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST(CssTokens, TellWhatRunsTogetherWhenAGapGoes)
{
    // The gap is the first comment or white space of each text.
    const std::pair<const char *, bool> cases[] = {
        {"a/**/b", true},       {"a/**/.b", false},     {".a/**/#b", false},   {"1/**/e5", true},
        {"1/**/px", true},      {"1px/**/+2", false},   {"+/**/2", true},      {"-/**/->", true},
        {"</**/!--", true},    {"<!/**/--", true},     {"a/**/(", true},      {"url/**/(x)", true},
        {"#/**/a", true},       {"@/**/m", true},       {"x/**/:hover", false}, {"\"a\n;", true},
        {"a\\\n;", true},       {"red/**/!important", false},
    };
    for (const auto &[text, joins] : cases) {
        const QString t = QString::fromUtf8(text);
        const std::vector<Token> all = Tokenize(t);
        size_t gap = 1;
        while (gap < all.size() && all[gap].kind != Kind::Comment && all[gap].kind != Kind::WhiteSpace)
            ++gap;
        ASSERT_LT(gap, all.size()) << text;
        EXPECT_EQ(WouldJoin(t, all, gap - 1, all[gap].end), joins) << text;
    }
}

}  // namespace
