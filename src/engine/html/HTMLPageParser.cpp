#include "engine/html/HTMLPageParser.h"

#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/RuntimeExceptionPlus.h"
#include "engine/html/BrokenLinks.h"
#include "engine/html/ForeignContent.h"
#include "engine/html/HTMLErrorCheck.h"
#include "engine/html/LinePass.h"
#include "engine/html/PageSections.h"
#include "engine/html/PageText.h"
#include "engine/html/StyledElements.h"
#include "engine/html/TagRenames.h"
#include "engine/html/WhiteSpaceStyles.h"
#include "engine/markup/HTMLParse.h"
#include "engine/rules/mConditions.h"
#include "engine/sections/SectionOptimizer.h"
#include "platform/LargeBlocks.h"
#include "platform/TextCodec.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include "platform/AtomicFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace PageText;
using namespace StyledElements;

// The page switches, read once per page.
struct PageSwitches
{
    bool OptimizeTags = true;
    bool CheckBrokenLinks = false;
    bool RemoveEmptyTags = false;
    LinePass::Switches Lines;

    static PageSwitches Current()
    {
        namespace K = PreferenceKeys;
        PageSwitches s;
        s.OptimizeTags = Preferences::BooleanValue(K::OptimizeTags, true);
        s.CheckBrokenLinks = Preferences::BooleanValue(K::CheckBrokenLinks, false);
        s.RemoveEmptyTags = Preferences::BooleanValue(K::RemoveEmptyTags, false);
        s.Lines.RemoveExtraLineBreaks = Preferences::BooleanValue(K::RemoveExtraLineBreaks, true);
        s.Lines.RemoveAllLineBreaks = Preferences::BooleanValue(K::RemoveAllLineBreaks, true);
        s.Lines.RemoveIndentations = Preferences::BooleanValue(K::RemoveIndentations, true);
        s.Lines.ReplaceAmp = Preferences::BooleanValue(K::ReplaceAmp, false);
        s.Lines.ReplaceQuote = Preferences::BooleanValue(K::ReplaceQuote, false);
        return s;
    }
};

// A "<" that opens markup, as a browser reads it: a letter, "/" and a letter,
// "!", "?" or server code "%". Any other "<" ("a < b", "<3") is text.
bool markupStartsAt(QStringView w, qsizetype i)
{
    if (i + 1 >= w.size())
        return false;
    const QChar c = w[i + 1];
    if (isAsciiLetter(c) || c == u'!' || c == u'?' || c == u'%')
        return true;
    return c == u'/' && i + 2 < w.size() && isAsciiLetter(w[i + 2]);
}

qsizetype nextMarkup(QStringView w, qsizetype from)
{
    while (true) {
        const qsizetype lt = w.indexOf(u'<', from);
        if (lt < 0 || markupStartsAt(w, lt))
            return lt;
        from = lt + 1;
    }
}

struct Span
{
    qsizetype First = -1;  // the "<" of the end tag
    qsizetype Last = -1;   // its ">"
};

// The end tag "</name" followed by white space, "/" or ">" at or after from.
Span findEndTag(QStringView w, qsizetype from, QStringView name)
{
    // Only "<" and "/" fold to "<" and "/": each "</" is a candidate, and
    // the name after it is compared as a case-blind search would.
    const qsizetype length = 2 + name.size();
    while (true) {
        qsizetype at = w.indexOf(u'<', from);
        while (at >= 0
               && (at + length > w.size() || w[at + 1] != u'/'
                   || w.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) != 0))
            at = w.indexOf(u'<', at + 1);
        if (at < 0)
            return {};
        const qsizetype after = at + length;
        if (after < w.size() && (w[after] == u'>' || w[after] == u'/' || isSpace(w[after]))) {
            const qsizetype gt = w.indexOf(u'>', after);
            return gt < 0 ? Span{} : Span{at, gt};
        }
        from = at + 1;
    }
}

// The end tag that closes an element whose content starts at from: start
// tags of its name inside it open elements that their own end tags close
// first (a pre inside a pre).
Span findClosingEndTag(QStringView w, qsizetype from, QStringView name)
{
    int depth = 1;
    for (;;) {
        const Span end = findEndTag(w, from, name);
        if (end.First < 0)
            return end;
        for (qsizetype at = w.indexOf(u'<', from); at >= 0 && at < end.First; at = w.indexOf(u'<', at + 1)) {
            const qsizetype after = at + 1 + name.size();
            if (after < w.size() && w.mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) == 0
                && (w[after] == u'>' || w[after] == u'/' || isSpace(w[after])))
                ++depth;
        }
        if (--depth == 0)
            return end;
        from = end.Last + 1;
    }
}

Span findMarker(QStringView w, qsizetype from, QStringView marker)
{
    const qsizetype at = w.indexOf(marker, from, Qt::CaseInsensitive);
    return at < 0 ? Span{} : Span{at, at + marker.size() - 1};
}

// The active rules that may match a tag of a given name, in list order. A
// rule whose condition tests the tag's name (equals, contains, begins with,
// alone or with an attribute) cannot match a tag of another name, so it is
// left out of that name's list; every other rule is in every list. The lists
// are made as the names turn up, once per page.
class RulesByName
{
public:
    explicit RulesByName(const std::vector<ParseCondition *> &active) : m_all(active) {}

    const std::vector<ParseCondition *> &For(QStringView name)
    {
        // Names are looked up in lower case; a name outside ASCII, or a
        // long one (a comment's whole text), tries every rule.
        constexpr qsizetype kLongest = 24;
        char16_t lowered[kLongest];
        if (name.size() > kLongest)
            return m_all;
        for (qsizetype k = 0; k < name.size(); ++k) {
            const char16_t u = name[k].unicode();
            if (u > 0x7F)
                return m_all;
            lowered[k] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
        }
        const std::u16string_view key(lowered, size_t(name.size()));
        if (const auto known = m_lists.find(key); known != m_lists.end())
            return known->second;
        // Folding ASCII letters does not change what a case-blind test of
        // the name answers, so the lowered name stands for every spelling.
        const QStringView lowerName(lowered, name.size());
        std::vector<ParseCondition *> rules;
        for (ParseCondition *rule : m_all)
            if (rule->MayMatchName(lowerName))
                rules.push_back(rule);
        return m_lists.emplace(key, std::move(rules)).first->second;
    }

private:
    // Looked up by a view of the lowered name, without a string made per tag.
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::u16string_view name) const noexcept { return std::hash<std::u16string_view>{}(name); }
    };

    const std::vector<ParseCondition *> &m_all;
    // The lists by the lowered name; a list handed out stays where it is
    // while others are added.
    std::unordered_map<std::u16string, std::vector<ParseCondition *>, NameHash, std::equal_to<>> m_lists;
};

// The marker at i, compared as ASCII in any letter case: no character
// outside ASCII folds to one of its letters.
bool markerAt(const char16_t *s, qsizetype n, qsizetype i, QLatin1String marker)
{
    if (i + marker.size() > n)
        return false;
    for (qsizetype k = 1; k < marker.size(); ++k) {
        char16_t u = s[i + k];
        if (u >= u'A' && u <= u'Z')
            u = char16_t(u + 32);
        if (u != char16_t(marker[k].unicode()))
            return false;
    }
    return true;
}

// Removes every "<noop>" and then every "</noop>" (any letter case), as two
// case-blind removals one after the other do. One scan finds both; only when
// it finds an opening marker (whose removal could join a closing one) does a
// second scan follow.
void removeNoopMarkers(QString &text)
{
    const QLatin1String open("<noop>"), close("</noop>");
    // Each marker holds one "<", its first character: matches never overlap,
    // and each "<" is tried once.
    std::vector<qsizetype> opens, closes;
    auto scan = [&](const QString &t, bool both) {
        const char16_t *s = reinterpret_cast<const char16_t *>(t.constData());
        const qsizetype n = t.size();
        for (qsizetype at = t.indexOf(u'<'); at >= 0; at = t.indexOf(u'<', at + 1)) {
            if (both && markerAt(s, n, at, open))
                opens.push_back(at);
            else if (markerAt(s, n, at, close))
                closes.push_back(at);
        }
    };
    auto cut = [](QString &t, const std::vector<qsizetype> &starts, qsizetype length) {
        if (starts.empty())
            return;
        QString out;
        out.reserve(t.size());
        qsizetype from = 0;
        for (const qsizetype at : starts) {
            out.append(QStringView(t).mid(from, at - from));
            from = at + length;
        }
        out.append(QStringView(t).mid(from));
        t = std::move(out);
    };
    scan(text, true);
    if (!opens.empty()) {
        cut(text, opens, open.size());
        closes.clear();
        scan(text, false);
    }
    cut(text, closes, close.size());
}

// Elements whose content is text, never markup: it is copied, not walked.
// Nothing ends a plaintext element: the rest of the page is its text.
bool isRawTextElement(QStringView name)
{
    return nameIn(name, {u"script", u"style", u"textarea", u"title", u"xmp", u"plaintext"});
}

// Elements whose lines are kept as they stand when their content is walked.
bool isLineKeepingElement(QStringView name)
{
    return nameIn(name, {u"pre", u"listing", u"noop"});
}

// Line and column (from 1) of positions in a growing text, counted forward.
struct LineCounter
{
    qsizetype Counted = 0;
    qsizetype LastLineEnd = -1;
    int Line = 1;

    void advanceTo(QStringView text, qsizetype upto)
    {
        for (; Counted < upto; ++Counted) {
            if (text[Counted] == u'\n') {
                ++Line;
                LastLineEnd = Counted;
            }
        }
    }
    qsizetype columnOf(qsizetype pos) const { return pos - LastLineEnd; }
};

// Adds a kept range; ranges inside it (collected since its start) merge into it.
void keepRange(std::vector<Range> &kept, qsizetype start, qsizetype end)
{
    while (!kept.empty() && kept.back().Start >= start)
        kept.pop_back();
    if (end > start)
        kept.push_back({start, end});
}

// Makes the renames (in page order) in the page's new text; the tags and the
// kept ranges move with the text.
void applyRenames(QString &text, std::vector<TagSpan> &tags, std::vector<Range> &kept,
                  const std::vector<TagRenames::Rename> &renames)
{
    // A position moves by what the renames before it changed; each list asks
    // for its positions in order.
    class Moved
    {
    public:
        explicit Moved(const std::vector<TagRenames::Rename> &renames) : m_renames(renames) {}
        qsizetype operator()(qsizetype pos)
        {
            for (; m_next < m_renames.size() && m_renames[m_next].At < pos; ++m_next)
                m_by += m_renames[m_next].NewName->size() - m_renames[m_next].OldLength;
            return pos + m_by;
        }

    private:
        const std::vector<TagRenames::Rename> &m_renames;
        size_t m_next = 0;
        qsizetype m_by = 0;
    };
    qsizetype size = text.size();
    bool grows = false;
    for (const TagRenames::Rename &r : renames) {
        size += r.NewName->size() - r.OldLength;
        grows = grows || r.NewName->size() > r.OldLength;
    }
    if (grows) {
        QString out = platform::LargeBlocks::ReservedString(size);
        const QStringView from(text);
        qsizetype copied = 0;
        for (const TagRenames::Rename &r : renames) {
            out.append(from.mid(copied, r.At - copied));
            out.append(*r.NewName);
            copied = r.At + r.OldLength;
        }
        out.append(from.mid(copied));
        text = std::move(out);
    } else {
        // No name grows (the rules' renames shorten names): the text is
        // written over itself from the start.
        char16_t *data = reinterpret_cast<char16_t *>(text.data());
        qsizetype written = renames.front().At;
        for (size_t k = 0; k < renames.size(); ++k) {
            const TagRenames::Rename &r = renames[k];
            std::memcpy(data + written, r.NewName->utf16(), size_t(r.NewName->size()) * sizeof(char16_t));
            written += r.NewName->size();
            const qsizetype from = r.At + r.OldLength;
            const qsizetype upto = k + 1 < renames.size() ? renames[k + 1].At : text.size();
            if (written != from)
                std::memmove(data + written, data + from, size_t(upto - from) * sizeof(char16_t));
            written += upto - from;
        }
        text.truncate(written);
    }
    Moved lt(renames), gt(renames);
    for (TagSpan &tag : tags) {
        tag.Lt = lt(tag.Lt);
        tag.Gt = gt(tag.Gt);
    }
    Moved start(renames), end(renames);
    for (Range &range : kept) {
        range.Start = start(range.Start);
        range.End = end(range.End);
    }
}

// The text with each CR LF pair, then each CR left, made a LF; in one pass,
// into a large block for a large page.
QString withLineFeeds(QStringView text)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
    QString result = platform::LargeBlocks::UninitialisedString(n);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    qsizetype size = 0;
    for (qsizetype k = 0; k < n; ++k) {
        if (in[k] != u'\r')
            out[size++] = in[k];
        else if (k + 1 >= n || in[k + 1] != u'\n')
            out[size++] = u'\n';
    }
    result.truncate(size);
    return result;
}

QString errorLine(const QString &message)
{
    QString text = message;
    // The errors window cuts a message at its first colon.
    text.replace(u':', u';');
    text.replace(u'\n', u' ');
    return QStringLiteral("Line 1 Column 1 - Error: ") + text + u'\n';
}


}  // namespace

HTMLPageParser::HTMLPageParser()
{
    searches.insert(QStringLiteral("script"), QStringLiteral("</script"));
    searches.insert(QStringLiteral("noop"), QStringLiteral("</noop"));
    searches.insert(QStringLiteral("style"), QStringLiteral("</style"));
    searches.insert(QStringLiteral("pre"), QStringLiteral("</pre"));
    searches.insert(QStringLiteral("textarea"), QStringLiteral("</textarea"));
    searches.insert(QStringLiteral("?php"), QStringLiteral("\\?>"));
    searches.insert(QStringLiteral("?"), QStringLiteral("\\?>"));
    searches.insert(QStringLiteral("%"), QStringLiteral("%>"));
}

bool HTMLPageParser::IsXHTMLFile(QStringView text)
{
    const qsizetype at = text.indexOf(u"<!DOCTYPE ", 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    const qsizetype gt = text.indexOf(u'>', at);
    if (gt < 0)
        return false;
    return text.mid(at, gt - at + 1).contains(u" XHTML", Qt::CaseInsensitive);
}

bool HTMLPageParser::IsiWebWebSite(QStringView text)
{
    return text.contains(u"iWeb-Build", Qt::CaseSensitive);
}

bool HTMLPageParser::isiWebAlbumsPages(QStringView text)
{
    return text.contains(u"Scripts/Widgets/Slideshow/Slideshow.js", Qt::CaseSensitive)
        || text.contains(u"Scripts/iWebMediaGrid.js", Qt::CaseSensitive);
}

void HTMLPageParser::AppendFailure(const QString &what, const QString &reason)
{
    ErrorLog += errorLine(what + QStringLiteral(" was kept unchanged because it could not be optimised (")
                          + (reason.isEmpty() ? QStringLiteral("unknown failure") : reason) + u')');
}

QString HTMLPageParser::ParseString(const QString &text)
{
    m_failed = false;
    const qsizetype logSize = ErrorLog.size();
    QString reason;
    try {
        return ParseStringUnguarded(text);
    } catch (const RuntimeException &e) {
        reason = e.Message();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // Nothing half done reaches the page: no broken-link lines of a walk that
    // did not finish, the text exactly as it came.
    ErrorLog.truncate(logSize);
    AppendFailure(QStringLiteral("The page"), reason);
    m_failed = true;
    return text;
}

QString HTMLPageParser::ParseStringUnguarded(const QString &text)
{
    // Preparation.
    QString w = text;
    if (w.contains(u'\r'))
        w = withLineFeeds(text);
    pIsiWebSite = IsiWebWebSite(w);
    bool album = false;
    if (pIsiWebSite) {
        w.replace(QChar(0x00A0), QLatin1String("&nbsp;"));
        album = isiWebAlbumsPages(w);
    }
    pIsXHTMLFile = pIsiWebSite || IsXHTMLFile(w);
    if (!w.contains(u'<'))
        return w;

    const PageSwitches sw = PageSwitches::Current();
    const mConditions::RuleSnapshot rules = mConditions::TakeRuleSnapshot();
    RulesByName rulesByName(rules.Active);
    const std::unique_ptr<CheckLinks> checker = sw.CheckBrokenLinks ? CheckLinks::ForPage(MyFile, SiteFolder) : nullptr;

    const QStringView wv(w);
    const qsizetype n = wv.size();
    QString out = platform::LargeBlocks::ReservedString(n);
    std::vector<Range> kept;
    // Every tag as written, for the line pass.
    std::vector<TagSpan> tags;
    tags.reserve(size_t(n / 32));
    LineCounter lines;
    // A pre, listing or noop element whose content is walked: where its start
    // tag went.
    qsizetype openKeep = -1;
    QString openKeepName;
    int openKeepDepth = 0;  // elements of its name open inside it, itself included
    // What the page's sheets say about white space, and the start tags
    // (their places in tags) whose own style keeps line ends.
    WhiteSpaceStyles styles(MyFile, SiteFolder);
    std::vector<size_t> styledStarts;
    // Whether a tag is marked loud (TagSpan::Loud).
    bool anyLoud = false;
    // A start tag of the page named body or html: without one the element
    // is there all the same, from the page's start.
    bool bodyTag = false, htmlTag = false;
    // The renames the rules ask for, and the page's scripts that decide
    // them once the walk is over.
    TagRenames renames;
    // What the walk hands the page's sections, sheets and scripts to.
    PageSections sections(styles, renames, pIsiWebSite);

    // The tag walk: the text is built forward; i is the first character of
    // the page not yet handled.
    qsizetype i = 0;
    HTMLParse::ServerCodeEnds serverCodeEnds;
    QString rewritten;
    ForeignContent foreign;
    while (i < n) {
        const qsizetype lt = nextMarkup(wv, i);
        if (lt < 0)
            break;
        out.append(wv.mid(i, lt - i));
        const qsizetype te = HTMLParse::FindTagEnd(wv, lt, serverCodeEnds);
        if (te < 0) {
            // A tag, comment or server block that never ends: the rest of the
            // page stays as it is written.
            keepRange(kept, out.size(), out.size() + (n - lt));
            out.append(wv.mid(lt));
            i = n;
            break;
        }
        i = te + 1;

        const QStringView rawTag = wv.mid(lt, te - lt + 1);
        HTMLParse tag;
        // The page's text outlives the tag and its attributes.
        HTMLParse::Attributes attrs = tag.ParseTagInPlace(rawTag);
        const bool serverBlock = tag.IsServerBlock;
        // The tag's text, shared with the reader's copy of it.
        QString current = tag.RawText;
        bool changed = false;
        bool removed = false;
        const ParseCondition *section = nullptr;

        // Set by a rule only when it matches; no copy per rule.
        QString newTag;
        // The name a rename rule asks for: the tag keeps its name until the
        // whole page is known.
        const QString *renameTo = nullptr;
        for (ParseCondition *rule : rulesByName.For(tag.ActualTagName)) {
            if (const QString *to = rule->Renaming()) {
                if (!serverBlock && rule->Matches(tag, attrs, current))
                    renameTo = to;
                continue;
            }
            const int32_t code = rule->DoAction(tag, attrs, current, newTag, pIsXHTMLFile, rules.Context);
            if (code == ActionCode::RawSection) {
                changed = true;
                if (!tag.IsEndingTag && !tag.IsComment)
                    section = rule;
                break;
            }
            // Server code is only ever handed to the section optimiser; an
            // attribute rule that read "attributes" in it must not rewrite it.
            if (serverBlock)
                continue;
            if (code == ActionCode::RemoveTag) {
                removed = true;
                break;
            }
            if (code == ActionCode::AttributeRemoved || code == ActionCode::TagRewritten) {
                current = std::move(newTag);
                changed = true;
            } else if (code == ActionCode::ValueReplaced) {
                // An iWeb album page keeps its X-UA-Compatible value as written.
                if (!(album && rule->ReplaceAttributeValueWith.compare(QLatin1String("IE=edge"), Qt::CaseInsensitive) == 0))
                    current = std::move(newTag);
                changed = true;
            }
        }
        if (removed)
            continue;
        // A style or script element in SVG or MathML holds text with
        // references.
        const bool foreignElement = foreign.IsForeign();
        if (!serverBlock && !tag.IsComment)
            foreign.Step(tag.ActualTagName, tag.IsEndingTag, tag.IsXHTMLTag, attrs);
        // In SVG and MathML "<script/>" ends where it starts: what follows is
        // no text of it.
        const bool selfClosed = foreignElement && tag.IsXHTMLTag && !serverBlock && !tag.IsComment
                                && isRawTextElement(tag.ActualTagName);
        if (selfClosed)
            section = nullptr;

        if (section && serverBlock) {
            // The code between the block's opening name and its closing marker.
            const qsizetype nameLength = section->SearchWithinTag ? section->TagName.size() : tag.TagName.size();
            const qsizetype contentStart = qMin(lt + 1 + nameLength, te - 1);
            const qsizetype contentEnd = te - 1;
            const QString optimised = sections.ServerCode(tag.ActualTagName, current,
                                                          w.mid(contentStart, contentEnd - contentStart),
                                                          nameLength > 1);
            const qsizetype blockStart = out.size();
            out.append(wv.mid(lt, contentStart - lt));
            out.append(optimised);
            out.append(wv.mid(contentEnd, te - contentEnd + 1));
            keepRange(kept, blockStart, out.size());
            tags.push_back({blockStart, out.size() - 1});
            continue;
        }

        if (!changed && sw.OptimizeTags && !serverBlock) {
            // Written into one buffer that every tag reuses.
            rewritten.resize(0);
            mConditions::AppendTag(rewritten, tag, attrs, tag.ActualTagName, pIsXHTMLFile, rules.Context.Writer);
            if (rewritten != current && !HTMLParse::sameText(rewritten, current))
                current = rewritten;
        }

        const qsizetype tagStart = out.size();
        out.append(current);
        const qsizetype tagLast = out.size() - 1;
        // A rule of the user's own may have put text in the tag's place.
        const bool isTag = current.size() >= 2 && current.at(0) == u'<' && current.at(current.size() - 1) == u'>';
        if (isTag)
            tags.push_back({tagStart, tagLast});
        // (A rule of the user's own may have written another name.)
        if (renameTo && isTag && !section && !tag.IsComment && !serverBlock
            && tagNameAt(out, tagStart) == tag.ActualTagName)
            renames.Ask(tagStart + (tag.IsEndingTag ? 2 : 1), tag.ActualTagName, *renameTo);
        // A script element's text is JavaScript.
        bool javaScript = true;
        if (isTag && !tag.IsEndingTag && !tag.IsComment && !serverBlock) {
            // The element's white space keeps line ends by its own style or
            // by a rule of the sheets read so far (the name as written now:
            // a renamed element is no longer styled as the old name).
            const StyledBy by(attrs, !styles.IsEmpty() || !styles.NoLayoutRules());
            const QStringView name = styles.IsEmpty() && styles.NoLayoutRules() && !by.Style
                ? QStringView(tag.ActualTagName)
                : tagNameAt(out, tagStart);
            // xml:space is SVG's own way of keeping white space as written.
            bool keeps = (by.Style && WhiteSpaceStyles::KeepsLineEnds(*by.Style))
                || (by.XmlSpace
                    && by.XmlSpace->trimmed().compare(QLatin1String("preserve"), Qt::CaseInsensitive) == 0);
            if (!keeps && !styles.IsEmpty() && styles.MayMatchName(name))
                keeps = styles.Matches(name, by.classes(), by.id());
            if (keeps)
                styledStarts.push_back(tags.size() - 1);
            if (by.Style || by.Hidden || !styles.NoLayoutRules()) {
                const uint8_t matters = layoutThatMattersFor(name);
                if (matters != 0 && loudStartTag(name, matters, by, styles)) {
                    tags.back().Loud = true;
                    anyLoud = true;
                }
            }
            if (name.size() == 4) {
                bodyTag = bodyTag || sameAsciiName(name, u"body");
                htmlTag = htmlTag || sameAsciiName(name, u"html");
            }
            javaScript = sections.StartTag(tag.ActualTagName, attrs, foreignElement, tags.size());
        }

        if (checker && checker->TagNames.hasKey(tag.TagName)) {
            checker->TagName = tag.TagName;
            QString unused;
            if (checker->DoAction(tag, attrs, current, unused, pIsXHTMLFile, rules.Context) == ActionCode::NoChange) {
                lines.advanceTo(out, tagLast);
                ErrorLog += QStringLiteral("Line ") + QString::number(lines.Line) + QStringLiteral(" Column ")
                    + QString::number(lines.columnOf(tagLast)) + QStringLiteral(" - Error: Broken link ")
                    + checker->GetBrokenLink + u'\n';
            }
        }

        if (section) {
            // Elements whose lines are kept nest, as the walk pairs them
            // below; raw text holds no tags.
            const Span end = !section->EndTag.isEmpty()                  ? findMarker(wv, i, section->EndTag)
                : isLineKeepingElement(tag.ActualTagName) ? findClosingEndTag(wv, i, tag.TagName)
                                                               : findEndTag(wv, i, tag.TagName);
            if (end.First >= 0) {
                out.append(sections.Section(tag.ActualTagName, current, wv.mid(i, end.First - i), javaScript,
                                            foreignElement, tags.size()));
                if (section->EndTag.isEmpty())
                    tags.push_back({out.size(), out.size() + end.Last - end.First});
                out.append(wv.mid(end.First, end.Last - end.First + 1));
                keepRange(kept, tagStart, out.size());
                i = end.Last + 1;
            } else if (isRawTextElement(tag.ActualTagName) || isLineKeepingElement(tag.ActualTagName)) {
                // Never closed: the rest of the page is the element's content.
                sections.UnclosedSection(tag.ActualTagName, wv.mid(i), javaScript, foreignElement);
                out.append(wv.mid(i));
                keepRange(kept, tagStart, out.size());
                i = n;
            }
            continue;
        }

        if (tag.IsComment || serverBlock || current.contains(u'\n'))
            keepRange(kept, tagStart, out.size());

        if (tag.IsComment || serverBlock)
            continue;
        if (!tag.IsEndingTag && !selfClosed && isRawTextElement(tag.ActualTagName)) {
            // Its content is text even when no rule hands it on: never walked.
            const Span end = sameAsciiName(tag.ActualTagName, u"plaintext") ? Span{} : findEndTag(wv, i, tag.TagName);
            const qsizetype stop = end.First >= 0 ? end.First : n;
            sections.RawText(tag.ActualTagName, wv.mid(i, stop - i), javaScript, foreignElement, tags.size());
            out.append(wv.mid(i, stop - i));
            if (end.First >= 0) {
                tags.push_back({out.size(), out.size() + end.Last - end.First});
                out.append(wv.mid(end.First, end.Last - end.First + 1));
            }
            keepRange(kept, tagStart, out.size());
            i = end.First >= 0 ? end.Last + 1 : n;
            continue;
        }
        if (isLineKeepingElement(tag.ActualTagName)) {
            if (!tag.IsEndingTag && openKeep < 0) {
                openKeep = tagStart;
                openKeepName = tag.ActualTagName;
                openKeepDepth = 1;
            } else if (openKeep >= 0 && tag.ActualTagName.compare(openKeepName, Qt::CaseInsensitive) == 0) {
                openKeepDepth += tag.IsEndingTag ? -1 : 1;
                if (openKeepDepth == 0) {
                    keepRange(kept, openKeep, out.size());
                    openKeep = -1;
                }
            }
        }
    }
    if (i < n)
        out.append(wv.mid(i));
    if (openKeep >= 0)
        keepRange(kept, openKeep, out.size());
    // Every sheet and script of the page is known now.
    if (renames.Asked()) {
        const std::vector<TagRenames::Rename> allowed =
            renames.Allowed([&](uint16_t wanted) { return styles.TypesNamed(wanted); }, styles.Readable());
        if (!allowed.empty())
            applyRenames(out, tags, kept, allowed);
    }
    if (!styledStarts.empty() || sections.UncheckedTags() > 0)
        KeepStyledElements(out, tags, kept, styles, styledStarts, sections.UncheckedTags());
    // A page that leaves out its body or html start tag has the element all
    // the same: when the sheets keep its line ends, the whole page keeps them.
    if (!out.isEmpty()
        && ((!bodyTag && styles.Matches(u"body", u"", u"")) || (!htmlTag && styles.Matches(u"html", u"", u""))))
        kept.assign(1, Range{0, out.size()});
    if (anyLoud || sections.LayoutUncheckedTags() > 0)
        MarkLoudTags(out, tags, styles, sections.LayoutUncheckedTags(), anyLoud);

    if (sw.RemoveEmptyTags)
        out = LinePass::RemoveEmptyElements(out, kept, tags);

    LinePass::JoinLines(out, kept, tags, sw.Lines);
    QString result = std::move(out);

    // Finishing.
    removeNoopMarkers(result);
    if (pIsiWebSite)
        result.replace(QLatin1String("&nbsp;"), QString(QChar(0x00A0)));
    return result;
}

std::optional<QString> HTMLPageParser::GetFileEncoding(const FolderItem &source) const
{
    QFile file(source.path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString markCharset;
    const QByteArray mark = TextEncoding::ByteOrderMark(bytes, &markCharset);
    QString text;
    if (markCharset.startsWith(QLatin1String("UTF-16")))
        text = TextEncoding::Decode(bytes).Text;
    else
        text = QString::fromLatin1(bytes.constData() + mark.size(), bytes.size() - mark.size());
    const QString declared = TextEncoding::DeclaredCharset(text);
    const QString name = platform::TextCodec::canonicalName(declared);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void HTMLPageParser::CheckDocumentWithTidy(const QString &text)
{
    ErrorLog += HTMLErrorCheck::TidyReport(text);
}

void HTMLPageParser::OptimizeFile(const FolderItem &source, const FolderItem &destination, const QString &kind)
{
    try {
        if (source.isNull() || !source.exists() || source.isDirectory())
            return;
        MyFile = source;

        // The source is read once, and only read.
        QFile in(source.path());
        if (!in.open(QIODevice::ReadOnly))
            return;
        QByteArray bytes = platform::LargeBlocks::UninitialisedBytes(in.size());
        const qint64 got = in.read(bytes.data(), bytes.size());
        bool readFailed = got < 0;
        if (!readFailed) {
            bytes.truncate(got);
            bytes.append(in.readAll());  // a file that grew while it was read
            readFailed = in.error() != QFileDevice::NoError;
        }
        in.close();
        if (readFailed)
            return;
        const QDateTime modified = QFileInfo(source.path()).lastModified();

        const bool page = kind.compare(QLatin1String("HTML"), Qt::CaseInsensitive) == 0
            || kind.compare(QLatin1String("XHTML"), Qt::CaseInsensitive) == 0;
        const bool css = kind.compare(QLatin1String("CSS"), Qt::CaseInsensitive) == 0;
        const bool script = kind.compare(QLatin1String("Javascript"), Qt::CaseInsensitive) == 0;
        if (!page && !css && !script)
            return;

        TextEncoding::DecodedText decoded = TextEncoding::Decode(bytes, page);
        FileEncoding = decoded.Encoding;
        // The text encodes back to exactly these bytes (the decoding makes
        // sure of it), so a large file's bytes need not stay beside the text
        // and its optimised copy: a very large page would hold five times its
        // size. They are made again if the file goes out unchanged; a smaller
        // file keeps them, as most that come out unchanged are small.
        const bool keptBytes = bytes.size() < platform::LargeBlocks::kLargeBytes;
        if (!keptBytes)
            bytes = QByteArray();
        auto originalBytes = [&] {
            if (keptBytes)
                return std::move(bytes);
            std::optional<QByteArray> again = TextEncoding::Encode(decoded.Text, decoded.Encoding);
            if (!again)
                throw RuntimeException(QStringLiteral("The file \"%1\" could not be encoded again as %2")
                                           .arg(source.path(), decoded.Encoding.Name));
            return std::move(*again);
        };

        QString result;
        bool failed = false;
        if (page) {
            result = ParseString(decoded.Text);
            failed = m_failed;
        } else {
            QString reason;
            try {
                result = mConditions::ProcessSectionText(css ? QStringLiteral("style") : QStringLiteral("script"),
                                                         QString(), decoded.Text, pIsiWebSite);
            } catch (const RuntimeException &e) {
                failed = true;
                reason = e.Message();
            } catch (const std::exception &e) {
                failed = true;
                reason = QString::fromUtf8(e.what());
            }
            if (failed)
                AppendFailure(css ? QStringLiteral("The style sheet") : QStringLiteral("The script"), reason);
        }

        QByteArray output;
        if (failed || result == decoded.Text) {
            // Nothing changed: the file goes out exactly as it came in.
            output = originalBytes();
            result = decoded.Text;
        } else {
            // The source's text is only needed again when the optimised one
            // cannot be written in the page's encoding.
            if (TextEncoding::SurelyEncodable(result, decoded.Encoding))
                decoded.Text = QString();
            if (std::optional<QByteArray> encoded = TextEncoding::Encode(result, decoded.Encoding)) {
                output = std::move(*encoded);
            } else {
                ErrorLog += errorLine(QStringLiteral("The file was kept unchanged because the optimised text cannot "
                                                     "be written in its encoding ")
                                      + decoded.Encoding.Name);
                output = originalBytes();
                result = decoded.Text;
            }
        }

        platform::AtomicFile out(destination.path());
        if (!out.open())
            throw RuntimeException(QStringLiteral("The file \"%1\" could not be created: %2")
                                       .arg(destination.path(), out.errorString()));
        if (out.write(output) != output.size())
            throw RuntimeException(QStringLiteral("The file \"%1\" could not be written: %2")
                                       .arg(destination.path(), out.errorString()));
        if (!out.commit())
            throw RuntimeException(QStringLiteral("The file \"%1\" could not be saved: %2")
                                       .arg(destination.path(), out.errorString()));

        // Dated like the source, once the file is complete.
        QFile written(destination.path());
        if (modified.isValid() && written.open(QIODevice::Append))
            written.setFileTime(modified, QFileDevice::FileModificationTime);

        if (page && CheckDocumentSyntax)
            CheckDocumentWithTidy(result);
    } catch (...) {
        RuntimeExceptionPlus::Cascade(QStringLiteral("HTMLPageParser.OptimizeFile"));
    }
}
