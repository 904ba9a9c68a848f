#include "engine/CSSOptimizer.h"

namespace mConditions {

QString OptimizeCSS(const QString &text)
{
    return text;
}

}  // namespace mConditions
