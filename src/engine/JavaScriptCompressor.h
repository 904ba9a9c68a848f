#pragma once

// The external JavaScript compressor (the YUI Compressor archive "yc" run by
// Java). Starting Java costs far more than compressing a script, so one
// resident helper process (a small Java program shipped in the Resources
// folder) keeps a Java runtime open and hands each script to the compressor's
// own classes; its answers are exactly those of one "java -jar yc --type js
// FILE" process per script. When the helper cannot be started, one such
// process runs per script.
//
// Thread-safe: several workers may compress at once; each helper process
// serves one script at a time, and a few are started as needed. The program
// starts the first one at start-up (StartInBackground), and helpers stay up
// across runs. Results are kept by content and the compressor's command, also
// across runs, until ClearCache or a new setup (the same script is often on
// every page, and a second run over unchanged scripts costs nothing).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace mConditions {

// Hands text to the compressor. True: out holds the text to use (the
// compressor's output, or text itself when the output would be longer; an
// empty text is left alone and out untouched). False: the compressor could
// not handle the script (or is not set up); out is untouched.
bool OptimizeJSUsingYUI(const QString &text, QString &out);

}  // namespace mConditions

class JavaScriptCompressor
{
public:
    enum class Outcome {
        Compressed,  // the compressor's output is not longer than the script
        NotSmaller,  // it ran, but its output is longer: keep the script
        Failed       // not set up, rejected the script, crashed or timed out
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString text;  // the compressed script when Compressed
    };

    enum class Mode {
        Resident,   // one helper process, per-script processes if it cannot start
        PerScript   // always one process per script
    };

    struct Setup
    {
        QString javaProgram;           // "java"
        QStringList arguments;         // the per-script command, "^0" = the script file
        QString compressorJar;         // the compressor archive, for the helper
        QString helperJar;             // the resident helper
        // Options of the helper's Java runtime (they change nothing in the
        // output): a young generation large enough that a script of a few
        // megabytes is read with few pauses for collection, and a collector
        // that uses the cores the rest of the run has left free by then (a
        // 3.6 MB index: 0.45-0.6 s instead of 0.65-0.75 s; about 55 MB more
        // resident).
        QStringList helperOptions = {"-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UseParallelGC", "-Xmn256m",
                                     "-XX:-UsePerfData"};
        QString temporaryFolder;       // where per-script files are written
        int timeoutMs = 60000;         // per script
        Mode mode = Mode::Resident;
        int maxHelpers = 2;            // helper processes running at most
        int warmRounds = 12;           // sample compressions of StartInBackground
    };

    // The process-wide compressor, set up from App and the Resources folder
    // on first use.
    static JavaScriptCompressor &shared();

    JavaScriptCompressor();
    explicit JavaScriptCompressor(const Setup &setup);
    ~JavaScriptCompressor();
    JavaScriptCompressor(const JavaScriptCompressor &) = delete;
    JavaScriptCompressor &operator=(const JavaScriptCompressor &) = delete;

    // Replaces the setup (stops the helpers and empties the cache).
    void configure(const Setup &setup);
    Setup setup() const;
    // The setup that App and the Resources folder give.
    static Setup DefaultSetup();

    Result compress(const QString &script);

    // Starts one helper on a thread of its own and lets it compress a sample
    // script a few times, so that Java has its compiled code ready when the
    // first run comes; the rounds stop as soon as a script waits for it. Does
    // nothing when a helper runs already, the setup has no helper, or the
    // helpers could not be started.
    void StartInBackground();
    // Waits until the helper of StartInBackground is ready (or given up).
    void WaitUntilReady();

    // Forget the cached results (start of a run).
    void ClearCache();
    // Stops the helper processes (they are started again when needed); the
    // cache stays.
    void Shutdown();

    // For tests and benchmarks: how many scripts went to a helper and how
    // many to one process each, since the last configure.
    int helperCalls() const;
    int processCalls() const;

private:
    void stopStarter();

    struct Impl;
    std::unique_ptr<Impl> d;
};
