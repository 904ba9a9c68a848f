#pragma once

// Whether a shrunk script is the same program as its source, read token by
// token: the external compressor's output is used only when it is.

#include <QString>

namespace mConditions {

struct ScriptShape;

// True when shrunk reads as script's tokens, up to what a JavaScript
// compressor may change without changing the program:
// - local names renamed one to one within the scope that declares them, by
//   JavaScript's scopes (a function's, a function expression's own name, a
//   parameter list with defaults or patterns, a catch clause, a block with
//   declarations of its own, the head of "for (let ...)"), none taking the
//   place of a name of a scope around or within it (a name of the script's
//   top level, a global, a property, a shorthand property or a label stays
//   as it is, and so does every name of a function that holds "with" or a
//   direct eval, or stands around one; a block that declares a name it read
//   before is not compared); "arguments" means the nearest function's own
//   object (an arrow has none of its own), and a name "arguments", declared
//   or read, stays as it is;
// - statement ends: a ";" where automatic semicolon insertion ends the
//   statement anyway, and none before a "}" or at the end; empty statements;
// - braces around a single statement that is the body of if, else, for,
//   while, with, do or a label, and around a block that declares nothing of
//   its own inside a statement list;
// - a string written with other quotes or escapes but the same characters,
//   literal strings joined where "+" joins them anyway, a number written
//   another way with the same value;
// - a["b"] as a.b, and a quoted object key without its quotes;
// - a comma after the last member of an object or array literal (not one
//   that leaves a hole);
// - comments, white space, and statements that are only a string.
// Every character of every string, regular expression, template, property
// name and label stays. Linear in the texts' lengths.
// strings: set to whether either text holds a statement that is only a
// string (a directive, or none), which this check leaves to the directive
// repair. scriptShape and shrunkShape (both or neither): set, when the texts
// are the same program, to their shapes as the repair reads them, read along
// with the check.
bool IsSameScript(const QString &script, const QString &shrunk, bool *strings = nullptr,
                  ScriptShape *scriptShape = nullptr, ScriptShape *shrunkShape = nullptr);

}  // namespace mConditions
