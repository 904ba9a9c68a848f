#include "engine/script/ScriptDirectives.h"

#include <algorithm>
#include <vector>

namespace mConditions {

namespace {

using Shape = ScriptShape;
using Directive = ScriptShape::Directive;
using Function = ScriptShape::Function;

bool sameFunctions(const Shape &a, const Shape &b)
{
    return a.functions.size() == b.functions.size()
           && std::equal(a.functions.begin(), a.functions.end(), b.functions.begin(),
                         [](const Function &x, const Function &y) { return x.sameAs(y); });
}

// The compressed script with the directives it dropped put back at the start
// of the same prologues, when that is exact: the functions of both are the
// same, and each prologue the compressor shortened lost its first directives
// only. Nothing when it is not, or when the compressor added a directive (a
// string that followed some other statement would turn into one: a ";"
// dropped before "use strict" makes sloppy code strict).
std::optional<QString> restoreDirectives(const Shape &script, const QString &compressed, const Shape &output)
{
    struct Insertion
    {
        qsizetype at;
        QString text;
    };
    std::vector<Insertion> insertions;
    const auto &want = script.directives;
    const auto &have = output.directives;
    size_t h = 0;
    for (size_t w = 0; w < want.size();) {
        const int place = want[w].place;
        size_t wEnd = w;
        while (wEnd < want.size() && want[wEnd].place == place)
            ++wEnd;
        if (h < have.size() && have[h].place < place)
            return {};  // a prologue the script has no directive in
        size_t hEnd = h;
        while (hEnd < have.size() && have[hEnd].place == place)
            ++hEnd;
        const size_t kept = hEnd - h;
        const size_t wanted = wEnd - w;
        if (kept > wanted || !std::equal(want.begin() + qsizetype(wEnd - kept), want.begin() + qsizetype(wEnd),
                                         have.begin() + qsizetype(h)))
            return {};
        if (kept < wanted) {
            QString text;
            for (size_t k = w; k < wEnd - kept; ++k) {
                text += want[k].token;
                text += u';';
            }
            // The functions are the same (checked by the caller), so the
            // place names one of the output's.
            const qsizetype at = place == 0 ? output.first : output.functions[size_t(place - 1)].body;
            insertions.push_back(Insertion{at, std::move(text)});
        }
        w = wEnd;
        h = hEnd;
    }
    if (h != have.size() || insertions.empty())
        return {};
    QString result;
    result.reserve(compressed.size() + 64);
    qsizetype copied = 0;
    for (const Insertion &insertion : insertions) {
        result += QStringView(compressed).mid(copied, insertion.at - copied);
        result += insertion.text;
        copied = insertion.at;
    }
    result += QStringView(compressed).mid(copied);
    const Shape check = ScriptShape::of(result);
    if (!check.readable || !sameFunctions(check, script) || check.directives != script.directives)
        return {};
    return result;
}

}  // namespace

std::optional<QString> withScriptDirectives(const QString &script, const QString &compressed)
{
    const auto quoted = [](const QString &t) { return t.contains(u'"') || t.contains(u'\''); };
    if (!quoted(script) && !quoted(compressed))
        return compressed;
    return withScriptDirectives(script, compressed, ScriptShape::of(script), ScriptShape::of(compressed));
}

std::optional<QString> withScriptDirectives(const QString &script, const QString &compressed, const ScriptShape &before,
                                            const ScriptShape &after)
{
    if (!before.strings && !after.strings)
        return compressed;
    if (!before.readable || !after.readable)
        return {};
    if (before.directives.empty() && after.directives.empty())
        return compressed;
    // A directive is only ever matched to the prologue of the same function.
    if (!sameFunctions(before, after))
        return {};
    if (before.directives == after.directives)
        return compressed;
    return restoreDirectives(before, compressed, after);
}

}  // namespace mConditions
