// The compressor's answers kept on disk: found again, safe against broken
// files and against several users at once, and bounded.
#include "engine/script/compressor/CompressedScriptCache.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Kind = CompressedScriptCache::Kind;

QByteArray keyOf(const QByteArray &script)
{
    return QCryptographicHash::hash(script, QCryptographicHash::Sha256);
}

CompressedScriptCache::Entry entry(Kind kind, const QByteArray &text)
{
    CompressedScriptCache::Entry e;
    e.kind = kind;
    e.text = text;
    return e;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList({"*.jsc"}, QDir::Files | QDir::Hidden);
}

QString entryPath(const QString &folder, const QByteArray &key)
{
    return folder + "/" + QString::fromLatin1(key.toHex()) + ".jsc";
}

TEST(CompressedScriptCache, FindsWhatWasStored)
{
    const QString folder = testenv::makeDir("cache") + "/answers";  // made when needed
    CompressedScriptCache cache(folder);
    EXPECT_FALSE(cache.find(keyOf("a")).has_value());
    const struct
    {
        QByteArray script;
        Kind kind;
        QByteArray text;
    } cases[] = {
        {"var a = 1;", Kind::Compressed, "var a=1;"},
        {"x", Kind::NotSmaller, ""},
        {"let f = () => 1;", Kind::Rejected, ""},
        {"var s = 'caf\xc3\xa9';", Kind::Compressed, "var s=\"caf\xc3\xa9\";"},
        {"var e = '';", Kind::Compressed, ""},
    };
    for (const auto &c : cases)
        ASSERT_TRUE(cache.store(keyOf(c.script), entry(c.kind, c.text)));
    // Another object on the same folder: a later session.
    CompressedScriptCache later(folder);
    for (const auto &c : cases) {
        const auto found = later.find(keyOf(c.script));
        ASSERT_TRUE(found.has_value()) << c.script.constData();
        EXPECT_EQ(found->kind, c.kind);
        EXPECT_EQ(found->text, c.text);
    }
    EXPECT_FALSE(later.find(keyOf("var b = 1;")).has_value());
    // Written under a temporary name and renamed: no temporary file is left.
    EXPECT_EQ(filesIn(folder).size(), std::size(cases));
    EXPECT_TRUE(QDir(folder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());

    later.clear();
    EXPECT_FALSE(later.find(keyOf("x")).has_value());
    EXPECT_TRUE(filesIn(folder).isEmpty());

    // A folder removed while the program runs is made again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(cache.store(keyOf("var c = 1;"), entry(Kind::Compressed, "var c=1;")));
    EXPECT_EQ(later.find(keyOf("var c = 1;"))->text, "var c=1;");

    // Without a folder nothing is kept.
    CompressedScriptCache none;
    EXPECT_FALSE(none.store(keyOf("x"), entry(Kind::NotSmaller, "")));
    EXPECT_FALSE(none.find(keyOf("x")).has_value());
}

TEST(CompressedScriptCache, BrokenFilesAreIgnoredAndReplaced)
{
    const QString folder = testenv::makeDir("cache");
    CompressedScriptCache cache(folder);
    const QByteArray key = keyOf("var a = 1;");
    const QByteArray text = "var a=1;function f(){return a}";
    ASSERT_TRUE(cache.store(key, entry(Kind::Compressed, text)));
    ASSERT_EQ(filesIn(folder).size(), 1);
    const QString path = entryPath(folder, key);
    const QByteArray good = testenv::readFile(path);

    const struct
    {
        const char *what;
        QByteArray bytes;
    } broken[] = {
        {"empty", QByteArray()},
        {"cut short", good.left(good.size() - 5)},
        {"header only", good.left(17)},
        {"longer", good + "xx"},
        {"a changed byte of the text", QByteArray(good).replace("return", "retorn")},
        {"another format", QByteArray(good).replace(0, 4, "ABCD")},
        {"an unknown kind", QByteArray(good).replace(8, 1, "Z")},
        {"a wrong length", [&] {
             QByteArray b = good;
             b[16] = char(b[16] + 1);
             return b;
         }()},
    };
    for (const auto &b : broken) {
        testenv::writeFile(path, b.bytes);
        EXPECT_FALSE(cache.find(key).has_value()) << b.what;
        // The broken file is gone, and the next answer takes its place.
        EXPECT_FALSE(QFile::exists(path)) << b.what;
        ASSERT_TRUE(cache.store(key, entry(Kind::Compressed, text)));
        const auto found = cache.find(key);
        ASSERT_TRUE(found.has_value()) << b.what;
        EXPECT_EQ(found->text, text);
    }

    // A folder where the file should be is no answer either.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(cache.find(key).has_value());
}

TEST(CompressedScriptCache, SeveralUsersAtOnce)
{
    // Four users of one folder (as four sessions would be), each with its own
    // object, store and read the same answers at the same time: a reader sees
    // a whole answer or none, never a part.
    const QString folder = testenv::makeDir("cache");
    std::vector<QByteArray> scripts, texts;
    for (int i = 0; i < 40; ++i) {
        scripts.push_back("var v" + QByteArray::number(i) + " = 1;");
        texts.push_back(QByteArray(2000 + i * 997, char('a' + i % 26)));
    }
    std::atomic<int> wrong{0}, hits{0};
    std::vector<std::thread> users;
    for (int u = 0; u < 4; ++u)
        users.emplace_back([&, u] {
            CompressedScriptCache cache(folder);
            for (int round = 0; round < 5; ++round)
                for (size_t i = 0; i < scripts.size(); ++i) {
                    const size_t k = (i + size_t(u) * 7) % scripts.size();
                    if (const auto found = cache.find(keyOf(scripts[k]))) {
                        ++hits;
                        if (found->kind != Kind::Compressed || found->text != texts[k])
                            ++wrong;
                    } else if (!cache.store(keyOf(scripts[k]), entry(Kind::Compressed, texts[k]))) {
                        ++wrong;
                    }
                }
        });
    for (std::thread &t : users)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(hits.load(), 0);
    const QStringList files = filesIn(folder);
    EXPECT_EQ(files.size(), qsizetype(scripts.size()));
    EXPECT_TRUE(QDir(folder).entryList({"*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());
    CompressedScriptCache check(folder);
    for (size_t i = 0; i < scripts.size(); ++i) {
        const auto found = check.find(keyOf(scripts[i]));
        ASSERT_TRUE(found.has_value()) << i;
        EXPECT_EQ(found->text, texts[i]);
    }
}

TEST(CompressedScriptCache, StaysWithinItsBoundAndKeepsWhatIsUsed)
{
    const QString folder = testenv::makeDir("cache");
    const qint64 limit = 20000;
    CompressedScriptCache cache(folder, limit);
    const QByteArray text(1000, 'x');
    // Dates one second apart, so that the order of use is plain.
    auto age = [&](const QByteArray &key, int secondsAgo) {
        const QString path = entryPath(folder, key);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - secondsAgo, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    for (int i = 0; i < 15; ++i) {
        const QByteArray key = keyOf("s" + QByteArray::number(i));
        ASSERT_TRUE(cache.store(key, entry(Kind::Compressed, text)));
        age(key, 1000 - i);
    }
    // The oldest entry is used now: when the folder goes past its bound, it
    // is kept, while those unused the longest go.
    ASSERT_TRUE(cache.find(keyOf("s0")).has_value());
    for (int i = 15; i < 20; ++i) {
        ASSERT_TRUE(cache.store(keyOf("s" + QByteArray::number(i)), entry(Kind::Compressed, text)));
        EXPECT_LE(cache.bytesOnDisk(), limit) << i;
    }
    EXPECT_LT(filesIn(folder).size(), 20);
    EXPECT_TRUE(cache.find(keyOf("s0")).has_value());
    EXPECT_FALSE(cache.find(keyOf("s1")).has_value());
    EXPECT_TRUE(cache.find(keyOf("s19")).has_value());
    for (int i = 20; i < 60; ++i) {
        ASSERT_TRUE(cache.store(keyOf("s" + QByteArray::number(i)), entry(Kind::Compressed, text)));
        EXPECT_LE(cache.bytesOnDisk(), limit) << i;
    }
    EXPECT_TRUE(cache.find(keyOf("s59")).has_value());
    // An answer larger than the whole bound is not kept.
    EXPECT_FALSE(cache.store(keyOf("huge"), entry(Kind::Compressed, QByteArray(limit, 'y'))));
}

// An answer is bound to its script: a file copied under another script's
// name (by a restore, a sync tool, a mistake) is no answer for that script,
// nor is a file of the earlier format, which did not bind the name.
TEST(CompressedScriptCache, AnAnswerUnderAnotherNameIsRefused)
{
    const QString folder = testenv::makeDir("cache");
    CompressedScriptCache cache(folder);
    const QByteArray a = keyOf("var a = 1;");
    const QByteArray b = keyOf("var b = 2;");
    ASSERT_TRUE(cache.store(a, entry(Kind::Compressed, "var a=1;")));
    ASSERT_TRUE(cache.store(b, entry(Kind::Compressed, "var b=2;")));
    ASSERT_TRUE(QFile::remove(entryPath(folder, b)));
    ASSERT_TRUE(QFile::copy(entryPath(folder, a), entryPath(folder, b)));
    EXPECT_FALSE(cache.find(b).has_value());
    EXPECT_FALSE(QFile::exists(entryPath(folder, b)));  // replaced by the next answer
    EXPECT_EQ(cache.find(a)->text, "var a=1;");

    // The earlier format: magic, kind, length, text, and a digest of those only.
    QByteArray old("TVJC0001C", 9);
    const QByteArray text = "var b=2;";
    for (int i = 7; i >= 0; --i)
        old.append(char((quint64(text.size()) >> (8 * i)) & 0xff));
    old.append(text);
    old.append(QCryptographicHash::hash(old, QCryptographicHash::Sha256));
    testenv::writeFile(entryPath(folder, b), old);
    EXPECT_FALSE(cache.find(b).has_value());
    ASSERT_TRUE(cache.store(b, entry(Kind::Compressed, text)));
    EXPECT_EQ(cache.find(b)->text, text);
}

// Only plain files are read: a FIFO under an answer's name must not hold the
// run (opening one for reading waits for a writer), nor a link lead elsewhere.
TEST(CompressedScriptCache, OnlyPlainFilesAreRead)
{
    const QString folder = testenv::makeDir("cache");
    CompressedScriptCache cache(folder);
    const QByteArray key = keyOf("var a = 1;");
    const QByteArray path = QFile::encodeName(entryPath(folder, key));
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    auto found = std::async(std::launch::async, [&] { return cache.find(key).has_value(); });
    // The limit is no measure of speed: a find that does not block ends at
    // once, one that blocks never does.
    if (found.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        const int unblock = ::open(path.constData(), O_RDWR | O_NONBLOCK);
        found.wait();
        ::close(unblock);
        FAIL() << "the cache waited on a FIFO";
    }
    EXPECT_FALSE(found.get());
    // The next answer takes the name.
    ASSERT_TRUE(cache.store(key, entry(Kind::Compressed, "var a=1;")));
    EXPECT_EQ(cache.find(key)->text, "var a=1;");

    // A link to a sound answer elsewhere is not followed.
    const QString elsewhere = testenv::makeDir("elsewhere");
    CompressedScriptCache other(elsewhere);
    const QByteArray linked = keyOf("var b = 2;");
    ASSERT_TRUE(other.store(linked, entry(Kind::Compressed, "var b=2;")));
    ASSERT_TRUE(QFile::link(entryPath(elsewhere, linked), entryPath(folder, linked)));
    EXPECT_FALSE(cache.find(linked).has_value());
    EXPECT_TRUE(other.find(linked).has_value());
}

// A cache folder that is a link is not used: clearing it must never remove
// files in the folder it points to, and nothing is written there. The
// compressor then keeps its answers in memory only.
TEST(CompressedScriptCache, AFolderThatIsALinkIsNotUsed)
{
    const QString target = testenv::makeDir("target");
    const QString keep = testenv::writeFile(target + "/someone-elses.jsc", "not ours");
    CompressedScriptCache real(target);
    const QByteArray key = keyOf("var a = 1;");
    ASSERT_TRUE(real.store(key, entry(Kind::Compressed, "var a=1;")));
    const QString link = testenv::makeDir("cache") + "/compressed-scripts";
    ASSERT_TRUE(QFile::link(target, link));

    CompressedScriptCache cache(link);
    EXPECT_FALSE(cache.find(key).has_value());
    EXPECT_FALSE(cache.store(keyOf("var b = 2;"), entry(Kind::Compressed, "var b=2;")));
    cache.clear();
    EXPECT_TRUE(QFile::exists(keep));
    EXPECT_EQ(QDir(target).entryList({"*.jsc"}, QDir::Files).size(), 2);
    EXPECT_TRUE(real.find(key).has_value());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// Two sessions on one folder: together they stay within the bound, each
// counting what the other wrote.
TEST(CompressedScriptCache, TwoSessionsTogetherStayWithinTheBound)
{
    const QString folder = testenv::makeDir("cache");
    const qint64 limit = 20000;
    CompressedScriptCache first(folder, limit);
    CompressedScriptCache second(folder, limit);
    const QByteArray text(1000, 'x');
    for (int i = 0; i < 60; ++i) {
        CompressedScriptCache &session = i % 2 ? second : first;
        ASSERT_TRUE(session.store(keyOf("s" + QByteArray::number(i)), entry(Kind::Compressed, text)));
        ASSERT_LE(first.bytesOnDisk(), limit) << i;
    }
    // What was written last is there.
    EXPECT_TRUE(first.find(keyOf("s59")).has_value());
    EXPECT_TRUE(second.find(keyOf("s58")).has_value());
}

}  // namespace
