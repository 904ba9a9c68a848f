#pragma once

// The directives of a script ("use strict" and the like) through the
// external compressor, which drops those that open a function.

#include "engine/script/ScriptShape.h"

#include <QString>

#include <optional>

namespace mConditions {

// The compressor's output as it may be used: with the script's directives,
// in the same prologues, and no others. A dropped directive is put back only
// at the start of the body of the same function, the functions of the script
// and of the output being matched one by one (order, nesting, form, number of
// parameters). Nothing when that cannot be proven: the caller then uses its
// built-in passes.
std::optional<QString> withScriptDirectives(const QString &script, const QString &compressed);
// The same with the shapes of both texts read already.
std::optional<QString> withScriptDirectives(const QString &script, const QString &compressed, const ScriptShape &before,
                                            const ScriptShape &after);

}  // namespace mConditions
