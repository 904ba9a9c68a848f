#pragma once

// Rewrites the declaration blocks of a style sheet in compact form: one value
// per property, complete sets of font, padding and margin longhands merged
// into their shorthand, four equal padding or margin values collapsed into one.
// Only blocks made of plain declarations are rewritten; a block that holds
// anything else (a nested block, a comment, a ";" inside quotes or brackets,
// text that is not a declaration, a property given twice) and all text outside
// the braces stay exactly as written.

#include <QString>

namespace mConditions {

QString OptimizeCSS(const QString &text);

}  // namespace mConditions
