// A run over odd and hostile sites: special files, names that are not valid
// UTF-8, folders that cannot be read, a full disk and names at the length
// limit each get a row that says what happened, and the run goes on; outputs
// keep their source's date and permission bits, count as up to date only when
// they are exactly what the run left, and the site's server rules reach the
// mirror.
#include "RunTestSupport.h"
#include "support/Sandbox.h"
#include "support/TestEnv.h"

#include "run/FileProcessor.h"
#include "run/OutputFile.h"
#include "run/RunControl.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace runtest;

namespace {

// A source folder and its output folder, placed at "site" and "out/site" under one canonical base.
struct Site
{
    QString root;
    QString output;
};

Site makeSite(const QString &name)
{
    // Symlinks are resolved so that cutting `site.output.size() + 1` characters off a path under
    // the output leaves the relative path.
    const QString base = QDir(testenv::makeDir(name)).canonicalPath();
    Site s{base + QStringLiteral("/site"), base + QStringLiteral("/out/site")};
    QDir().mkpath(s.root);
    QDir().mkpath(s.output);
    // Each site starts with a page holding whitespace the optimiser takes out, so it gives an
    // Optimized row.
    testenv::writeFile(s.root + QStringLiteral("/index.html"), "<p>\n  Hello\n</p>\n");
    return s;
}

// Writes a file whose path is given as raw bytes.
void writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    // The raw path bytes go straight to open and write, since the names used are not valid UTF-8.
    // The file is made with mode 0644 and truncated if it exists.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
}

// Wraps the raw octal bits 0777 of the mode without mapping them to Qt's flag values. A comparison
// therefore holds only against QFile::Permissions built the same way from a mode_t. A failed stat
// gives 0.
QFile::Permissions modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return QFile::Permissions(st.st_mode & 0777);
}

// The chmod result is not checked; the caller's expectations show whether it took effect.
void setMode(const QString &path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

// Returns the whole timespec so nanoseconds can be compared. A failed stat gives zero.
timespec mtimeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// Sets only the modification time; UTIME_OMIT leaves the access time as it is.
void setMtime(const QString &path, timespec when)
{
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Probes the folder's file system by setting a user.* extended attribute on a scratch file, then
// removes the file. It returns whether setxattr succeeded.
bool keepsExtendedAttributes(const QString &folder)
{
    const QString probe = testenv::writeFile(folder + QStringLiteral("/.xattr-probe"), "x");
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

}  // namespace

// A named pipe and links to /dev/zero and /dev/null must each get a Failed row saying "not a
// regular file", with nothing written for them. The run must still end once and write the page and
// the plain file beside them.
TEST(HostileRun, SpecialFilesGetAnErrorRowAndTheRunGoesOn)
{
    const Site site = makeSite(QStringLiteral("special"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(site.root + QStringLiteral("/pipe.html")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), site.root + QStringLiteral("/zero.css")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), site.root + QStringLiteral("/null.txt")));
    testenv::writeFile(site.root + QStringLiteral("/z.txt"), "after them");

    // Reading the pipe could block with no writer, and /dev/zero never ends. Only rejecting them
    // before reading lets this run finish at all.
    const RunOutcome run = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(run.finishedSignals, 1);
    for (const char *rel : {"pipe.html", "zero.css", "null.txt"}) {
        const FileRecord &r = recordOf(run, QString::fromLatin1(rel));
        EXPECT_EQ(r.outcome, RowOutcome::Failed) << rel;
        EXPECT_TRUE(r.errorText.contains(QStringLiteral("not a regular file"))) << rel;
        EXPECT_FALSE(QFileInfo::exists(site.output + QLatin1Char('/') + QLatin1String(rel))) << rel;
    }
    EXPECT_EQ(recordOf(run, QStringLiteral("index.html")).outcome, RowOutcome::Optimized);
    EXPECT_EQ(testenv::readFile(site.output + QStringLiteral("/z.txt")), QByteArray("after them"));
}

TEST(HostileRun, AnExceptionWhileCommittingStillEndsTheRun)
{
    const Site site = makeSite(QStringLiteral("commit"));
    // Forty files, named f00 to f39 (two digits, zero-padded), so four workers have work left when
    // row 3 throws.
    for (int k = 0; k < 40; ++k)
        testenv::writeFile(site.root + QStringLiteral("/f%1.txt").arg(k, 2, 10, QLatin1Char('0')), "x");
    THoptimize thread;
    QSignalSpy failed(&thread, &THoptimize::runFailed);
    QSignalSpy finished(&thread, &THoptimize::runFinished);
    // A receiver on the run's own thread that throws while a row is committed.
    QObject::connect(
        &thread, &THoptimize::rowDone, &thread,
        [](const FileRecord &record) {
            // A direct connection runs the receiver inside the code that commits the row. The
            // exception is thrown there, not in a queued event.
            if (record.row == 3)
                throw std::runtime_error("the receiver failed");
        },
        Qt::DirectConnection);
    RunJob job;
    job.OriginalFolder = FolderItem(site.root);
    job.FinalFolder = FolderItem(site.output);
    job.rows = RunControl::ListSite(FolderItem(site.root));
    job.settings = defaultSettings();
    job.workers = 4;
    ASSERT_TRUE(thread.Start(std::move(job)));
    // runFinished must still come after the throw; a wait that times out means the workers were
    // left waiting. Then runFailed carries the receiver's message once, and the summary is marked
    // failed.
    ASSERT_TRUE(finished.wait(120000)) << "the workers were left waiting";
    ASSERT_TRUE(thread.wait(120000));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0][0].toString().contains(QStringLiteral("the receiver failed")));
    EXPECT_TRUE(finished[0][0].value<RunSummary>().failed);
}

TEST(HostileRun, TheStopFlagIsLeftAloneOnceTheRunHasEnded)
{
    const Site site = makeSite(QStringLiteral("flag"));
    // The stop flag is owned by the test, as a window would own it, and is handed to the job as a
    // raw pointer.
    auto flag = std::make_unique<std::atomic<bool>>(false);
    THoptimize thread;
    QSignalSpy finished(&thread, &THoptimize::runFinished);
    RunJob job;
    job.OriginalFolder = FolderItem(site.root);
    job.FinalFolder = FolderItem(site.output);
    job.rows = RunControl::ListSite(FolderItem(site.root));
    job.settings = defaultSettings();
    job.StopThread = flag.get();
    ASSERT_TRUE(thread.Start(std::move(job)));
    ASSERT_TRUE(finished.wait(120000));
    ASSERT_TRUE(thread.wait(120000));
    // The window's flag may be gone now; the thread must not write it (its
    // destructor stops the run it no longer has).
    thread.RequestStop();
    // A stop request after the run has ended must leave the flag false. Only then is the flag
    // freed, as a closing window would free it.
    EXPECT_FALSE(flag->load());
    flag.reset();
}

TEST(HostileRun, NamesThatAreNotUTF8GetAnErrorRow)
{
    const Site site = makeSite(QStringLiteral("names"));
    // A file and a folder whose names hold bytes that are not valid UTF-8. A page sits inside the
    // folder.
    const QByteArray file = QFile::encodeName(site.root) + "/bad\xff.html";
    const QByteArray folder = QFile::encodeName(site.root) + "/dir\xc3";
    writeRaw(file, "<p>x</p>");
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    writeRaw(folder + "/in.html", "<p>y</p>");
    // Qt cannot remove these when the test's home goes: they go here.
    struct Cleanup
    {
        // The destructor removes the items by raw path, in order: the inner page, then the
        // folder's file, then the empty folder, since rmdir needs it empty.
        QByteArray file, folder;
        ~Cleanup()
        {
            ::unlink(file.constData());
            ::unlink((folder + "/in.html").constData());
            ::rmdir(folder.constData());
        }
    } cleanup{file, folder};

    // Listing the site must keep both items, each with a name error, instead of dropping them. The
    // page inside the bad folder is covered by the folder's error, not listed on its own.
    const std::vector<RunRow> rows = RunControl::ListSite(FolderItem(site.root));
    int named = 0;
    for (const RunRow &row : rows)
        named += row.nameError.isEmpty() ? 0 : 1;
    EXPECT_EQ(named, 2) << "both items are listed, each with its error";

    const RunOutcome run = runSite(site.root, site.output, defaultSettings());
    QStringList errors;
    for (const FileRecord &r : run.records) {
        if (r.errorText.isEmpty())
            continue;
        EXPECT_EQ(r.outcome, RowOutcome::Failed);
        errors << r.errorText;
    }
    ASSERT_EQ(errors.size(), 2) << qPrintable(errors.join('\n'));
    // Sorting gives a fixed order, so the file's message is checked first and the folder's message
    // second. The folder's message must say the error covers everything in it.
    errors.sort();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("\"bad\\xFF.html\" is not valid UTF-8"))) << qPrintable(errors[0]);
    EXPECT_TRUE(errors[1].contains(QStringLiteral("\"dir\\xC3\"")) && errors[1].contains(QStringLiteral("everything in it")))
        << qPrintable(errors[1]);
    // Three counted: index.html and the two items.
    EXPECT_EQ(run.summary.filesProcessed, 3) << "the two items count like files";
    EXPECT_EQ(recordOf(run, QStringLiteral("index.html")).outcome, RowOutcome::Optimized);
}

TEST(HostileRun, AFolderThatCannotBeReadSaysSo)
{
    // The site must be reachable by an unprivileged user; one folder is not.
    // The test's private home and the folder made here are opened to others;
    // the folders above home (the system's temporary folder) already are.
    const QString home = QDir(testenv::home()).canonicalPath();
    // An unprivileged user must be able to reach the site, so the private home and this base are
    // opened to others. Root would read a mode-0 folder anyway.
    const QString base = QDir(testenv::makeDir(QStringLiteral("locked"))).canonicalPath();
    setMode(home, 0755);
    setMode(base, 0755);
    const QString root = base + QStringLiteral("/site"), output = base + QStringLiteral("/out");
    testenv::writeFile(root + QStringLiteral("/locked/secret.html"), "<p>x</p>");
    testenv::writeFile(root + QStringLiteral("/open/page.html"), "<p>y</p>");
    QDir().mkpath(output);
    setMode(root, 0755);
    setMode(root + QStringLiteral("/open"), 0755);
    // The output is writable by all, so the unprivileged user can make folders there.
    setMode(output, 0777);
    // The locked folder is set to mode 0 only after its page is written.
    setMode(root + QStringLiteral("/locked"), 0);

    // Each row is run in the sandbox, and "outcome|error" lines are passed back for checking
    // outside it. The second field of RunRow is true here for these folder rows.
    const auto answer = testenv::runInSandbox(testenv::SandboxUser::Unprivileged, [&] {
        FileProcessor processor(FolderItem(root), FolderItem(output), defaultSettings());
        QByteArray out;
        for (const char *rel : {"locked", "open"}) {
            const FileRecord r = processor.doOptimizeFile(RunRow{root + QLatin1Char('/') + QLatin1String(rel), true}, 0);
            out += QByteArray::number(int(r.outcome)) + '|' + r.errorText.toUtf8() + '\n';
        }
        return out;
    });
    // The folder's bits are restored before any skip or failure, so the test's home can still be
    // removed.
    setMode(root + QStringLiteral("/locked"), 0755);
    if (answer.unavailable)
        GTEST_SKIP() << qPrintable(answer.why);
    ASSERT_TRUE(answer.ran) << qPrintable(answer.why);
    const QList<QByteArray> lines = answer.output.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QByteArray::number(int(RowOutcome::Failed)) + "|This folder could not be read"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("Permission denied")) << lines[0].toStdString();
    // The readable folder gives FolderCreated with empty error text.
    EXPECT_EQ(lines[1], QByteArray::number(int(RowOutcome::FolderCreated)) + '|');
}

TEST(HostileRun, AFullDiskSaysWhy)
{
    const Site site = makeSite(QStringLiteral("full"));
    QByteArray big;
    for (int k = 0; big.size() < 512 * 1024; ++k)
        big += QByteArray::number(k * 7919) + ' ';
    testenv::writeFile(site.root + QStringLiteral("/big.txt"), big);
    testenv::writeFile(site.root + QStringLiteral("/style.css"), "p {\n  color : red;\n}\n" + big);
    const QString mountPoint = testenv::makeDir(QStringLiteral("tiny"));

    // Mounting a tmpfs needs root with mount rights. The sandbox reports it as unavailable if it
    // cannot give them, and the test is then skipped.
    const auto answer = testenv::runInSandbox(testenv::SandboxUser::RootWithMounts, [&] {
        if (::mount("none", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") != 0)
            return QByteArray("no tmpfs");
        FileProcessor processor(FolderItem(site.root), FolderItem(mountPoint), defaultSettings());
        QByteArray out;
        for (const char *rel : {"big.txt", "style.css"})
            out += processor.doOptimizeFile(RunRow{site.root + QLatin1Char('/') + QLatin1String(rel), false}, 0)
                       .errorText.toUtf8()
                   + '\n';
        return out;
    });
    if (answer.unavailable)
        GTEST_SKIP() << qPrintable(answer.why);
    ASSERT_TRUE(answer.ran) << qPrintable(answer.why);
    if (answer.output == "no tmpfs")
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // Both writes, the copied text and the optimised stylesheet, must fail with the system's
    // ENOSPC text and never with "Unknown error".
    for (const QByteArray &line : answer.output.split('\n').mid(0, 2)) {
        EXPECT_TRUE(line.contains("No space left on device")) << line.toStdString();
        EXPECT_FALSE(line.contains("Unknown error")) << line.toStdString();
    }
}

TEST(HostileRun, UpToDateMeansExactlyWhatTheRunLeft)
{
    const Site site = makeSite(QStringLiteral("uptodate"));
    const QString page = site.root + QStringLiteral("/index.html");
    const QString text = testenv::writeFile(site.root + QStringLiteral("/a.txt"), "version 1");
    // Both sources get the same seconds plus a nanosecond fraction. The output must carry the
    // fraction exactly, and a second run must find both outputs up to date.
    setMtime(page, timespec{1500000000, 123456789});
    setMtime(text, timespec{1500000000, 123456789});
    const QString pageOut = site.output + QStringLiteral("/index.html");
    const QString textOut = site.output + QStringLiteral("/a.txt");

    runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(mtimeOf(pageOut).tv_nsec, 123456789) << "the output carries the source's date to the nanosecond";
    RunOutcome again = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(recordOf(again, QStringLiteral("index.html")).outcome, RowOutcome::UpToDate);
    EXPECT_EQ(recordOf(again, QStringLiteral("a.txt")).outcome, RowOutcome::UpToDate);

    // Edited again within the same second, and restored from a backup with
    // an older date: both are written anew.
    testenv::writeFile(text, "version 2");
    // The text changes, but only its fraction moves within the same second, so the comparison must
    // look below whole seconds.
    setMtime(text, timespec{1500000000, 923456789});
    testenv::writeFile(page, "<p>\n  older\n</p>\n");
    // The page is given an older date, as a restore from a backup would. It must be written anew,
    // so a source older than its output still counts as changed.
    setMtime(page, timespec{1400000000, 0});
    again = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(recordOf(again, QStringLiteral("a.txt")).outcome, RowOutcome::Copied);
    EXPECT_EQ(testenv::readFile(textOut), QByteArray("version 2"));
    EXPECT_EQ(recordOf(again, QStringLiteral("index.html")).outcome, RowOutcome::Optimized);
    EXPECT_EQ(testenv::readFile(pageOut), QByteArray("<p>older</p>"));

    // An output cut short (its date put back) is not what the run left.
    if (!keepsExtendedAttributes(site.output))
        GTEST_SKIP() << "this file system keeps no extended attributes: the date alone decides";
    // According to the skip above, where extended attributes are kept the date alone does not
    // decide. An output cut to 3 bytes with its date put back must be copied again.
    QFile cut(textOut);
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    cut.resize(3);
    cut.close();
    setMtime(textOut, mtimeOf(text));
    again = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(recordOf(again, QStringLiteral("a.txt")).outcome, RowOutcome::Copied);
    EXPECT_EQ(testenv::readFile(textOut), QByteArray("version 2"));
    // A file put there by hand with the right date is no output of the run.
    QFile::remove(textOut);
    // A file of different bytes, written by hand and given the source's date, must also be
    // replaced by the source's "version 2".
    testenv::writeFile(textOut, "by hand!!");
    setMtime(textOut, mtimeOf(text));
    again = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(testenv::readFile(textOut), QByteArray("version 2"));
}

TEST(HostileRun, APictureWithTransparencyUnderAJpgNameIsCopied)
{
    const Site site = makeSite(QStringLiteral("alpha"));
    // PNG bytes with transparency saved under a .jpg name. The output must be a byte-for-byte
    // copy, with a Copied row.
    const QByteArray png = encode(photo(64, 48, true), "png");
    testenv::writeFile(site.root + QStringLiteral("/img/shadow.jpg"), png);
    const RunOutcome run = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(testenv::readFile(site.output + QStringLiteral("/img/shadow.jpg")), png);
    EXPECT_EQ(recordOf(run, QStringLiteral("img/shadow.jpg")).outcome, RowOutcome::Copied);
}

TEST(HostileRun, NamesAtTheLengthLimitAreWritten)
{
    const Site site = makeSite(QStringLiteral("long"));
    // 255 bytes is the longest name; the temporary names must fit beside it.
    const QString stem(251, QLatin1Char('n'));
    // Each 'é' takes 2 bytes in UTF-8, so 60 of them make 120 bytes, plus 131 'w's make 251 bytes
    // in 191 characters. With ".htm" the name is 255 bytes, which checks the limit is counted in
    // bytes, not characters.
    const QString wide = QString(60, QChar(0x00E9)) + QString(131, QLatin1Char('w'));  // 251 bytes in UTF-8
    ASSERT_EQ(QFile::encodeName(wide).size(), 251);
    testenv::writeFile(site.root + QLatin1Char('/') + stem + QStringLiteral(".css"), "p {\n  color : red;\n}\n");
    testenv::writeFile(site.root + QLatin1Char('/') + stem + QStringLiteral(".txt"), "plain");
    testenv::writeFile(site.root + QLatin1Char('/') + stem + QStringLiteral(".png"), encode(photo(48, 48, true), "png"));
    testenv::writeFile(site.root + QLatin1Char('/') + wide + QStringLiteral(".htm"), "<p>\n  x\n</p>");
    const RunOutcome run = runSite(site.root, site.output, defaultSettings());
    for (const QString &name : {stem + QStringLiteral(".css"), stem + QStringLiteral(".txt"), stem + QStringLiteral(".png"),
                                wide + QStringLiteral(".htm")}) {
        const FileRecord &r = recordOf(run, name);
        EXPECT_TRUE(r.errorText.isEmpty()) << qPrintable(r.errorText);
        // Optimized or Copied are both accepted, since a picture may be copied when optimising
        // does not pay. Every row must be free of errors.
        EXPECT_TRUE(r.outcome == RowOutcome::Optimized || r.outcome == RowOutcome::Copied) << int(r.outcome);
        EXPECT_TRUE(QFileInfo(site.output + QLatin1Char('/') + name).isFile());
    }
    // The five files counted next are index.html and the four long names. Hidden files are listed
    // too, so a leftover dot-named temporary would raise the count.
    EXPECT_EQ(testenv::readFile(site.output + QLatin1Char('/') + stem + QStringLiteral(".css")), QByteArray("p{color:red}"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(site.output).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST(HostileRun, OutputsKeepTheirSourcesPermissionBits)
{
    const Site site = makeSite(QStringLiteral("modes"));
    const struct
    {
        const char *rel;
        QByteArray bytes;
        mode_t mode;
    } files[] = {
        {"cgi-bin/run.cgi", "#!/bin/sh\necho hi\n", 0755},    // copied
        {"index.html", "<p>\n  x\n</p>\n", 0640},              // optimised
        {"css/site.css", "p {\n  color : red;\n}\n", 0600},     // optimised
        {"img/photo.jpg", encode(photo(160, 120, false, 2), "jpeg", 100), 0604},  // re-encoded
        {"img/logo.png", encode(photo(48, 48, true), "png", 100), 0664},         // optipng
        {"img/flat.png", encode(flat(64, 64), "png"), 0444},                     // read-only
    };
    // Each source gets its mode after it is written. The run's output must then carry the same
    // bits on every path: copied, optimised, re-encoded, PNG optimiser and read-only.
    for (const auto &f : files) {
        const QString path = testenv::writeFile(site.root + QLatin1Char('/') + QLatin1String(f.rel), f.bytes);
        setMode(path, f.mode);
    }
    RunOutcome run = runSite(site.root, site.output, defaultSettings());
    for (const auto &f : files) {
        EXPECT_EQ(modeOf(site.output + QLatin1Char('/') + QLatin1String(f.rel)), QFile::Permissions(f.mode)) << f.rel;
        EXPECT_TRUE(recordOf(run, QLatin1String(f.rel)).errorText.isEmpty()) << f.rel;
    }
    // A read-only output is still replaced when its source changes.
    const QString flatSource = site.root + QStringLiteral("/img/flat.png");
    // The read-only source is made writable only long enough to rewrite it, then set back to 0444.
    // Its read-only output must still be replaced, without error.
    setMode(flatSource, 0644);
    testenv::writeFile(flatSource, encode(flat(32, 32), "png"));
    setMode(flatSource, 0444);
    run = runSite(site.root, site.output, defaultSettings());
    EXPECT_NE(recordOf(run, QStringLiteral("img/flat.png")).outcome, RowOutcome::UpToDate);
    EXPECT_TRUE(recordOf(run, QStringLiteral("img/flat.png")).errorText.isEmpty());
}

TEST(HostileRun, ServerRulesReachTheMirrorAndNoOtherHiddenFile)
{
    const Site site = makeSite(QStringLiteral("rules"));
    // Rule files are checked byte for byte: CRLF and LF line ends and the spaces around the
    // comment must all survive.
    const QByteArray rootRules("RewriteEngine On\r\nRewriteRule ^old$ new [R=301,L]\n  # kept as written  \n");
    const QByteArray subRules("Deny from all\n");
    testenv::writeFile(site.root + QStringLiteral("/.htaccess"), rootRules);
    testenv::writeFile(site.root + QStringLiteral("/private/.htaccess"), subRules);
    testenv::writeFile(site.root + QStringLiteral("/private/data.txt"), "data");
    testenv::writeFile(site.root + QStringLiteral("/.secret"), "no");
    testenv::writeFile(site.root + QStringLiteral("/private/.htpasswd"), "user:hash");
    testenv::writeFile(site.root + QStringLiteral("/.git/config"), "[core]");
    // The .hidden file names notes.txt, and notes.txt must then stay out of the output.
    testenv::writeFile(site.root + QStringLiteral("/.hidden"), "notes.txt\n");
    testenv::writeFile(site.root + QStringLiteral("/notes.txt"), "hidden by name");
    // A folder named like the rules is no file to copy.
    QDir().mkpath(site.root + QStringLiteral("/sub/.htaccess"));
    // A folder named .htaccess must not be copied. The root rules file gets a 5 ns fraction to
    // show its date is kept exactly.
    setMtime(site.root + QStringLiteral("/.htaccess"), timespec{1400000000, 5});

    const RunOutcome run = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(testenv::readFile(site.output + QStringLiteral("/.htaccess")), rootRules);
    EXPECT_EQ(testenv::readFile(site.output + QStringLiteral("/private/.htaccess")), subRules);
    EXPECT_EQ(mtimeOf(site.output + QStringLiteral("/.htaccess")).tv_sec, 1400000000);
    EXPECT_EQ(mtimeOf(site.output + QStringLiteral("/.htaccess")).tv_nsec, 5);
    // Other hidden files and folders, the password file, the .git folder and the file named in
    // .hidden are all left out.
    for (const char *rel : {".secret", "private/.htpasswd", ".git", ".hidden", "notes.txt", "sub/.htaccess"})
        EXPECT_FALSE(QFileInfo::exists(site.output + QLatin1Char('/') + QLatin1String(rel))) << rel;
    // Publishing takes the written files from here; the list and the counts
    // know nothing of them.
    QStringList written;
    // The rule files are among the written files, but they are counted in neither filesProcessed
    // (2) nor the list: their record is marked unlisted.
    for (const FolderItem &f : run.summary.modifiedFiles)
        written << f.path().mid(site.output.size() + 1);
    EXPECT_TRUE(written.contains(QStringLiteral(".htaccess")));
    EXPECT_TRUE(written.contains(QStringLiteral("private/.htaccess")));
    EXPECT_EQ(run.summary.filesProcessed, 2);  // index.html and private/data.txt
    EXPECT_TRUE(recordOf(run, QStringLiteral(".htaccess")).unlisted);

    // Up to date like any file; written again when it changes.
    RunOutcome again = runSite(site.root, site.output, defaultSettings());
    // A second run finds the rules up to date and writes nothing. Editing the nested file makes
    // the next run copy it.
    EXPECT_EQ(recordOf(again, QStringLiteral(".htaccess")).outcome, RowOutcome::UpToDate);
    EXPECT_TRUE(again.summary.modifiedFiles.empty());
    testenv::writeFile(site.root + QStringLiteral("/private/.htaccess"), "Allow from all\n");
    again = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(recordOf(again, QStringLiteral("private/.htaccess")).outcome, RowOutcome::Copied);
    EXPECT_EQ(testenv::readFile(site.output + QStringLiteral("/private/.htaccess")), QByteArray("Allow from all\n"));
}

TEST(HostileRun, ASourceChangedWhileItIsOptimizedIsNeverStampedUpToDate)
{
    const Site site = makeSite(QStringLiteral("changing"));
    const QString picture = testenv::writeFile(site.root + QStringLiteral("/img/logo.png"),
                                               encode(photo(48, 48, true), "png", 100));
    // The source picture gets fixed seconds, so a later check can compare the output's seconds
    // with the source's current date.
    setMtime(picture, timespec{1500000000, 0});
    // Stands in for the PNG optimiser (-o2 -out SCRATCH -- SOURCE): it writes
    // the picture as it read it, and the author saves a new version of the
    // source before the run gets to stamp the output.
    const QString tool = testenv::writeFile(testenv::makeDir(QStringLiteral("tool")) + QStringLiteral("/optipng"),
                                            "#!/bin/sh\ncp \"$5\" \"$3\"\nprintf 'saved again' >> \"$5\"\n");
    // The script gets the arguments "-o2 -out SCRATCH -- SOURCE", so $3 is the scratch file and $5
    // is the source. It copies the source to the scratch file, then appends to the source, which
    // gives the source new bytes and a new date.
    setMode(tool, 0755);
    RunSettings settings = defaultSettings();
    settings.optipngPath = tool;

    // The run must notice the change: a Failed row, nothing written or tallied, no output file,
    // and no entry among the written files. Only index.html counts as optimised.
    const RunOutcome run = runSite(site.root, site.output, settings);
    const FileRecord &r = recordOf(run, QStringLiteral("img/logo.png"));
    EXPECT_EQ(r.outcome, RowOutcome::Failed);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("img/logo.png changed while it was optimized"))) << qPrintable(r.errorText);
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.tallied);
    EXPECT_FALSE(QFileInfo::exists(site.output + QStringLiteral("/img/logo.png")));
    for (const FolderItem &f : run.summary.modifiedFiles)
        EXPECT_FALSE(f.path().endsWith(QStringLiteral("logo.png")));
    EXPECT_EQ(run.summary.FilesOptimized, 1);  // index.html alone

    // The next run that takes changed files only makes it anew.
    const RunOutcome again = runSite(site.root, site.output, defaultSettings());
    // A later run with the default settings must write the picture afresh rather than call it up
    // to date. The output's seconds must match the source's current date.
    const FileRecord &next = recordOf(again, QStringLiteral("img/logo.png"));
    EXPECT_NE(next.outcome, RowOutcome::UpToDate);
    EXPECT_NE(next.outcome, RowOutcome::Failed) << qPrintable(next.errorText);
    EXPECT_TRUE(QFileInfo(site.output + QStringLiteral("/img/logo.png")).isFile());
    EXPECT_EQ(mtimeOf(site.output + QStringLiteral("/img/logo.png")).tv_sec, mtimeOf(picture).tv_sec);
}

TEST(HostileRun, TheWellKnownFolderReachesTheMirrorUnchanged)
{
    const Site site = makeSite(QStringLiteral("wellknown"));
    const QByteArray security("Contact: mailto:security@example.org\nExpires: 2030-01-01T00:00:00.000Z\n");
    const QByteArray page("<p>\n  kept   as it is\n</p>\n");
    // The challenge token, the security file, a page that must not be optimised and a nested rules
    // file must all reach the mirror unchanged.
    const QString token = testenv::writeFile(site.root + QStringLiteral("/.well-known/acme-challenge/Zx9-token"), "Zx9-token.key");
    testenv::writeFile(site.root + QStringLiteral("/.well-known/security.txt"), security);
    testenv::writeFile(site.root + QStringLiteral("/.well-known/page.html"), page);
    testenv::writeFile(site.root + QStringLiteral("/.well-known/acme-challenge/.htaccess"), "Allow from all\n");
    // Dot-files and dot-folders inside .well-known, a symlink inside it and a hidden folder
    // elsewhere must all stay out.
    testenv::writeFile(site.root + QStringLiteral("/.well-known/.notes"), "private");
    testenv::writeFile(site.root + QStringLiteral("/.well-known/.cache/x"), "private");
    testenv::writeFile(site.root + QStringLiteral("/.config/settings"), "private");
    ASSERT_TRUE(QFile::link(site.root + QStringLiteral("/index.html"), site.root + QStringLiteral("/.well-known/link.html")));
    // The token's nanosecond date and its folder's 0750 mode must be carried over exactly.
    setMtime(token, timespec{1400000000, 7});
    setMode(site.root + QStringLiteral("/.well-known/acme-challenge"), 0750);

    const RunOutcome run = runSite(site.root, site.output, defaultSettings());
    const QString out = site.output + QStringLiteral("/.well-known");
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/security.txt")), security);
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/page.html")), page);  // not optimised
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/acme-challenge/Zx9-token")), QByteArray("Zx9-token.key"));
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/acme-challenge/.htaccess")), QByteArray("Allow from all\n"));
    EXPECT_EQ(mtimeOf(out + QStringLiteral("/acme-challenge/Zx9-token")).tv_sec, 1400000000);
    EXPECT_EQ(mtimeOf(out + QStringLiteral("/acme-challenge/Zx9-token")).tv_nsec, 7);
    EXPECT_EQ(modeOf(out + QStringLiteral("/acme-challenge")), QFile::Permissions(0750));
    for (const char *rel : {".well-known/.notes", ".well-known/.cache", ".well-known/link.html", ".config"})
        EXPECT_FALSE(QFileInfo::exists(site.output + QLatin1Char('/') + QLatin1String(rel))) << rel;
    // Publishing takes them from the written files; the list knows nothing
    // of them.
    QStringList written;
    // The .well-known files are among the written files, but only index.html counts as processed,
    // and no record of the run may carry an error.
    for (const FolderItem &f : run.summary.modifiedFiles)
        written << f.path().mid(site.output.size() + 1);
    for (const char *rel : {".well-known/security.txt", ".well-known/page.html", ".well-known/acme-challenge/Zx9-token"})
        EXPECT_TRUE(written.contains(QLatin1String(rel))) << rel;
    EXPECT_EQ(run.summary.filesProcessed, 1);  // index.html
    for (const FileRecord &r : run.records)
        EXPECT_TRUE(r.errorText.isEmpty()) << qPrintable(r.relativePath) << ": " << qPrintable(r.errorText);

    // Up to date like any file; written again when it changes.
    testenv::writeFile(site.root + QStringLiteral("/.well-known/security.txt"), "Contact: mailto:other@example.org\n");
    // After security.txt is edited, the token stays up to date while security.txt is copied again.
    const RunOutcome again = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(recordOf(again, QStringLiteral(".well-known/acme-challenge/Zx9-token")).outcome, RowOutcome::UpToDate);
    EXPECT_EQ(recordOf(again, QStringLiteral(".well-known/security.txt")).outcome, RowOutcome::Copied);
    EXPECT_EQ(testenv::readFile(out + QStringLiteral("/security.txt")), QByteArray("Contact: mailto:other@example.org\n"));
}

TEST(HostileRun, AFolderThatCannotBeMadeSaysWhy)
{
    const Site site = makeSite(QStringLiteral("nofolder"));
    testenv::writeFile(site.root + QStringLiteral("/blocked/page.html"), "<p>x</p>");
    // A file stands where the output folder "blocked" must go.
    testenv::writeFile(site.output + QStringLiteral("/blocked"), "in the way");
    // A regular file stands at the output path of the "blocked" folder. The folder's row and the
    // row of the page inside it must each say that something else stands there.
    FileProcessor processor(FolderItem(site.root), FolderItem(site.output), defaultSettings());
    const QString folderRow = site.root + QStringLiteral("/blocked");
    const QString fileRow = site.root + QStringLiteral("/blocked/page.html");

    FileRecord r = processor.doOptimizeFile(RunRow{folderRow, true}, 0);
    EXPECT_EQ(r.outcome, RowOutcome::Failed);
    EXPECT_EQ(r.errorText, QStringLiteral("The folder could not be made in the output folder: something else stands at %1.")
                               .arg(site.output + QStringLiteral("/blocked")));
    r = processor.doOptimizeFile(RunRow{fileRow, false}, 0);
    EXPECT_EQ(r.outcome, RowOutcome::Failed);
    EXPECT_EQ(r.errorText, QStringLiteral("The folder for this file could not be made in the output folder: something "
                                          "else stands at %1.")
                               .arg(site.output + QStringLiteral("/blocked")));

    // Nothing stands in the way, and the system gives its own reason: an
    // output folder below a file,
    const QString file = testenv::writeFile(testenv::makeDir(QStringLiteral("nofolder-file")) + QStringLiteral("/plain"), "x");
    // Here the output folder lies below a regular file, so mkdir gets ENOTDIR. The message must
    // carry the system's text and the path.
    FileProcessor below(FolderItem(site.root), FolderItem(file + QStringLiteral("/site")), defaultSettings());
    r = below.doOptimizeFile(RunRow{fileRow, false}, 0);
    EXPECT_EQ(r.outcome, RowOutcome::Failed);
    EXPECT_EQ(r.errorText, QStringLiteral("The folder for this file could not be made in the output folder: %1: Not a directory.")
                               .arg(file + QStringLiteral("/site")));

    // and a read-only file system.
    const QString mountPoint = testenv::makeDir(QStringLiteral("readonly"));
    // On a tmpfs mounted read-only, both the folder row and the file row must give the system's
    // "Read-only file system" text, with the path of the folder that could not be made.
    const auto answer = testenv::runInSandbox(testenv::SandboxUser::RootWithMounts, [&] {
        if (::mount("none", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            return QByteArray("no tmpfs");
        FileProcessor readOnly(FolderItem(site.root), FolderItem(mountPoint), defaultSettings());
        QByteArray out;
        for (const RunRow &row : {RunRow{folderRow, true}, RunRow{fileRow, false}})
            out += readOnly.doOptimizeFile(row, 0).errorText.toUtf8() + '\n';
        return out;
    });
    if (answer.unavailable)
        GTEST_SKIP() << qPrintable(answer.why);
    ASSERT_TRUE(answer.ran) << qPrintable(answer.why);
    if (answer.output == "no tmpfs")
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QList<QByteArray> lines = answer.output.split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(QString::fromUtf8(lines[0]),
              QStringLiteral("The folder could not be made in the output folder: %1/blocked: Read-only file system.").arg(mountPoint));
    EXPECT_EQ(QString::fromUtf8(lines[1]),
              QStringLiteral("The folder for this file could not be made in the output folder: %1/blocked: Read-only file "
                             "system.")
                  .arg(mountPoint));
}

TEST(HostileRun, OutputFoldersKeepTheirSourcesPermissionBits)
{
    const Site site = makeSite(QStringLiteral("foldermodes"));
    const struct
    {
        const char *rel;
        mode_t mode;
        mode_t expected;
    } folders[] = {
        {"public", 0755, 0755},
        {"private", 0700, 0700},
        {"shared", 0775, 0775},
        {"group", 0750, 0750},
        {"sealed", 0555, 0755},  // the owner keeps writing: the run fills it, now and later
        {"public/locked", 0511, 0711},
    };
    // All pages are written first, and only then are the folder modes set. Setting 0555 or 0511
    // earlier would stop the page inside from being created.
    for (const auto &f : folders)
        testenv::writeFile(site.root + QLatin1Char('/') + QLatin1String(f.rel) + QStringLiteral("/page.html"), "<p>x</p>");
    for (const auto &f : folders)
        setMode(site.root + QLatin1Char('/') + QLatin1String(f.rel), f.mode);
    // Output folders keep their source's bits, except that the owner's write bit is added. For
    // example, 0555 becomes 0755 and 0511 becomes 0711. Modes that already have it, such as 0700,
    // stay as they are.
    RunOutcome run = runSite(site.root, site.output, defaultSettings());
    for (const auto &f : folders) {
        EXPECT_EQ(modeOf(site.output + QLatin1Char('/') + QLatin1String(f.rel)), QFile::Permissions(f.expected)) << f.rel;
        EXPECT_TRUE(recordOf(run, QLatin1String(f.rel) + QStringLiteral("/page.html")).errorText.isEmpty()) << f.rel;
    }
    // A folder whose bits change gets them in the next run.
    setMode(site.root + QStringLiteral("/public"), 0700);
    // Changing a source folder's bits to 0700 makes the next run give its output folder 0700 too.
    run = runSite(site.root, site.output, defaultSettings());
    EXPECT_EQ(modeOf(site.output + QStringLiteral("/public")), QFile::Permissions(0700));
    // Every source folder is opened again to 0755 so the test's home can be removed. A folder
    // without the owner's write bit would keep its page from being deleted.
    for (const auto &f : folders)
        setMode(site.root + QLatin1Char('/') + QLatin1String(f.rel), 0755);
}
