#pragma once

// The passes that shrink a script or a block of server code: JavaScript (the
// external compressor's output where it is the script's own program, else
// the built-in passes), VBScript and PHP. Every pass works on the tokens of
// ScriptLexer, so the inside of string, template and regular-expression
// literals is never changed and tokens are never glued into different ones.
//
// Stateless and thread-safe: every call works on its own data.

#include "engine/script/ScriptLanguage.h"

#include <QString>

namespace mConditions {

// A JavaScript section's text (trimmed, not empty) shrunk. With
// useCompressor, the external compressor's output when the check finds it
// the script's own program (IsSameScript; directives it dropped are put
// back). Otherwise the built-in passes: an HTML comment wrapper around the
// whole script removed, the comments when dropComments (line comments only
// when dropLineComments), then the white-space pass.
QString ProcessJavaScriptSection(const QString &script, bool useCompressor, bool dropComments,
                                 bool dropLineComments);
// A VBScript section's text: its "'" comments removed when dropComments,
// then the white-space pass when compact.
QString ProcessVBScriptSection(const QString &content, bool dropComments, bool compact);
// A PHP block's code: its comments removed when dropComments, then the
// white-space pass (after a line end) when compact.
QString ProcessPHPSection(const QString &content, bool dropComments, bool compact);

// The white-space pass of JavaScript (default) or VBScript: lines trimmed,
// blank lines dropped, blanks around operators and brackets removed.
QString ProcessScriptText(const QString &text, ScriptLanguage language = ScriptLanguage::JavaScript);
// The white-space pass of PHP.
QString ProcessPHPText(const QString &text);
// Removes the comments of a script: block and "//" comments for JavaScript
// (line comments only when lineComments is set) and PHP, "'" comments for
// VBScript. Conditional-compilation comments and CDATA markers stay.
QString RemoveScriptComments(const QString &text, ScriptLanguage language, bool lineComments = true);
// Removes only the "//" comments (JavaScript, PHP).
QString StripSingleLineComment(const QString &text, ScriptLanguage language = ScriptLanguage::JavaScript);

}  // namespace mConditions
