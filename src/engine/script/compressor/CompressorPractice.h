#pragma once

// What the resident compressor practises on before the first run, so that
// Java has compiled the compressor's busy code when real scripts come.

#include <QByteArray>

namespace CompressorPractice {

// A small script to practise on (about 100 kB, so that a script of a run
// that comes meanwhile never waits long behind it): the kinds of code that
// sites carry (functions with locals and closures, loops, branches, object
// and array literals, strings with escapes, regular expressions, comments,
// method chains, exceptions) and an index of the kind documentation
// generators write. variant makes the names differ.
QByteArray Script(int variant);

}  // namespace CompressorPractice
