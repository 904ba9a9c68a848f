#pragma once

// The shorter spelling of one colour value: the sixteen basic colours by name
// or by their shortest hex form, and six-digit hex colours whose digits come in
// pairs as three digits. Anything else comes back as it was.

#include <QString>

namespace mConditions {

QString GetOptimizedColor(const QString &value);

}  // namespace mConditions
