#include "engine/script/ScriptPasses.h"

#include "core/StringFunctions.h"
#include "engine/script/ScriptDirectives.h"
#include "engine/script/ScriptEquivalence.h"
#include "engine/script/ScriptLexer.h"
#include "engine/script/compressor/JavaScriptCompressor.h"
#include "engine/text/PassOutput.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

// The script passes work on the tokens of ScriptLexer, so no pass ever
// changes the inside of a literal, and every pass is a single walk over the
// text.

namespace mConditions {

namespace {

using namespace ScriptLexing;
using StringFunctions::IsOneOf;

// Comments that must survive comment removal: conditional compilation
// ("/*@cc_on ... @*/") and the CDATA markers that keep a script valid XHTML.
bool isProtectedComment(QStringView comment)
{
    return comment.startsWith(u"/*@") || comment.contains(u"<![CDATA[") || comment.contains(u"]]>");
}

// The white-space pass for one language: which characters lose the blanks
// before and after them.
struct SpaceRules
{
    const char16_t *before;  // white space before these goes
    const char16_t *after;   // white space after these goes
    bool blanksAfterParen;   // blanks (no line ends) after ")" go
    bool keepLineEnds;       // a line end is a statement end (VBScript)
    bool javaScript;         // keep line ends where automatic semicolons depend on them
};

bool isOneOfWords(QStringView word, std::initializer_list<QStringView> words)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool isRestrictedKeyword(QStringView word)
{
    return isOneOfWords(word, {u"return", u"throw", u"break", u"continue", u"yield"});
}

// Keywords that a "{" goes on from: a block after them ("else {"), or an
// operand ("typeof {}"). After any other word, as after a literal or a
// closing bracket, a statement may end, and a "{" on the next line starts a
// block of its own: "a = b\n{ ... }" is two statements, "a = b{ ... }" none.
// Only reserved words are listed: "of", "static" and "await" may name a
// variable in a script, and after "." any word names a property.
bool isFollowedByBlock(QStringView word)
{
    return isOneOfWords(word, {u"else", u"do", u"try", u"finally", u"in", u"typeof", u"void", u"delete", u"new",
                               u"case", u"instanceof"});
}

QString compactSpaces(const QString &text, ScriptLanguage lang, const SpaceRules &rules)
{
    const QStringView t(text);
    ScriptLexer lexer(t, lang);
    PassOutput out(t, text.size());
    // A window of three tokens moves over the text: a run of white space is
    // judged by the tokens on either side of it.
    Token prev{Kind::Space, 0, 0};
    Token tok{Kind::Space, 0, 0};
    Token next{Kind::Space, 0, 0};
    // The punctuation before the last token that is code (not space or a
    // comment): a word after "." or "#" names a property, not a keyword.
    QChar beforeCode;
    QChar lastCode;
    bool hasTok = lexer.nextToken(tok);
    bool hasNext = hasTok && lexer.nextToken(next);
    for (bool first = true; hasTok; first = false, prev = tok, tok = next, hasTok = hasNext,
              hasNext = hasTok && lexer.nextToken(next)) {
        if (tok.kind != Kind::Space) {
            if (!ScriptLexer::isQuiet(tok.kind)) {
                beforeCode = lastCode;
                lastCode = tok.kind == Kind::Punct ? t[tok.start] : QChar();
            }
            qsizetype end = tok.end;
            if (tok.kind == Kind::LineComment) {
                while (end > tok.start && isBlank(t[end - 1]))
                    --end;
            }
            out.copy(tok.start, end);
            continue;
        }
        // Lines are trimmed: no white space at either end of the text.
        if (first || !hasNext)
            continue;
        const QStringView run = textOf(t, tok);
        const bool hasLineEnd = ScriptLexing::hasLineEnd(run, lang);
        // A line comment or a heredoc ends only at its line end.
        if (prev.kind == Kind::LineComment || (prev.keepsLineEnd && hasLineEnd)) {
            out.add(u'\n');
            continue;
        }
        const QChar p = prev.kind == Kind::Punct ? t[prev.start] : QChar();
        const QChar q = next.kind == Kind::Punct ? t[next.start] : QChar();
        bool drop = IsOneOf(q, rules.before) || IsOneOf(p, rules.after) || (q == u';' && lang != ScriptLanguage::VBScript)
                    || (rules.blanksAfterParen && p == u')' && !hasLineEnd);
        if (drop && rules.keepLineEnds && (hasLineEnd || (next.kind == Kind::Word && textOf(t, next) == u"_")))
            drop = false;
        if (drop && hasLineEnd && rules.javaScript) {
            // "a\n++b", "a++\nb", "return\n(x)" and "a\n{}" read differently
            // on one line, and "-->" is a comment only at the start of one.
            // Beside a block comment the code the line end stands between is
            // out of sight ("return /* c */\n(x)", "\n/* c */ --> note"): it
            // stays.
            const bool incDecNext = (q == u'+' || q == u'-') && next.end < t.size() && t[next.end] == q;
            const bool incDecBefore = (p == u'+' || p == u'-') && prev.start > 0 && t[prev.start - 1] == p;
            const bool restricted = prev.kind == Kind::Word && isRestrictedKeyword(textOf(t, prev));
            const bool block = q == u'{'
                               && (prev.kind == Kind::Literal || IsOneOf(p, u")]}")
                                   || (prev.kind == Kind::Word
                                       && (beforeCode == u'.' || beforeCode == u'#'
                                           || !isFollowedByBlock(textOf(t, prev)))));
            const bool closesComment = next.kind == Kind::LineComment && t[next.start] == u'-';
            const bool besideComment = prev.kind == Kind::BlockComment || next.kind == Kind::BlockComment;
            if (incDecNext || incDecBefore || restricted || block || closesComment || besideComment) {
                out.add(u'\n');
                continue;
            }
        }
        if (drop) {
            // Never glue "+ +", "- -" or "/ /" into another token, nor "<!"
            // and "--" into the opener of an HTML-like comment.
            const bool opensComment = rules.javaScript && p == u'!' && prev.start > 0 && t[prev.start - 1] == u'<'
                                      && q == u'-' && next.end < t.size() && t[next.end] == u'-';
            if ((p == q && (p == u'+' || p == u'-')) || (p == u'/' && (q == u'/' || q == u'*')) || opensComment)
                out.add(u' ');
            continue;
        }
        if (hasLineEnd)
            out.add(u'\n');
        else
            out.copy(tok.start, tok.end);
    }
    return out.take();
}

const SpaceRules kScriptRules{u"=+-*,}{()", u"=|+*,;{(", true, false, true};
const SpaceRules kVBScriptRules{u"=+-*,}{()", u"=|+*,;{(", true, true, false};
const SpaceRules kPHPRules{u"=|+*,}{()", u"=|+*,{()", false, false, false};

// What a removed comment leaves behind: nothing, or a blank or line end where
// the tokens around it would otherwise run together or a statement end go.
void appendCommentGap(PassOutput &out, QStringView comment, QChar after, ScriptLanguage lang)
{
    const QChar before = out.isEmpty() ? QChar() : out.back();
    if (before.isNull() || after.isNull())
        return;
    // A comment over several lines separates like a line end does (a
    // statement may end there).
    if (hasLineEnd(comment, lang)) {
        if (!isLineEnd(before, lang) && !isLineEnd(after, lang) && after != u'\r')
            out.add(u'\n');
        return;
    }
    if (isSpace(before, lang) || isSpace(after, lang))
        return;
    const bool words = isWordChar(before, lang) && isWordChar(after, lang);
    const bool sameSign = before == after && (before == u'+' || before == u'-');
    // "a </**/!--b" and "a <!/**/--b" must not become "<!--", which opens a
    // comment.
    const bool htmlOpener = lang == ScriptLanguage::JavaScript
                            && ((before == u'<' && after == u'!') || (before == u'!' && after == u'-'));
    if (words || sameSign || before == u'/' || htmlOpener)
        out.add(u' ');
}

QString removeComments(const QString &text, ScriptLanguage lang, bool blockComments, bool lineComments)
{
    const QStringView t(text);
    ScriptLexer lexer(t, lang);
    PassOutput out(t, text.size());
    Token tok{Kind::Space, 0, 0};
    while (lexer.nextToken(tok)) {
        const QStringView piece = textOf(t, tok);
        bool remove = false;
        if (tok.kind == Kind::BlockComment)
            remove = blockComments && !isProtectedComment(piece);
        else if (tok.kind == Kind::LineComment) {
            if (lang == ScriptLanguage::VBScript)
                remove = lineComments && piece.startsWith(u'\'');
            else
                remove = lineComments && piece.startsWith(u"//") && !isProtectedComment(piece);
        }
        if (!remove) {
            out.copy(tok.start, tok.end);
            continue;
        }
        if (tok.kind == Kind::BlockComment)
            appendCommentGap(out, piece, tok.end < t.size() ? t[tok.end] : QChar(), lang);
        else {
            // The line end after a line comment stays; blanks before it go.
            while (!out.isEmpty() && (out.back() == u' ' || out.back() == u'\t'))
                out.chopOne();
        }
    }
    return out.take();
}

// An HTML comment opener or closer around a whole script, as old pages wrote
// it to hide the script from browsers that did not know the element.
QString stripCommentWrapper(QString content)
{
    constexpr ScriptLanguage js = ScriptLanguage::JavaScript;
    content = StringFunctions::TrimWhiteSpaces(content);
    if (content.startsWith(u"<!--")) {
        // "<!--" makes the rest of its line a comment: the whole line goes.
        const qsizetype lineEnd = nextLineEnd(content, 0, js);
        content = lineEnd == content.size() ? QString() : content.mid(lineEnd + 1);
    }
    if (content.endsWith(u"//-->")) {
        content.chop(5);
    } else if (content.endsWith(u"-->")) {
        qsizetype lineStart = content.size() - 3;
        while (lineStart > 0 && !isLineEnd(content[lineStart - 1], js))
            --lineStart;
        const QStringView before = QStringView(content).mid(lineStart, content.size() - 3 - lineStart).trimmed();
        if (before.isEmpty() || before.startsWith(u"//"))
            content.chop(3);
    }
    return content;
}

}  // namespace

QString ProcessJavaScriptSection(const QString &script, bool useCompressor, bool dropComments,
                                 bool dropLineComments)
{
    QString text = script;
    if (useCompressor) {
        using Check = JavaScriptCompressor::Check;
        JavaScriptCompressor &compressor = JavaScriptCompressor::shared();
        const JavaScriptCompressor::Result r = compressor.compress(text);
        // The compressor's output is final: the passes below are for scripts
        // it did not shrink, and for those whose directives it changed in a
        // way that cannot be undone exactly (it drops those inside functions;
        // they are put back). It is used only when it is the script's own
        // program: the compressor has written "a<!--b" for "a < !--b" (a
        // comment in a browser), "--b" for "- -b", "50.toString()", dropped
        // format characters from strings and ";" between statements. Outputs
        // kept from earlier sessions go through the same check.
        // A string statement (a directive among them) is the repair's to
        // judge; without any the repair has nothing to do.
        // The repair reads the shapes of both texts: along with the check
        // where a directive is likely (nearly every script that has one says
        // "use strict"), afterwards where it is needed after all.
        // What was found of this output earlier in the session holds.
        if (r.outcome == JavaScriptCompressor::Outcome::Compressed && r.check == Check::Usable)
            return r.usable;
        bool strings = false;
        ScriptShape before;
        ScriptShape after;
        if (r.outcome == JavaScriptCompressor::Outcome::Compressed && r.check == Check::NotYet) {
            const bool likely = text.contains(u"use strict");
            if (IsSameScript(text, r.text, &strings, likely ? &before : nullptr, likely ? &after : nullptr)) {
                if (!strings) {
                    compressor.KeepCheck(r, Check::Usable, r.text);
                    return r.text;
                }
                std::optional<QString> kept = likely ? withScriptDirectives(text, r.text, before, after)
                                                     : withScriptDirectives(text, r.text);
                if (kept) {
                    compressor.KeepCheck(r, Check::Usable, *kept);
                    return std::move(*kept);
                }
            }
            compressor.KeepCheck(r, Check::Refused);
        }
    }
    // The wrapper goes first: the text of its "<!--" line is no code, and an
    // apostrophe there must not be read as the start of a string.
    text = stripCommentWrapper(text);
    if (dropComments)
        text = removeComments(text, ScriptLanguage::JavaScript, true, dropLineComments);
    return compactSpaces(text, ScriptLanguage::JavaScript, kScriptRules);
}

QString ProcessVBScriptSection(const QString &content, bool dropComments, bool compact)
{
    QString text = content;
    if (dropComments)
        text = removeComments(text, ScriptLanguage::VBScript, false, true);
    if (compact)
        text = compactSpaces(text, ScriptLanguage::VBScript, kVBScriptRules);
    return text;
}

QString ProcessPHPSection(const QString &content, bool dropComments, bool compact)
{
    QString text = content;
    if (dropComments)
        text = removeComments(text, ScriptLanguage::PHP, true, true);
    if (compact)
        text = u'\n' + ProcessPHPText(text);
    return text;
}

QString ProcessScriptText(const QString &text, ScriptLanguage language)
{
    switch (language) {
    case ScriptLanguage::VBScript:
        return unlessTooDeep(text, [&] { return compactSpaces(text, language, kVBScriptRules); });
    case ScriptLanguage::PHP:
        return ProcessPHPText(text);
    case ScriptLanguage::JavaScript:
        break;
    }
    return unlessTooDeep(text, [&] { return compactSpaces(text, language, kScriptRules); });
}

QString ProcessPHPText(const QString &text)
{
    return unlessTooDeep(text, [&] { return compactSpaces(text, ScriptLanguage::PHP, kPHPRules); });
}

QString RemoveScriptComments(const QString &text, ScriptLanguage language, bool lineComments)
{
    return unlessTooDeep(text, [&] {
        return removeComments(text, language, language != ScriptLanguage::VBScript, lineComments);
    });
}

QString StripSingleLineComment(const QString &text, ScriptLanguage language)
{
    return unlessTooDeep(text, [&] { return removeComments(text, language, false, true); });
}

}  // namespace mConditions
