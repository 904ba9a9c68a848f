#pragma once

// How the external JavaScript compressor is run: the Java runtime, the
// per-script command, the resident helper and its runtime's options, the
// limits and where answers are kept. DefaultSetup gives what App and the
// Resources folder say.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct CompressorSetup
{
    enum class Mode {
        Resident,   // one helper process, per-script processes if it cannot start
        PerScript   // always one process per script
    };

    QString javaProgram;           // "java"
    QStringList arguments;         // the per-script command, "^0" = the script file
    QString compressorJar;         // the compressor archive, for the helper
    QString helperJar;             // the resident helper
    // Options of the helper's Java runtime (they change nothing in the
    // output): the heap is bounded; a young generation large enough that a
    // script of a few megabytes is read with few pauses for collection
    // (only reserved at start: its memory is taken as scripts use it, so
    // the runtime costs little until a run needs it, and in large pages,
    // so that taking it costs little then); a collector that uses the
    // cores the rest of the run has left free; only the quick compiler:
    // the optimising one spends the cores a first run needs on compiling,
    // and throws its work away each time a new kind of script takes a road
    // the practice did not; no log line on the answers' channel.
    QStringList helperOptions = {"-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UseParallelGC", "-Xmx1g",
                                 "-Xmn512m", "-XX:+UseTransparentHugePages", "-XX:TieredStopAtLevel=1",
                                 "-XX:-UsePerfData", "-Xlog:disable", "-Xlog:all=warning:stderr"};
    // A class-data archive of the helper's classes (made at build time);
    // used when it is there and fits the runtime, it cuts the start.
    QString helperArchive;
    QString temporaryFolder;       // where per-script files are written
    // The processor time a script may take, in the helper or in a process
    // of its own (processor time, not time on the clock: a busy machine
    // slows the compressor down but must not change its answer).
    int timeoutMs = 60000;
    Mode mode = Mode::Resident;
    int helperThreads = 0;         // scripts the helper compresses at once; 0: one per core
    // The practice of StartInBackground: small sample scripts, one at a
    // time, so that Java has compiled the compressor's busy code before the
    // first run, until the helper's runtime has used this much processor
    // time (its start included) or holds this much memory: a launch that
    // never runs costs no more.
    int practiceCpuMs = 1200;
    int practiceMegabytes = 110;
    // When a run is near (PrepareForRun): samples on all the helper's
    // threads until its runtime has used this much processor time.
    int preparationCpuMs = 2500;
    // Where answers are kept for later sessions; empty: in memory only.
    QString cacheFolder;
    qint64 cacheLimitBytes = 64 * 1024 * 1024;

    // The setup that App and the Resources folder give.
    static CompressorSetup Default();

    // Scripts the helper compresses at once.
    int threads() const;

    // What decides the compressor's answer besides the script: the command
    // and the contents of the compressor archive (a new version answers
    // anew) and of the helper.
    QByteArray identity() const;
};
