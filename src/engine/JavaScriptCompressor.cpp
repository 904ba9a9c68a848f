#include "engine/JavaScriptCompressor.h"

#include "engine/AnswerKeeper.h"
#include "engine/CompressorPractice.h"
#include "engine/ResidentHelper.h"

#include "core/FileCommands.h"
#include "platform/ProcessRunner.h"

#include <QTemporaryFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct JavaScriptCompressor::Impl
{
    mutable std::mutex mutex;
    std::condition_variable helperReturned;
    Setup setup;
    bool configured = false;
    QByteArray identity;  // setup.identity(), made on first use

    // The thread of StartInBackground; whether a helper is being started
    // (scripts then wait for it instead of starting another) and whether it
    // practises; how many real scripts wait for or are with the helper.
    std::thread starter;
    bool starting = false;
    bool warming = false;
    int busy = 0;
    std::atomic<bool> stopWarming{false};

    // The helper (shared with the scripts it is serving), and whether it is
    // given up for this setup.
    std::shared_ptr<ResidentHelper> helper;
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
        const bool started = fresh->start(forSetup.javaProgram, forSetup.helperOptions, forSetup.helperArchive,
                                          forSetup.helperJar, forSetup.compressorJar, forSetup.threads());
        std::lock_guard<std::mutex> lock(mutex);
        starting = false;
        if (forGeneration == generation) {
            if (started)
                helper = fresh;
            else
                helpersUnavailable = true;
        }
        helperReturned.notify_all();
        return started ? fresh : nullptr;
    }

    void dropHelpersLocked()
    {
        helper.reset();
        helpersUnavailable = false;
        ++generation;
        helperReturned.notify_all();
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
    d->stopWarming = true;
    // A helper still practising is ended at once rather than after its
    // round (closing the program right after start-up must not wait).
    std::shared_ptr<ResidentHelper> practising;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->warming && d->busy == 0)
            practising = d->helper;
    }
    if (practising)
        practising->kill();
    if (d->starter.joinable())
        d->starter.join();
    d->stopWarming = false;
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

JavaScriptCompressor::Result JavaScriptCompressor::compress(const QString &script)
{
    if (script.isEmpty())
        return {Outcome::NotSmaller, QString()};

    Setup setup;
    QByteArray identity;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->ensureConfiguredLocked();
        setup = d->setup;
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
        quint64 generation = 0;
        bool mayStart = false;
        {
            std::unique_lock<std::mutex> lock(d->mutex);
            ++d->busy;
            for (;;) {
                if (d->helpersUnavailable)
                    break;
                if (d->helper && d->helper->running()) {
                    helper = d->helper;
                    break;
                }
                // A helper being started (at start-up, or by another script)
                // is nearly there: a second one would only be slower.
                if (!d->starting) {
                    d->starting = true;
                    mayStart = true;
                    break;
                }
                d->helperReturned.wait(lock);
            }
            generation = d->generation;
        }
        if (mayStart)
            helper = d->startHelper(setup, generation);
        if (helper) {
            QByteArray answer;
            const ResidentHelper::Answer a = helper->compress(bytes, setup.timeoutMs, answer);
            // A helper that died is replaced on demand, and this script goes to
            // a process of its own, as does one that ran out of memory beside
            // other scripts; one that ran out of time failed the script, as a
            // process would have, and is stopped.
            if (a == ResidentHelper::Answer::Output || a == ResidentHelper::Answer::Rejected
                || a == ResidentHelper::Answer::TimedOut) {
                answered = true;
                ok = a == ResidentHelper::Answer::Output;
                rejected = a == ResidentHelper::Answer::Rejected;
                output = std::move(answer);
                ++d->helperCalls;
            }
            if (a == ResidentHelper::Answer::TimedOut)
                helper->kill();
            std::lock_guard<std::mutex> lock(d->mutex);
            if (d->helper == helper && (a == ResidentHelper::Answer::TimedOut || !helper->running()))
                d->helper.reset();
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        --d->busy;
        d->helperReturned.notify_all();
        // The lock is let go before helper: when it was the last user of a
        // dropped helper, the helper stops outside the lock.
    }

    if (!answered) {
        // One process for this script, reading it from a file of its own.
        QString folder = setup.temporaryFolder;
        if (folder.isEmpty()) {
            const std::optional<FolderItem> tmp = FileCommands::GetApplicationTemporaryFolder(QStringLiteral("Trevalon"));
            if (!FileCommands::FileIsOK(tmp))
                return {};
            folder = tmp->path();
        }
        QTemporaryFile file(folder + QStringLiteral("/temp_file-XXXXXX.js"));
        if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
            return {};
        file.close();
        QStringList args = setup.arguments;
        for (QString &a : args)
            if (a == QLatin1String("^0"))
                a = file.fileName();
        platform::ProcessOptions options;
        options.timeoutMs = setup.timeoutMs;
        const platform::ProcessResult r = platform::runProcess(setup.javaProgram, args, options);
        ++d->processCalls;
        ok = r.succeeded();
        output = r.standardOutput;
    }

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
    return result;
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
    std::lock_guard<std::mutex> lock(d->mutex);
    d->ensureConfiguredLocked();
    const Setup setup = d->setup;
    if (d->starter.joinable() || d->helper || d->starting || d->helpersUnavailable || setup.mode != Mode::Resident
        || setup.arguments.isEmpty() || setup.helperJar.isEmpty() || setup.compressorJar.isEmpty())
        return;
    d->starting = true;
    d->warming = true;
    d->practiceRounds = 0;
    const quint64 generation = d->generation;
    d->starter = std::thread([this, setup, generation] {
        const int threads = setup.threads();
        // Scripts may use it as soon as it is up; the practice gives way to them.
        const std::shared_ptr<ResidentHelper> helper = d->startHelper(setup, generation);
        if (helper) {
            // Java compiles the compressor's busy code after it has run a
            // while, and keeps compiling it better for a while longer: rounds
            // of sample scripts on all threads at once, as a run hands them
            // over, until a round is no faster than the best before it.
            std::vector<QByteArray> samples;
            for (int t = 0; t < threads; ++t)
                samples.push_back(CompressorPractice::Script(t));
            const auto budgetEnd = Clock::now() + std::chrono::milliseconds(setup.warmBudgetMs);
            double best = 0;
            int sinceBest = 0;
            for (int round = 0; round < setup.warmRoundsMax && !d->stopWarming && Clock::now() < budgetEnd; ++round) {
                {
                    std::lock_guard<std::mutex> lock(d->mutex);
                    if (d->busy > 0 || generation != d->generation)
                        break;
                }
                const auto began = Clock::now();
                std::atomic<bool> broken{false};
                std::vector<std::thread> senders;
                for (int t = 0; t < threads; ++t)
                    senders.emplace_back([&, t] {
                        QByteArray unused;
                        if (helper->compress(samples[size_t(t)], setup.timeoutMs, unused)
                            != ResidentHelper::Answer::Output)
                            broken = true;
                    });
                for (std::thread &sender : senders)
                    sender.join();
                if (broken)
                    break;
                ++d->practiceRounds;
                const double took = std::chrono::duration<double>(Clock::now() - began).count();
                if (round == 0 || took < best * 0.97) {
                    best = took;
                    sinceBest = 0;
                } else if (++sinceBest >= 3 && round + 1 >= setup.warmRoundsMin) {
                    break;  // three rounds without gain: as fast as it gets
                }
            }
            // The practice leaves its garbage behind; the first scripts of
            // the run should not pay for clearing it.
            helper->collect(setup.timeoutMs);
        }
        std::lock_guard<std::mutex> lock(d->mutex);
        d->warming = false;
        if (helper && generation == d->generation && d->helper == helper && !helper->running())
            d->helper.reset();
        d->helperReturned.notify_all();
        // A helper of an old setup is stopped here, as the thread ends.
    });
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
    return d->helper ? qint64(d->helper->processId()) : 0;
}
