#pragma once

// The languages of a page's scripts and server code, each read by its own
// lexical rules (ScriptLexer) and shrunk by its own passes (ScriptPasses).

namespace mConditions {

enum class ScriptLanguage { JavaScript, VBScript, PHP };

}  // namespace mConditions
