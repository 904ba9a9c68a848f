#pragma once

// What the resident compressor practises on before the first run, so that
// Java has compiled the compressor's busy code when real scripts come.

#include <QByteArray>

namespace CompressorPractice {

// A script to practise on: the kinds of code that sites carry (functions
// with locals and closures, loops, branches, object and array literals,
// strings with escapes, regular expressions, comments, method chains,
// exceptions) and a large index of the kind documentation generators write.
// variant makes the names differ, so each thread has its own.
QByteArray Script(int variant);

}  // namespace CompressorPractice
