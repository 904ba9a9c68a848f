#pragma once

// The external JavaScript compressor (the YUI Compressor archive "yc" run by
// Java). Starting Java costs far more than compressing a script, so one
// resident helper process (a small Java program shipped in the Resources
// folder) keeps a Java runtime open and hands each script to the compressor's
// own classes, on several threads at once; its answers are exactly those of
// one "java -jar yc --type js FILE" process per script. When the helper cannot
// be started, one such process runs per script.
//
// Thread-safe: several workers may compress at once; the helper compresses up
// to helperThreads scripts at a time. The program starts it when it can be
// needed (StartInBackground: at start-up when scripts are to be compressed,
// and when a run starts), where it practises briefly so that Java has
// compiled the compressor's busy code, and it stays up across runs. Scripts
// that come while it starts wait for it: they get the same answers as later
// ones, never the built-in passes' instead. Results are kept by
// content and the compressor's command in memory for the session and, when
// the setup names a cache folder, on disk for later sessions (the same script
// is often on every page, and a run over unchanged scripts then needs no
// Java at all).

#include "engine/script/compressor/CompressorSetup.h"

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
    // What the program found a compressed script's output to be worth. The
    // finding depends only on the script and the output, which the answer's
    // key fixes, so it is kept with the answer in memory for the session (a
    // script on every page is then checked once); never on disk, where an
    // answer may come from another version of the program.
    enum class Check : char {
        NotYet,  // not judged in this session
        Usable,  // usable holds the text to use in place of the script
        Refused  // the output must not be used
    };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString text;  // the compressed script when Compressed
        Check check = Check::NotYet;
        QString usable;
        QByteArray key;  // where the answer is kept (empty: nowhere)
    };

    using Mode = CompressorSetup::Mode;
    using Setup = CompressorSetup;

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
    // Whether runs hand scripts to the compressor now: Java is there and
    // "Optimize Javascript" is on. Only then does the program start it.
    static bool Wanted();

    Result compress(const QString &script);
    // Keeps what the program found a Compressed result to be worth (usable:
    // the text to use, when Usable) with the answer, for the later compress
    // calls of the same script in this session.
    void KeepCheck(const Result &result, Check check, const QString &usable = QString());

    // Starts the helper on a thread of its own and lets it practise on small
    // sample scripts, one at a time, within the setup's processor time, so
    // that Java has its compiled code ready when the first run comes; the
    // practice gives way as soon as a real script arrives (which the helper
    // then serves on its other threads). Does nothing when a helper starts
    // already, or runs and has practised as far as asked, or the setup has
    // no helper.
    void StartInBackground();
    // A run is near (a site was opened): the helper (started if need be)
    // practises further, on all its threads within the setup's larger bound
    // for this, which also takes the memory a large script needs; a script
    // that comes meanwhile is served at once and ends the practice.
    void PrepareForRun();
    // Waits until the helper of StartInBackground is ready (or given up).
    void WaitUntilReady();

    // Forgets the kept results, in memory and on disk.
    void ClearCache();
    // Stops the helper processes (they are started again when needed); the
    // cache stays.
    void Shutdown();

    // For tests and benchmarks: how many scripts went to the helper, how
    // many to one process each, and how many were answered from the disk
    // cache, since the last configure; how many practice rounds the last
    // StartInBackground ran.
    int helperCalls() const;
    int processCalls() const;
    int diskHits() const;
    int practiceRounds() const;
    // The process id of the running helper (or of the one being started),
    // or 0.
    qint64 helperProcessId() const;
    // Whether scripts wait for the helper to start (the progress window says
    // so meanwhile).
    bool scriptsWaitForStart() const;

private:
    void stopStarter();

    struct Impl;
    std::unique_ptr<Impl> d;
};
