/*
 * Builds one practice script as a byte array: a module wrapper that holds thirty generated
 * functions split into two private scopes, followed by a search-index call full of numeric lists.
 * Every name and number that changes between calls comes from variant, so each variant gives
 * different text while keeping the same shape and roughly the same size.
 */
#include "engine/script/compressor/CompressorPractice.h"

namespace CompressorPractice {

QByteArray Script(int variant)
{
    const QByteArray v = QByteArray::number(variant);
    QByteArray s = "/* practice " + v + " */\n(function (root, factory) {\n"
                   "  if (typeof define === \"function\" && define.amd) { define([\"jquery\"], factory); }\n"
                   "  else { root.lib" + v + " = factory(root.jQuery); }\n}(this, function ($) {\n";
    // i % 25 == 0 holds at 0 and 25. The first pass opens a scope and the 26th closes it and opens
    // another, so the scopes hold 25 and 5 functions. The "})();" appended after the loop closes
    // the last one.
    for (int i = 0; i < 30; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Groups of functions in scopes of their own: a scope with more names
        // than one-letter names exist sends the compressor down a slow road
        // that real scripts rarely take, and the practice would spend its
        // time there.
        if (i % 25 == 0)
            s += i ? "})();\n(function () {\n" : "(function () {\n";
        s += "function f" + n + "(alpha, beta) {\n  var total = alpha + beta * " + n
             + ", names = [\"one\", \"two\", 'three\\'s'];\n"
               "  for (var k = 0; k < names.length; k++) {\n    if (names[k] === \"x" + n
             + "\") { total += k; } else if (total > 3 || !beta) { total -= 1; } else { continue; }\n  }\n"
               "  // keep the running sum\n"
               "  var o = {\"key" + n + "\": [1, 2.5e3, -3], other: \"text \\u00e9 " + n
             + "\", nested: {a: 1.5, b: null, c: undefined}, fn: function (x) { return x ? x.y : void 0; }};\n"
               "  var re = /^([a-z]+)\\s*(\\d{2,})?$/gi, m = re.exec(o.other);\n"
               "  switch (total % 3) { case 0: total = total << 1; break; case 1: total = -total; break; "
               "default: total = typeof total === 'number' ? total : 0; }\n"
               "  try { $(\"#id" + n + "\").addClass(\"on\").css({width: total + \"px\"}).on(\"click\", "
               "function (e) { e.preventDefault(); return false; }); } catch (err) { throw new Error(\"f" + n
             + ": \" + err.message); } finally { o = null; }\n"
               "  var self = this, items = [];\n  while (total-- > 0 && items.length < 10) { items.push(self); }\n"
               "  return m && m[1] ? m[1].length + total : items.length;\n}\n";
    }
    s += "})();\nreturn { version: \"1." + v + "\" };\n}));\n";
    // An index: long lists of numbers under many keys.
    s += "Search.setIndex({\"docnames\": [";
    // Writes 60 entries, "doc/0" to "doc/59", with a comma before every entry but the first.
    for (int i = 0; i < 60; ++i)
        s += (i ? ", \"doc/" : "\"doc/") + QByteArray::number(i) + '"';
    s += "], \"terms\": {";
    for (int i = 0; i < 200; ++i) {
        // Term keys are shifted by variant: variant 0 writes term0 to term199, and variant 1
        // writes term1 to term200.
        s += (i ? ", \"term" : "\"term") + QByteArray::number(i + variant) + "\": [";
        // count runs from 5 to 124. For example, i = 1 gives 5 + 37 = 42, and i = 3 gives 5 + 111
        // = 116.
        const int count = 5 + (i * 37) % 120;
        for (int k = 0; k < count; ++k)
            s += (k ? ", " : "") + QByteArray::number((i * 7 + k * 13 + variant) % 900);
        s += ']';
    }
    s += "}, \"objects\": {\"\": [[0, 1, 2, \"-\"], [3, 4, 5, \"x\"]]}, \"titles\": [\"x y\", \"z\"]});\n";
    return s;
}

}  // namespace CompressorPractice
