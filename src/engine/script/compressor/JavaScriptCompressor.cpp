#include "engine/script/compressor/JavaScriptCompressor.h"

#include "engine/script/compressor/AnswerKeeper.h"
#include "engine/script/compressor/CompressorPractice.h"
#include "engine/script/compressor/ResidentHelper.h"

#include "core/App.h"
#include "core/FileCommands.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/ProcessRunner.h"

#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Starts of the helper tried in a row before the setup goes without it.
constexpr int kStartsTried = 2;
// A per-script process that has not ended after this long on the clock is
// taken to be stuck, however busy the machine is.
constexpr int kProcessStalledMs = 10 * 60 * 1000;

}  // namespace

struct JavaScriptCompressor::Impl
{
    mutable std::mutex mutex;
    std::condition_variable helperReturned;
    Setup setup;
    bool configured = false;
    QByteArray identity;  // setup.identity(), made on first use

    // The thread of StartInBackground, and whether it is at work; whether a
    // run is near (the helper is to prepare for it) and whether the current
    // helper has; set while configure or Shutdown ends the helpers, until
    // they have dropped them: no start or practice goes on meanwhile.
    std::thread starter;
    bool warming = false;
    bool prepareWanted = false;
    bool prepared = false;
    bool ending = false;

    // Whether a helper is being started (scripts then wait for it instead of
    // starting another), the helper being started (so that it can be ended
    // at once), and how many scripts wait for it; how many real scripts wait
    // for or are with the helper.
    bool starting = false;
    std::shared_ptr<ResidentHelper> launching;
    int waitingForStart = 0;
    int busy = 0;

    // The helper (shared with the scripts it is serving), the starts that
    // failed in a row, and whether helpers are given up for this setup.
    std::shared_ptr<ResidentHelper> helper;
    int failedStarts = 0;
    bool helpersUnavailable = false;
    quint64 generation = 0;  // bumped by configure/Shutdown: a helper of an old setup is dropped

    AnswerKeeper answers;

    std::atomic<int> helperCalls{0};
    std::atomic<int> processCalls{0};
    std::atomic<int> diskHits{0};
    std::atomic<int> practiceRounds{0};

    // Starts a helper for setup (the caller has set starting) and makes it
    // the helper of this compressor, unless the setup changed meanwhile.
    // Null when it did not start.
    std::shared_ptr<ResidentHelper> startHelper(const Setup &forSetup, quint64 forGeneration)
    {
        auto fresh = std::make_shared<ResidentHelper>();
        const bool launched = fresh->launch(forSetup.javaProgram, forSetup.helperOptions, forSetup.helperArchive,
                                            forSetup.helperJar, forSetup.compressorJar, forSetup.threads());
        bool current = false;
        if (launched) {
            std::lock_guard<std::mutex> lock(mutex);
            current = forGeneration == generation && !ending;
            if (current)
                launching = fresh;
        }
        const bool ready = current && fresh->awaitReady();
        std::lock_guard<std::mutex> lock(mutex);
        if (launching == fresh)
            launching.reset();
        starting = false;
        if (forGeneration == generation) {
            if (ready) {
                helper = fresh;
                prepared = false;
                failedStarts = 0;
            } else if (!launched || (current && ++failedStarts >= kStartsTried)) {
                // Java cannot run the helper here: one process per script.
                helpersUnavailable = true;
            }
        }
        helperReturned.notify_all();
        return ready ? fresh : nullptr;
    }

    // The end of configure and Shutdown, after stopStarter: scripts that
    // wait start over with the setup as it is now.
    void dropHelpersLocked()
    {
        helper.reset();
        prepareWanted = false;
        prepared = false;
        helpersUnavailable = false;
        failedStarts = 0;
        ++generation;
        ending = false;
        helperReturned.notify_all();
    }

    // The practice of the starter thread, one round after another: at first
    // one small sample at a time within the setup's bounds for a launch;
    // once a run is near, samples on all the helper's threads until the
    // larger bound of the preparation. It ends (and the starter's work with
    // it) when its bound is reached, a real script comes, or the helpers are
    // being ended; that decision and the end of the warming are one step
    // under the lock, so that a preparation asked for meanwhile is not
    // missed.
    void practise(const std::shared_ptr<ResidentHelper> &practising, const Setup &forSetup, quint64 forGeneration)
    {
        std::vector<QByteArray> samples;
        for (int round = 0;; ++round) {
            bool prepare = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                prepare = prepareWanted;
            }
            // Java compiles the compressor's busy code after it has run a
            // while. At launch small samples, one at a time, bounded in
            // processor time and memory, so that a launch on which nothing
            // is compressed costs little; when a run is near, on all threads
            // and further, which also takes the memory a large script
            // needs, so that the run does not take it page by page.
            const qint64 used = practising->cpuTimeNs();
            const qint64 held = prepare ? 0 : practising->residentBytes();
            const qint64 cpuBudget = qint64(prepare ? forSetup.preparationCpuMs : forSetup.practiceCpuMs) * 1000 * 1000;
            const bool spent = used < 0 || held < 0 || used >= cpuBudget
                               || (!prepare && held >= qint64(forSetup.practiceMegabytes) * 1024 * 1024);
            {
                std::lock_guard<std::mutex> lock(mutex);
                const bool stop = ending || busy > 0 || forGeneration != generation || !practising->running();
                if (stop || (spent && prepareWanted == prepare)) {
                    if (!stop && prepare && helper == practising)
                        prepared = true;
                    warming = false;
                    if (forGeneration == generation && helper == practising && !practising->running())
                        helper.reset();
                    helperReturned.notify_all();
                    return;
                }
                if (spent)
                    continue;  // a run came near meanwhile: the preparation's bound
            }
            const int senders = prepare ? forSetup.threads() : 1;
            while (int(samples.size()) < std::max(senders, 4))
                samples.push_back(CompressorPractice::Script(int(samples.size())));
            std::vector<std::thread> others;
            for (int t = 1; t < senders; ++t)
                others.emplace_back([&, t] {
                    QByteArray unused;
                    practising->compress(samples[size_t(t)], forSetup.timeoutMs, unused);
                });
            QByteArray unused;
            practising->compress(samples[prepare ? 0 : size_t(round % 4)], forSetup.timeoutMs, unused);
            for (std::thread &other : others)
                other.join();
            ++practiceRounds;
        }
    }

    // Sets up from App on first use; the caller holds the mutex.
    void ensureConfiguredLocked()
    {
        if (!configured) {
            setup = DefaultSetup();
            configured = true;
            answers.reset(setup.cacheFolder, setup.cacheLimitBytes);
        }
    }

    // One process for this script, reading it from a file of its own; false
    // when it could not be written. ok: the compressor's output is in output.
    bool compressInProcess(const Setup &forSetup, const QByteArray &bytes, bool &ok, QByteArray &output)
    {
        QString folder = forSetup.temporaryFolder;
        if (folder.isEmpty()) {
            const std::optional<FolderItem> tmp = FileCommands::GetApplicationTemporaryFolder(QStringLiteral("Trevalon"));
            if (!FileCommands::FileIsOK(tmp))
                return false;
            folder = tmp->path();
        }
        QTemporaryFile file(folder + QStringLiteral("/temp_file-XXXXXX.js"));
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
            return false;
        file.close();
        QStringList args = forSetup.arguments;
        for (QString &a : args)
            if (a == QLatin1String("^0"))
                a = file.fileName();
        // The script's time is counted in processor time, as in the helper:
        // a busy machine must not make it fail. The clock's limit is only for
        // a process that stands still.
        platform::ProcessOptions options;
        options.cpuLimitSeconds = (std::max(1, forSetup.timeoutMs) + 999) / 1000;
        options.timeoutMs = kProcessStalledMs;
        const platform::ProcessResult r = platform::runProcess(forSetup.javaProgram, args, options);
        ++processCalls;
        ok = r.succeeded();
        output = r.standardOutput;
        return true;
    }
};

namespace mConditions {

bool OptimizeJSUsingYUI(const QString &text, QString &out)
{
    if (text.isEmpty())
        return true;
    const JavaScriptCompressor::Result r = JavaScriptCompressor::shared().compress(text);
    switch (r.outcome) {
    case JavaScriptCompressor::Outcome::Compressed:
        out = r.text;
        return true;
    case JavaScriptCompressor::Outcome::NotSmaller:
        out = text;
        return true;
    case JavaScriptCompressor::Outcome::Failed:
        break;
    }
    return false;
}

}  // namespace mConditions

JavaScriptCompressor &JavaScriptCompressor::shared()
{
    static JavaScriptCompressor instance;
    return instance;
}

JavaScriptCompressor::JavaScriptCompressor() : d(std::make_unique<Impl>()) {}

JavaScriptCompressor::JavaScriptCompressor(const Setup &setup) : d(std::make_unique<Impl>())
{
    configure(setup);
}

JavaScriptCompressor::~JavaScriptCompressor()
{
    Shutdown();
}

void JavaScriptCompressor::stopStarter()
{
    // A helper that is starting, or still practising, is ended at once
    // rather than awaited (closing the program right after start-up must
    // not wait). No start goes on until the caller has dropped the helpers.
    std::shared_ptr<ResidentHelper> starting;
    std::shared_ptr<ResidentHelper> practising;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->ending = true;
        starting = d->launching;
        if (d->warming && d->busy == 0)
            practising = d->helper;
    }
    if (starting)
        starting->kill();
    if (practising)
        practising->kill();
    if (d->starter.joinable())
        d->starter.join();
}

void JavaScriptCompressor::configure(const Setup &setup)
{
    stopStarter();
    d->answers.reset(setup.cacheFolder, setup.cacheLimitBytes);
    std::shared_ptr<ResidentHelper> stopping;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        stopping = std::move(d->helper);
        d->setup = setup;
        d->configured = true;
        d->identity.clear();
        d->dropHelpersLocked();
        d->helperCalls = 0;
        d->processCalls = 0;
        d->diskHits = 0;
    }
    stopping.reset();  // stops it outside the lock, unless a script still uses it
}

JavaScriptCompressor::Setup JavaScriptCompressor::setup() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->setup;
}

JavaScriptCompressor::Setup JavaScriptCompressor::DefaultSetup()
{
    return CompressorSetup::Default();
}

bool JavaScriptCompressor::Wanted()
{
    return App::instance().JavaInstalled && Preferences::BooleanValue(PreferenceKeys::OptimizeJavascript, true);
}

JavaScriptCompressor::Result JavaScriptCompressor::compress(const QString &script)
{
    if (script.isEmpty())
        return {Outcome::NotSmaller, QString()};

    Setup setup;
    QByteArray identity;
    quint64 generation = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->ensureConfiguredLocked();
        setup = d->setup;
        generation = d->generation;
        if (setup.arguments.isEmpty())
            return {};
        if (d->identity.isEmpty())
            d->identity = setup.identity();
        identity = d->identity;
    }

    const QByteArray bytes = script.toUtf8();
    const QByteArray key = AnswerKeeper::keyFor(identity, bytes);
    bool fromDisk = false;
    if (std::optional<Result> kept = d->answers.find(key, &fromDisk)) {
        if (fromDisk)
            ++d->diskHits;
        kept->key = key;
        return std::move(*kept);
    }

    // The compressor's answer: its output (ok) or a failure; rejected: the
    // compressor itself refused the script (the same script always fails).
    bool ok = false;
    bool rejected = false;
    QByteArray output;
    bool answered = false;

    if (setup.mode == Mode::Resident && !setup.helperJar.isEmpty() && !setup.compressorJar.isEmpty()) {
        std::shared_ptr<ResidentHelper> helper;
        bool setupEnded = false;
        {
            std::unique_lock<std::mutex> lock(d->mutex);
            ++d->busy;
            for (;;) {
                // configure or Shutdown ended the helpers of this script's
                // setup while it waited: it starts over with the current one,
                // so that no helper of another setup answers under its key.
                if (d->generation != generation) {
                    setupEnded = true;
                    break;
                }
                if (d->helpersUnavailable)
                    break;
                if (d->helper && d->helper->running()) {
                    helper = d->helper;
                    break;
                }
                // A helper being started (at start-up, or by another script)
                // is waited for, however long it takes on a busy machine: a
                // second one would only be slower, and the built-in passes
                // would give another output. One that failed to start is
                // started again.
                ++d->waitingForStart;
                // (Not while configure or Shutdown ends the helpers: they
                // say when they are done.)
                if (!d->starting && !d->ending) {
                    d->starting = true;
                    lock.unlock();
                    helper = d->startHelper(setup, generation);
                    lock.lock();
                } else {
                    d->helperReturned.wait(lock);
                }
                --d->waitingForStart;
                if (helper)
                    break;
            }
        }
        if (helper) {
            QByteArray answer;
            const ResidentHelper::Answer a = helper->compress(bytes, setup.timeoutMs, answer);
            // The helper's answer stands, and so does a script that used up
            // its time alone in the helper (as it would have in a process of
            // its own). A script whose time ran out beside others, or in a
            // helper that stood still, is tried again alone in a process of
            // its own, as are those a helper that died had in hand and one
            // that ran out of memory beside others. A helper that may be
            // stuck is stopped; one that died is replaced on demand.
            if (a == ResidentHelper::Answer::Output || a == ResidentHelper::Answer::Rejected
                || a == ResidentHelper::Answer::TimedOut) {
                answered = true;
                ok = a == ResidentHelper::Answer::Output;
                rejected = a == ResidentHelper::Answer::Rejected;
                output = std::move(answer);
                ++d->helperCalls;
            }
            const bool stuck = a == ResidentHelper::Answer::TimedOut || a == ResidentHelper::Answer::Crowded
                               || a == ResidentHelper::Answer::Stalled;
            if (stuck)
                helper->kill();
            std::lock_guard<std::mutex> lock(d->mutex);
            if (d->helper == helper && (stuck || !helper->running()))
                d->helper.reset();
        }
        {
            // Let go before helper: when it was the last user of a dropped
            // helper, the helper stops outside the lock.
            std::lock_guard<std::mutex> lock(d->mutex);
            --d->busy;
            d->helperReturned.notify_all();
        }
        if (setupEnded)
            return compress(script);
    }

    if (!answered && !d->compressInProcess(setup, bytes, ok, output))
        return {};

    Result result;
    if (!ok)
        result.outcome = Outcome::Failed;
    else if (output.size() > bytes.size())
        result.outcome = Outcome::NotSmaller;
    else {
        result.outcome = Outcome::Compressed;
        result.text = QString::fromUtf8(output);
    }
    // Only answers that the same script always gets are kept for later
    // sessions: not a time-out, nor a process that could not start.
    d->answers.keep(key, result, ok || rejected, output);
    result.key = key;
    return result;
}

void JavaScriptCompressor::KeepCheck(const Result &result, Check check, const QString &usable)
{
    if (result.outcome == Outcome::Compressed && !result.key.isEmpty())
        d->answers.keepCheck(result.key, check, usable);
}

void JavaScriptCompressor::ClearCache()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->ensureConfiguredLocked();
    }
    d->answers.clear();
}

void JavaScriptCompressor::StartInBackground()
{
    // A starter that has done its work is let go first (outside the lock:
    // as it ends it may still be stopping a helper of an old setup).
    std::thread finished;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->starter.joinable() && !d->warming)
            finished = std::move(d->starter);
    }
    if (finished.joinable())
        finished.join();

    std::lock_guard<std::mutex> lock(d->mutex);
    d->ensureConfiguredLocked();
    const Setup setup = d->setup;
    if (d->starter.joinable() || d->starting || d->helpersUnavailable || setup.mode != Mode::Resident
        || setup.arguments.isEmpty() || setup.helperJar.isEmpty() || setup.compressorJar.isEmpty())
        return;
    // A helper that is up practises further only to prepare for a run.
    std::shared_ptr<ResidentHelper> running = d->helper && d->helper->running() ? d->helper : nullptr;
    if (running && (d->prepared || !d->prepareWanted))
        return;
    if (!running) {
        d->starting = true;
        d->practiceRounds = 0;
    }
    d->warming = true;
    const quint64 generation = d->generation;
    d->starter = std::thread([this, setup, generation, running] {
        // Scripts may use a new helper as soon as it is up; the practice
        // gives way to them.
        const std::shared_ptr<ResidentHelper> helper = running ? running : d->startHelper(setup, generation);
        if (helper) {
            d->practise(helper, setup, generation);
            return;
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        d->warming = false;
        d->helperReturned.notify_all();
    });
}

void JavaScriptCompressor::PrepareForRun()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->prepareWanted = true;
    }
    StartInBackground();
}

void JavaScriptCompressor::WaitUntilReady()
{
    std::unique_lock<std::mutex> lock(d->mutex);
    d->helperReturned.wait(lock, [&] { return !d->warming && !d->starting; });
}

void JavaScriptCompressor::Shutdown()
{
    stopStarter();
    std::shared_ptr<ResidentHelper> stopping;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        stopping = std::move(d->helper);
        d->dropHelpersLocked();
    }
    stopping.reset();  // stops it outside the lock
}

int JavaScriptCompressor::helperCalls() const
{
    return d->helperCalls;
}

int JavaScriptCompressor::processCalls() const
{
    return d->processCalls;
}

int JavaScriptCompressor::diskHits() const
{
    return d->diskHits;
}

int JavaScriptCompressor::practiceRounds() const
{
    return d->practiceRounds;
}

qint64 JavaScriptCompressor::helperProcessId() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->helper)
        return qint64(d->helper->processId());
    return d->launching ? qint64(d->launching->processId()) : 0;
}

bool JavaScriptCompressor::scriptsWaitForStart() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->waitingForStart > 0;
}
