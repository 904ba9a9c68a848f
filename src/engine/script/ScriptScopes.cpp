/*
 * Checks, once the comparison has read both scripts, whether every name in the shrunk script means
 * the same variable as in the original. Both scripts share one Scopes, so a scope number names the
 * same place in each. keepNames marks the functions around a "with" or a direct eval. scopesHold
 * then applies the rules that single references cannot show, reading those marks, the parameter
 * scopes and the block functions. consistent resolves each stored reference through the parent
 * chain in both Bindings tables, using resolve.
 */
#include "engine/script/ScriptScopes.h"

namespace mConditions::ScriptScopes {

void Scopes::keepNames(int from)
{
    keeps = true;
    // The loop moves from function to function: the inner while skips every scope with the same
    // owner, parameter scopes included, since their owner is the function.
    for (int s = from; s >= 0;) {
        const int function = owners[size_t(s)];
        // Stopping here is sound because marking always runs outward to the top, so every function
        // beyond is marked already.
        if (scopeFlags[size_t(function)] & kKeeps)
            return;
        scopeFlags[size_t(function)] |= kKeeps;
        while (s >= 0 && owners[size_t(s)] == function)
            s = parents[size_t(s)];
    }
}

bool Names::scopesHold(const Scopes &r) const
{
    if (r.keeps) {
        bool renamed = false;
        // A name in a keeping function paired with a different name is a rename there, and that
        // alone refuses the output.
        sDeclared.forEach([&](int scope, QStringView name, uint32_t, QStringView other) {
            if ((r.scopeFlags[size_t(r.owners[size_t(scope)])] & kKeeps) && name != other)
                renamed = true;
        });
        if (renamed)
            return false;
    }
    if (!r.parameterScopes.empty()) {
        // Maps a parameter scope to its function's scope, and every other scope to -1.
        std::vector<int> bodyOf(r.parents.size(), -1);
        for (const auto &[parameters, function] : r.parameterScopes)
            bodyOf[size_t(parameters)] = function;
        bool clash = false;
        const auto check = [&](const Bindings &table) {
            table.forEach([&](int scope, QStringView name, uint32_t hash, QStringView other) {
                QStringView paired;
                if (bodyOf[size_t(scope)] >= 0 && table.find(bodyOf[size_t(scope)], name, hash, &paired)
                    && paired != other)
                    clash = true;
            });
        };
        check(sDeclared);
        check(oDeclared);
        if (clash)
            return false;
    }
    for (const Ref &f : blockFunctions) {
        const QStringView s = f.s.in(sBase);
        const QStringView o = f.o.in(oBase);
        if (s == u"arguments" || o == u"arguments")
            return false;
        const int function = r.owners[size_t(f.scope)];
        int steps = 0;
        // Walks from the block's parent up to its function; a chain that runs off the top (-1) or
        // past kMostNesting is refused rather than judged.
        for (int scope = r.parents[size_t(f.scope)]; scope != function; scope = r.parents[size_t(scope)]) {
            if (scope < 0 || ++steps > kMostNesting)
                return false;
            if (sDeclared.find(scope, s, hashOf(s), nullptr) || oDeclared.find(scope, o, hashOf(o), nullptr))
                return false;
        }
    }
    return true;
}
bool Names::consistent(const Scopes &scopes) const
{
    if (mismatch)
        return false;
    for (const std::vector<Ref> &chunk : refs) {
        for (const Ref &r : chunk) {
            const QStringView s = r.s.in(sBase);
            const QStringView o = r.o.in(oBase);
            QStringView paired;
            const int sScope = resolve(sDeclared, scopes, r.scope, s, &paired);
            const int oScope = resolve(oDeclared, scopes, r.scope, o, nullptr);
            if (sScope != oScope || sScope == kTooDeep)
                return false;
            // A result of 0 or -1 is the top level or no declaration, so the name itself must
            // match: an undeclared "foo" must stay "foo". A local must match its pair.
            if (sScope <= 0 ? s != o : paired != o)
                return false;
        }
    }
    return true;
}
int Names::resolve(const Bindings &map, const Scopes &scopes, int scope, QStringView name, QStringView *paired)
{
    const uint32_t hash = hashOf(name);
    const bool arguments = isArguments(name);
    int steps = 0;
    for (int s = scope; s >= 0; s = scopes.parents[size_t(s)]) {
        if (++steps > kMostNesting)
            return kTooDeep;
        if (map.find(s, name, hash, paired))
            return s;
        // A function's own arguments object resolves to the nearest scope flagged kArguments,
        // never to the code around it.
        if (arguments && (scopes.scopeFlags[size_t(s)] & kArguments)) {
            if (paired)
                *paired = name;  // the object is no local: its name stays
            return s;
        }
    }
    return -1;
}
}  // namespace mConditions::ScriptScopes
