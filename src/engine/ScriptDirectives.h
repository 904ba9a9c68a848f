#pragma once

// The directives of a script ("use strict" and the like) through the
// external compressor, which drops those that open a function.

#include <QString>

#include <optional>

namespace mConditions {

// The compressor's output as it may be used: with the script's directives,
// in the same prologues, and no others. Nothing when it cannot be.
std::optional<QString> withScriptDirectives(const QString &script, const QString &compressed);

}  // namespace mConditions
