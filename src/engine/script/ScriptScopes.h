#pragma once

// JavaScript's scopes as the check of a compressor's output reads them
// (IsSameScript): the scopes of a script and how they nest, the names each
// declares in one script paired with those of the other, and the scope a
// name read somewhere resolves to. A compressor may rename a local name, one
// to one within the scope that declares it; every other name must stay.
//
// The token reader of the check builds the scopes as it reads a script;
// the comparison declares and refers to names as it meets them, and asks at
// the end whether every reference means the same variable in both scripts.

#include <QChar>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace mConditions::ScriptScopes {

// What a scope is besides its place (Scopes::scopeFlags).
enum ScopeFlag : uint8_t {
    kFunctionScope = 1,
    kStrict = 2,     // strict code
    kKeeps = 4,      // a function that holds "with" or a direct eval, or stands around one: its names stay
    kArguments = 8   // a function's (not the top level's), or its parameter list's: its own "arguments" is here
};

// JavaScript's scopes, as far as names go: a function's (its parameters
// and variables; the top level is scope 0), a function expression's own
// name, a parameter list with defaults or patterns (around its
// function's), a catch clause (its parameter and the declarations of its
// block), the head of "for (let ...)", and a block from its first
// declaration of its own (let, const, class, function) on. Each scope's
// parent (-1 for the top level's), its function (a function's: itself),
// and its ScopeFlag bits.
struct Scopes
{
    // The top level alone: the script's own function scope.
    Scopes() : parents{-1}, owners{0}, scopeFlags{kFunctionScope} {}

    // A scope that is no function's: it belongs to its parent's function.
    int newScope(int parent)
    {
        parents.push_back(parent);
        owners.push_back(owners[size_t(parent)]);
        scopeFlags.push_back(scopeFlags[size_t(parent)] & kStrict);
        return int(parents.size()) - 1;
    }
    // A function's scope, in parent.
    int newFunctionScope(int parent)
    {
        const int scope = newScope(parent);
        owners.back() = scope;
        scopeFlags.back() |= kFunctionScope | kArguments;
        return scope;
    }
    // The scope of the parameters of function when they have a scope of
    // their own (defaults or patterns): between the function's and the
    // scope around it.
    int newParameterScope(int function)
    {
        const int scope = newScope(parents[size_t(function)]);
        owners.back() = function;
        scopeFlags.back() |= kArguments;  // what the defaults read of "arguments" is the function's
        parents[size_t(function)] = scope;
        parameterScopes.emplace_back(scope, function);
        return scope;
    }
    // "with" or a direct eval: every name seen from scope from stays as
    // written. A function marked so has every function around it marked
    // already.
    void keepNames(int from);

    std::vector<int> parents;
    std::vector<int> owners;
    std::vector<uint8_t> scopeFlags;
    // Functions whose parameters have a scope of their own: (parameters, function).
    std::vector<std::pair<int, int>> parameterScopes;
    bool keeps = false;  // some function keeps its names
};

// A name as where it stands in its text: eight bytes in place of a view's
// sixteen, so that the tables below of a large script stay small (their
// pages, touched once, cost more than the look-ups).
struct Span
{
    uint32_t at = 0;
    uint32_t length = 0;

    static Span of(const QChar *base, QStringView name)
    {
        return Span{uint32_t(name.data() - base), uint32_t(name.size())};
    }
    QStringView in(const QChar *base) const { return QStringView(base + at, qsizetype(length)); }
};

// Whether name is "arguments", the object every function that is no arrow
// has of its own.
inline bool isArguments(QStringView name)
{
    return name.size() == 9 && name == u"arguments";
}

// A name's hash (FNV-1a over its UTF-16 units).
inline uint32_t hashOf(QStringView name)
{
    uint32_t h = 2166136261u;
    for (const QChar c : name)
        h = (h ^ c.unicode()) * 16777619u;
    return h;
}

// The names declared in each function of one script, each with the name it
// is paired with in the other: a table with open addressing, keyed by the
// function and the name (with its hash, worked out once per name).
class Bindings
{
public:
    // base: the text of the names, other: the text of those paired with them.
    Bindings(const QChar *base, const QChar *other) : base(base), otherBase(other) {}

    // Whether name is declared in scope; its pair into paired.
    bool find(int scope, QStringView name, uint32_t hash, QStringView *paired) const
    {
        if (table.empty())
            return false;
        for (size_t i = slotOf(scope, hash);; i = (i + 1) & mask) {
            const Slot &e = table[i];
            if (e.scope < 0)
                return false;
            if (e.scope == scope && e.hash == hash && e.name.in(base) == name) {
                if (paired)
                    *paired = e.other.in(otherBase);
                return true;
            }
        }
    }

    // Pairs name in scope with other; false when it is paired with another.
    bool bind(int scope, QStringView name, uint32_t hash, QStringView other)
    {
        if ((count + 1) * 4 > table.size() * 3)
            grow();
        for (size_t i = slotOf(scope, hash);; i = (i + 1) & mask) {
            Slot &e = table[i];
            if (e.scope < 0) {
                e = Slot{Span::of(base, name), Span::of(otherBase, other), scope, hash};
                ++count;
                return true;
            }
            if (e.scope == scope && e.hash == hash && e.name.in(base) == name)
                return e.other.in(otherBase) == other;
        }
    }

    // Calls f(scope, name, hash, paired) for every name declared.
    template <typename F>
    void forEach(F f) const
    {
        for (const Slot &e : table)
            if (e.scope >= 0)
                f(e.scope, e.name.in(base), e.hash, e.other.in(otherBase));
    }

private:
    struct Slot
    {
        Span name;
        Span other;
        int scope = -1;  // -1: free
        uint32_t hash = 0;
    };

    size_t slotOf(int scope, uint32_t hash) const
    {
        uint32_t h = hash + uint32_t(scope) * 0x9E3779B9u;
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return size_t(h) & mask;
    }

    Q_NEVER_INLINE void grow()
    {
        const size_t size = std::max<size_t>(64, table.size() * 2);
        const std::vector<Slot> old = std::exchange(table, std::vector<Slot>(size));
        mask = table.size() - 1;
        for (const Slot &e : old) {
            if (e.scope < 0)
                continue;
            size_t i = slotOf(e.scope, e.hash);
            while (table[i].scope >= 0)
                i = (i + 1) & mask;
            table[i] = e;
        }
    }

    const QChar *base;
    const QChar *otherBase;
    std::vector<Slot> table;
    size_t mask = 0;
    size_t count = 0;
};

// The names of both scripts: a local name may be renamed, one to one, and
// every other name must stay.
class Names
{
public:
    Names(QStringView script, QStringView shrunk)
        : sBase(script.data()), oBase(shrunk.data()), sDeclared(sBase, oBase), oDeclared(oBase, sBase)
    {
    }

    Q_ALWAYS_INLINE bool declare(int scope, QStringView s, QStringView o)
    {
        // The top level's names are the page's, and a name "arguments" takes
        // the place of its function's own object or hides it: they stay.
        if ((scope == 0 || isArguments(s) || isArguments(o)) && s != o)
            return false;
        return sDeclared.bind(scope, s, hashOf(s), o) && oDeclared.bind(scope, o, hashOf(o), s);
    }

    void refer(int scope, QStringView s, QStringView o)
    {
        // A name its own function has declared already means that variable
        // whatever is declared later, and so does the name it is paired with
        // in the other text (declared along with it: a pairing refused has
        // ended the comparison). Settled now, most of a large script's
        // references need not be kept.
        QStringView paired;
        if (sDeclared.find(scope, s, hashOf(s), &paired)) {
            if (paired != o)
                mismatch = true;
            return;
        }
        if (refs.back().size() == kRefsPerChunk) {
            refs.emplace_back();
            refs.back().reserve(kRefsPerChunk);
        }
        refs.back().push_back(Ref{scope, Span::of(sBase, s), Span::of(oBase, o)});
    }

    // A function declared in a block of sloppy code, whose name is its
    // function's variable as well (see scopesHold).
    void blockFunction(int scope, QStringView s, QStringView o)
    {
        blockFunctions.push_back(Ref{scope, Span::of(sBase, s), Span::of(oBase, o)});
    }

    // What the scopes ask beyond references, read in the script (whose
    // scopes are the shrunk one's):
    // - a function that keeps its names (with, direct eval) has none renamed;
    // - a name of a parameter list with a scope of its own that the body
    //   declares too is paired alike in both (without defaults they are one
    //   variable; with them the body's starts with the parameter's value);
    // - a block's function is its function's variable only where no scope
    //   between declares its name (nor is it "arguments"); where one does,
    //   whether it is depends on more than this check reads.
    bool scopesHold(const Scopes &r) const;


    // Every reference means the same variable in both: declared in the same
    // function under the paired names, or in neither and so the same name.
    bool consistent(const Scopes &scopes) const;


private:
    // The scope that declares name as seen from scope (-1: none), and the
    // name it is paired with there; or kTooDeep past kMostNesting scopes:
    // then the texts are not compared (hostile nesting must not make the
    // check quadratic). "arguments" that nothing nearer declares is the
    // nearest function's own, never a name of the code around it.
    static int resolve(const Bindings &map, const Scopes &scopes, int scope, QStringView name, QStringView *paired);


    static constexpr int kMostNesting = 200;
    static constexpr int kTooDeep = -2;

    struct Ref
    {
        int scope;
        Span s;
        Span o;
    };
    // The references, in chunks: a large script's are never copied to grow.
    static constexpr size_t kRefsPerChunk = 4096;
    const QChar *sBase;
    const QChar *oBase;
    Bindings sDeclared;
    Bindings oDeclared;
    std::vector<std::vector<Ref>> refs = std::vector<std::vector<Ref>>(1);
    std::vector<Ref> blockFunctions;
    bool mismatch = false;  // a reference settled as it was read means another variable
};

}  // namespace mConditions::ScriptScopes
