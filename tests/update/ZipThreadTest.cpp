/*
 * Tests ZipThread extraction end to end. Each test builds an archive with the fixture helpers and
 * opens it as a ZipArchive. It hands the archive, a staging folder and an owner to
 * ZipThread::Decompress, then waits until the owner gets its one message ("Uncompressed" or
 * "Error") and the thread object has deleted itself. Shown messages and continue/stop questions
 * are captured by swapping the platform and UpdatePrompts handlers. The checks cover unpacked
 * content and permissions, refusal of hostile archives before any write, size and ratio limits,
 * cancellation, ZipSafety's name and link rules, and an owner that disappears mid-run.
 */
#include "update/ZipThread.h"

#include "update/BetterProgressBar.h"
#include "update/UpdatePrompts.h"
#include "update/ZipProgressWin.h"
#include "update/ZipSafety.h"

#include "ZipFixture.h"
#include "platform/MessagePrompt.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>

#include <sys/stat.h>

using updatetest::buildZip;
using testenv::waitFor;
using updatetest::ZipItem;

namespace {

// The owner of an extraction: keeps the one report, and what the progress
// window showed when it closed.
struct Owner : QObject, messenger
{
    // Every report's message text, in arrival order; the tests expect exactly one.
    QStringList messages;
    FolderItem item;
    QString shownName;
    int barMaximum = -1;
    // The QPointer turns null once the ZipThread deletes itself, which is how extract and the
    // orphan test see that the thread has ended.
    QPointer<ZipThread> thread;

    // Records the message and its FolderItem payload. It also samples the progress window's name
    // and bar while the window still exists, so tests can check that progress reached it.
    bool SendMessage(const QString &message, const QVariant &payload) override
    {
        messages << message;
        item = payload.value<FolderItem>();
        // Both the thread and its window may already be gone, so each is checked before use.
        if (thread && thread->ProgressWindow()) {
            shownName = thread->ProgressWindow()->nameTxt->text();
            barMaximum = thread->ProgressWindow()->progBar->maximum();
        }
        return false;
    }
};

// The messages shown while it lives.
struct ShownMessages
{
    // Captures every user message for the object's lifetime and restores the previous handler in
    // the destructor, even when an expectation fails.
    QList<platform::UserMessage> shown;
    platform::MessageHandler previous;
    ShownMessages()
    {
        previous = platform::setMessageHandler([this](const platform::UserMessage &m) { shown << m; });
    }
    ~ShownMessages() { platform::setMessageHandler(previous); }
};

// A copy of the results, so they outlive the Owner and ShownMessages that live inside extract.
struct Extraction
{
    QStringList messages;
    FolderItem item;
    QList<platform::UserMessage> shown;
    QString shownName;
    int barMaximum = -1;
};

// Unpacks the archive at archivePath into staging and waits for the report.
Extraction extract(const QString &archivePath, const QString &staging, const ZipThread::Limits &limits = {})
{
    // Declared first so the handler stays swapped until everything below has finished.
    ShownMessages shown;
    Owner owner;
    auto archive = std::make_unique<ZipArchive>();
    EXPECT_TRUE(archive->Open(archivePath)) << qPrintable(archive->ErrorMessage());
    // The thread is allocated here and never deleted here; the wait on owner.thread below relies
    // on it deleting itself after reporting.
    auto *thread = new ZipThread;
    owner.thread = thread;
    thread->SetLimits(limits);
    // Ownership of the opened archive passes to the thread.
    thread->Decompress(std::move(archive), FolderItem(staging), &owner);
    EXPECT_TRUE(waitFor([&] { return !owner.messages.isEmpty(); }));
    // The thread object goes once it has reported.
    EXPECT_TRUE(waitFor([&] { return owner.thread.isNull(); }));
    // The captured messages are copied out before ShownMessages' destructor puts the old handler
    // back.
    return Extraction{owner.messages, owner.item, shown.shown, owner.shownName, owner.barMaximum};
}

// The fixed seed gives the same bytes on every run. Random bytes barely compress, unlike the
// zero-filled data used to make bombs.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &c : bytes)
        c = static_cast<char>(generator.bounded(256));
    return bytes;
}

// lstat reports a link's own mode rather than its target's. The 07777 mask keeps the permission,
// setuid, setgid and sticky bits and drops the file type. The 0xFFFF returned on failure can never
// equal a masked mode.
quint32 modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// Hidden and system entries are included, so a leftover dot file or broken link would still show
// up as written.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

TEST(ZipThreadTest, ABundleIsUnpackedWithSafeModesAndItsLinks)
{
    const QString base = testenv::makeDir(QStringLiteral("bundle"));
    const QString archive = base + QStringLiteral("/update.zip");
    // 300000 incompressible bytes give a sizeable entry for the progress window to report on.
    const QByteArray data = noise(300000);
    // The first entry is a deep file, not the top-level folder.
    ASSERT_TRUE(buildZip(archive, {
        ZipItem::file(QStringLiteral("Trevalon/Resources/readme.txt"), "read me"),
        ZipItem::folder(QStringLiteral("Trevalon/")),
        ZipItem::file(QStringLiteral("Trevalon/trevalon"), "#!/bin/sh\necho new\n", 0755),
        ZipItem::file(QStringLiteral("Trevalon/Resources/data.bin"), data),
        ZipItem::file(QStringLiteral("Trevalon/Resources/setuid"), "x", 04777),
        ZipItem::file(QStringLiteral("Trevalon/Resources/plain.txt"), "made elsewhere", 0),
        ZipItem::folder(QStringLiteral("Trevalon/Resources/"), 0777),
        ZipItem::folder(QStringLiteral("Trevalon/Private/"), 0700),
        ZipItem::file(QStringLiteral("Trevalon/lib/libx.so.1"), "library", 0755),
        ZipItem::link(QStringLiteral("Trevalon/lib/libx.so"), "libx.so.1"),
        ZipItem::link(QStringLiteral("Trevalon/current"), "Resources"),
        ZipItem::link(QStringLiteral("Trevalon/lib/notes"), "../current/readme.txt"),
        ZipItem::file(QStringLiteral("__MACOSX/Trevalon/._trevalon"), "finder data"),
    }));
    const QString staging = testenv::makeDir(QStringLiteral("bundle/staging"));

    // Default limits apply here.
    const Extraction run = extract(archive, staging);
    ASSERT_EQ(run.messages, QStringList{QStringLiteral("Uncompressed")});
    EXPECT_TRUE(run.shown.isEmpty());
    const QString app = staging + QStringLiteral("/Trevalon");
    // On success the payload is the archive's single top-level folder inside staging.
    EXPECT_EQ(run.item, FolderItem(app));
    // Only the one folder appears in staging; the __MACOSX entry is not unpacked.
    EXPECT_EQ(entriesOf(staging), QStringList{QStringLiteral("Trevalon")});

    EXPECT_EQ(testenv::readFile(app + QStringLiteral("/Resources/data.bin")), data);
    EXPECT_EQ(testenv::readFile(app + QStringLiteral("/trevalon")), QByteArray("#!/bin/sh\necho new\n"));
    // Modes are normalised: 04777 loses setuid and group/other write and becomes 0755. A file
    // stored with no Unix mode (plain.txt) and an unlisted folder (lib) get the defaults 0644 and
    // 0755. A folder stated as 0777 becomes 0755, while 0700 is kept.
    EXPECT_EQ(modeOf(app + QStringLiteral("/trevalon")), 0755u);
    EXPECT_EQ(modeOf(app + QStringLiteral("/Resources/readme.txt")), 0644u);
    EXPECT_EQ(modeOf(app + QStringLiteral("/Resources/setuid")), 0755u);
    EXPECT_EQ(modeOf(app + QStringLiteral("/Resources/plain.txt")), 0644u);
    EXPECT_EQ(modeOf(app + QStringLiteral("/Resources")), 0755u);
    EXPECT_EQ(modeOf(app + QStringLiteral("/Private")), 0700u);
    EXPECT_EQ(modeOf(app + QStringLiteral("/lib")), 0755u);
    // symLinkTarget returns an absolute path, so the relative target libx.so.1 resolves within
    // lib.
    EXPECT_EQ(QFileInfo(app + QStringLiteral("/lib/libx.so")).symLinkTarget(), app + QStringLiteral("/lib/libx.so.1"));
    // notes points to ../current/readme.txt and current links to Resources, so reading it proves
    // that a chain of links inside the bundle works.
    EXPECT_EQ(testenv::readFile(app + QStringLiteral("/lib/notes")), QByteArray("read me"));
    EXPECT_TRUE(QFileInfo(app + QStringLiteral("/current")).isSymLink());

    // The progress reached the window.
    EXPECT_TRUE(run.shownName.startsWith(QStringLiteral("Trevalon/"))) << qPrintable(run.shownName);
    // A bar maximum of zero or the initial -1 would mean no byte total ever reached the window.
    EXPECT_GT(run.barMaximum, 0);
}

TEST(ZipThreadTest, HostileArchivesAreRefusedBeforeAnythingIsWritten)
{
    // 8 MiB of zeros is twice the 4 MiB total the small limits allow.
    const QByteArray zeros(8 * 1024 * 1024, '\0');
    // The small limits allow five entries, so the five-file case passes and the six-file case
    // fails.
    ZipThread::Limits small;
    small.maxEntries = 5;
    small.maxTotalBytes = 4 * 1024 * 1024;
    struct Case
    {
        const char *what;
        QList<ZipItem> items;
        bool succeeds;
    };
    // Each case is a hostile shape of name, link or layout. A link that leaves through another
    // link works because d/up resolves to Trevalon itself, so d/up/../outside leaves it. In a file
    // below a link, Trevalon/l/x.txt would be written through l into sub.
    const QList<Case> cases = {
        {"zip-slip below the folder",
         {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"), ZipItem::file(QStringLiteral("Trevalon/../../evil.txt"), "x")},
         false},
        {"zip-slip at the top", {ZipItem::file(QStringLiteral("../evil.txt"), "x")}, false},
        {"an absolute name",
         {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"), ZipItem::file(QStringLiteral("/tmp/trevalon-evil.txt"), "x")},
         false},
        {"backslashes", {ZipItem::file(QStringLiteral("Trevalon\\..\\evil.txt"), "x")}, false},
        {"a link pointing out",
         {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"), ZipItem::link(QStringLiteral("Trevalon/out"), "../../outside")},
         false},
        {"a link to an absolute path",
         {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"), ZipItem::link(QStringLiteral("Trevalon/etc"), "/etc")},
         false},
        {"a link that leaves through another link",
         {ZipItem::folder(QStringLiteral("Trevalon/d/")), ZipItem::link(QStringLiteral("Trevalon/d/up"), ".."),
          ZipItem::link(QStringLiteral("Trevalon/sneak"), "d/up/../outside")},
         false},
        {"a file below a link",
         {ZipItem::folder(QStringLiteral("Trevalon/sub/")), ZipItem::link(QStringLiteral("Trevalon/l"), "sub"),
          ZipItem::file(QStringLiteral("Trevalon/l/x.txt"), "x")},
         false},
        {"too many entries",
         {ZipItem::file(QStringLiteral("Trevalon/1"), "1"), ZipItem::file(QStringLiteral("Trevalon/2"), "2"),
          ZipItem::file(QStringLiteral("Trevalon/3"), "3"), ZipItem::file(QStringLiteral("Trevalon/4"), "4"),
          ZipItem::file(QStringLiteral("Trevalon/5"), "5"), ZipItem::file(QStringLiteral("Trevalon/6"), "6")},
         false},
        {"as many entries as allowed",
         {ZipItem::file(QStringLiteral("Trevalon/1"), "1"), ZipItem::file(QStringLiteral("Trevalon/2"), "2"),
          ZipItem::file(QStringLiteral("Trevalon/3"), "3"), ZipItem::file(QStringLiteral("Trevalon/4"), "4"),
          ZipItem::file(QStringLiteral("Trevalon/5"), "5")},
         true},
        {"a bomb", {ZipItem::file(QStringLiteral("Trevalon/zeros"), zeros)}, false},
        {"two top-level folders",
         {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"), ZipItem::file(QStringLiteral("Other/b.txt"), "b")},
         false},
        {"a top-level file beside the folder",
         {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"), ZipItem::file(QStringLiteral("readme.txt"), "b")},
         false},
        {"only a file", {ZipItem::file(QStringLiteral("readme.txt"), "b")}, false},
        {"a top-level link", {ZipItem::link(QStringLiteral("Trevalon"), "/usr")}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = testenv::makeDir(QStringLiteral("case%1").arg(++n));
        const QString archive = testenv::makeDir(QStringLiteral("archives%1").arg(n)) + QStringLiteral("/update.zip");
        ASSERT_TRUE(buildZip(archive, c.items));
        // Staging is nested two levels down, so the checks after a refusal can show that nothing
        // appeared beside or above it.
        const QString staging = base + QStringLiteral("/staging/inner");
        ASSERT_TRUE(QDir().mkpath(staging));

        const Extraction run = extract(archive, staging, small);
        if (c.succeeds) {
            EXPECT_EQ(run.messages, QStringList{QStringLiteral("Uncompressed")});
            EXPECT_EQ(run.item, FolderItem(staging + QStringLiteral("/Trevalon")));
            continue;
        }
        EXPECT_EQ(run.messages, QStringList{QStringLiteral("Error")});
        // On refusal the payload is the staging folder itself, not a folder inside it.
        EXPECT_EQ(run.item, FolderItem(staging));
        EXPECT_TRUE(entriesOf(staging).isEmpty()) << qPrintable(entriesOf(staging).join(u','));
        EXPECT_EQ(entriesOf(base + QStringLiteral("/staging")), QStringList{QStringLiteral("inner")});
        EXPECT_EQ(entriesOf(base), QStringList{QStringLiteral("staging")});
        // This catches the absolute-name case, which would write outside the test folders
        // altogether.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/trevalon-evil.txt")));
        // Exactly one message must be shown, so a refusal is reported once and not once per bad
        // entry.
        ASSERT_EQ(run.shown.size(), 1);
        EXPECT_EQ(run.shown.front().headline, QStringLiteral("An error occurred while installing the update."));
        EXPECT_TRUE(run.shown.front().explanation.startsWith(QStringLiteral("The update archive was refused")))
            << qPrintable(run.shown.front().explanation);
    }
}

TEST(ZipThreadTest, AnEntryLargerThanItStatesIsNotWrittenBeyondIt)
{
    const QString dir = testenv::makeDir(QStringLiteral("lying"));
    const QString archive = dir + QStringLiteral("/update.zip");
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    ASSERT_TRUE(buildZip(archive, {ZipItem::folder(QStringLiteral("Trevalon/")),
                                   ZipItem::file(QStringLiteral("Trevalon/zeros"), zeros)}));
    // The archive states 1000 bytes for the entry, in both of its headers.
    QByteArray bytes = testenv::readFile(archive);
    const QByteArray name("Trevalon/zeros");
    // The ZIP local header is 30 bytes long and ends just before the entry's name, so stepping
    // back 30 from the first occurrence of the name lands on its signature.
    const qsizetype local = bytes.indexOf(name) - 30;
    // The second occurrence of the name, searched for after the first, is in the central directory
    // header, whose fixed part is 46 bytes.
    const qsizetype central = bytes.indexOf(name, local + 30 + name.size()) - 46;
    ASSERT_EQ(bytes.mid(local, 4), QByteArray("PK\x03\x04", 4));
    ASSERT_EQ(bytes.mid(central, 4), QByteArray("PK\x01\x02", 4));
    // The uncompressed size sits at offset 22 in the local header and 24 in the central one. Here
    // it is written as 1000 in little-endian byte order over the real 4 MiB.
    for (const qsizetype at : {local + 22, central + 24}) {
        const quint32 stated = 1000;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((stated >> (8 * i)) & 0xFF);
    }
    testenv::writeFile(archive, bytes);

    const QString staging = testenv::makeDir(QStringLiteral("lying/staging"));
    const Extraction run = extract(archive, staging);
    EXPECT_EQ(run.messages, QStringList{QStringLiteral("Error")});
    // No truncated or partial file is left behind when the extra data is detected.
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/Trevalon/zeros")));
    ASSERT_EQ(run.shown.size(), 1);
    EXPECT_EQ(run.shown.front().explanation,
              QStringLiteral("Extraction of \"Trevalon/zeros\" failed: the entry holds more data than the archive states."));
}

TEST(ZipThreadTest, OnlyAFreshEmptyFolderIsUnpackedInto)
{
    const QString dir = testenv::makeDir(QStringLiteral("fresh"));
    const QString archive = dir + QStringLiteral("/update.zip");
    ASSERT_TRUE(buildZip(archive, {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a")}));
    const QString used = testenv::makeDir(QStringLiteral("fresh/used"));
    testenv::writeFile(used + QStringLiteral("/.left-over"), "old");
    const QString target = testenv::makeDir(QStringLiteral("fresh/target"));
    const QString linked = dir + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(target, linked));

    // Three unusable targets: a folder that already holds a file, a symlink to an empty folder,
    // and a path that does not exist.
    for (const QString &staging : {used, linked, dir + QStringLiteral("/missing")}) {
        SCOPED_TRACE(qPrintable(staging));
        const Extraction run = extract(archive, staging);
        EXPECT_EQ(run.messages, QStringList{QStringLiteral("Error")});
    }
    EXPECT_EQ(entriesOf(used), QStringList{QStringLiteral(".left-over")});
    // The link's target stays empty, so extraction did not follow the link.
    EXPECT_TRUE(entriesOf(target).isEmpty());
}

TEST(ZipThreadTest, TheContinueOrStopQuestionIsAskedOnTheGuiThread)
{
    const QString dir = testenv::makeDir(QStringLiteral("question"));
    const QString archive = dir + QStringLiteral("/update.zip");
    // The FIFO entry is the one the worker cannot unpack, and it triggers the question.
    ASSERT_TRUE(buildZip(archive, {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"),
                                   ZipItem{QStringLiteral("Trevalon/pipe"), {}, ZipItem::Fifo, 0644, false},
                                   ZipItem::file(QStringLiteral("Trevalon/b.txt"), "b")}));
    for (const UpdatePrompts::Answer answer : {UpdatePrompts::Action, UpdatePrompts::Cancel}) {
        const bool goOn = answer == UpdatePrompts::Action;
        SCOPED_TRACE(goOn ? "Continue" : "Stop");
        const QString staging = testenv::makeDir(goOn ? QStringLiteral("question/on") : QStringLiteral("question/off"));
        int asked = 0;
        bool onGuiThread = false;
        // Starting at true makes the check fail if the handler never ran.
        bool laterFileWritten = true;
        UpdatePrompts::Question question;
        const auto previous = UpdatePrompts::SetHandler([&](QWidget *, const UpdatePrompts::Question &q) {
            ++asked;
            question = q;
            // qApp->thread() is the GUI thread, so this records where the question was asked.
            onGuiThread = QThread::currentThread() == qApp->thread();
            // The worker waits: the entry after the pipe is not unpacked yet.
            laterFileWritten = QFileInfo::exists(staging + QStringLiteral("/Trevalon/b.txt"));
            return answer;
        });
        const Extraction run = extract(archive, staging);
        UpdatePrompts::SetHandler(previous);

        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(onGuiThread);
        EXPECT_FALSE(laterFileWritten);
        EXPECT_EQ(question.message, QStringLiteral("An error (1) occured"));
        EXPECT_EQ(question.actionCaption, QStringLiteral("Continue"));
        EXPECT_EQ(question.cancelCaption, QStringLiteral("Stop"));
        EXPECT_TRUE(question.explanation.contains(QStringLiteral("Trevalon/pipe")));
        // The special entry is skipped whatever the answer.
        EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/Trevalon/pipe")));
        // The entry after the pipe is unpacked only when the answer is Continue.
        EXPECT_EQ(QFileInfo::exists(staging + QStringLiteral("/Trevalon/b.txt")), goOn);
        EXPECT_EQ(run.messages, QStringList{goOn ? QStringLiteral("Uncompressed") : QStringLiteral("Error")});
    }
}

TEST(ZipThreadTest, CancelStopsTheExtraction)
{
    const QString dir = testenv::makeDir(QStringLiteral("cancel"));
    const QString archive = dir + QStringLiteral("/update.zip");
    ASSERT_TRUE(buildZip(archive, {ZipItem::file(QStringLiteral("Trevalon/a.txt"), "a"),
                                   ZipItem{QStringLiteral("Trevalon/pipe"), {}, ZipItem::Fifo, 0644, false},
                                   ZipItem::file(QStringLiteral("Trevalon/b.bin"), noise(100000))}));
    const QString staging = testenv::makeDir(QStringLiteral("cancel/staging"));
    // While the worker waits on the question, the user presses Cancel in the
    // progress window, then answers Continue.
    const auto previous = UpdatePrompts::SetHandler([](QWidget *parent, const UpdatePrompts::Question &) {
        auto *window = qobject_cast<ZipProgressWin *>(parent);
        EXPECT_NE(window, nullptr);
        if (window)
            window->cancelBut->click();
        return UpdatePrompts::Action;
    });
    const Extraction run = extract(archive, staging);
    UpdatePrompts::SetHandler(previous);

    EXPECT_EQ(run.messages, QStringList{QStringLiteral("Error")});
    EXPECT_EQ(run.item, FolderItem(staging));
    // Cancellation is seen at the next entry, so b.bin is never written and the error names it.
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/Trevalon/b.bin")));
    ASSERT_EQ(run.shown.size(), 1);
    EXPECT_EQ(run.shown.front().explanation,
              QStringLiteral("Extraction of \"Trevalon/b.bin\" failed: the extraction was cancelled."));
}

TEST(ZipThreadTest, NamesAndLinksFollowTheSafetyRules)
{
    struct NameCase
    {
        QString name;
        bool accepted;
    };
    // A name is refused for any ".." part, a leading slash, a backslash, a NUL character, or
    // having no parts at all. Single dots, empty pieces and dots inside a part are accepted.
    const NameCase names[] = {
        {QStringLiteral("Trevalon/bin/trevalon"), true},
        {QStringLiteral("Trevalon/./a//b"), true},
        {QStringLiteral("Trevalon/a..b/c...d"), true},
        {QStringLiteral("Trevalon/../x"), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("Trevalon\\x"), false},
        {QStringLiteral("Trevalon/a") + QChar(0) + QStringLiteral("b"), false},
        {QString(), false},
        {QStringLiteral("./"), false},
    };
    // RefuseName returns an empty string for an acceptable name and a reason otherwise.
    for (const NameCase &c : names)
        EXPECT_EQ(ZipSafety::RefuseName(c.name).isEmpty(), c.accepted) << qPrintable(c.name);
    // Parts drops "." pieces and empty pieces, including the one after a trailing slash.
    EXPECT_EQ(ZipSafety::Parts(QStringLiteral("Trevalon/./a//b/")),
              (QStringList{QStringLiteral("Trevalon"), QStringLiteral("a"), QStringLiteral("b")}));

    // Link paths map to their raw targets, so a target that passes through another link can be
    // resolved step by step.
    const QHash<QString, QString> links = {
        {QStringLiteral("T/up"), QStringLiteral("..")},
        {QStringLiteral("T/d/up"), QStringLiteral("..")},
        {QStringLiteral("T/here"), QStringLiteral(".")},
        {QStringLiteral("T/loop1"), QStringLiteral("loop2")},
        {QStringLiteral("T/loop2"), QStringLiteral("loop1")},
    };
    struct LinkCase
    {
        const char *link;
        const char *target;
        bool inside;
    };
    // Targets resolve from the link's folder, and any step above T fails even if a later step
    // comes back, as in ../T/a. For example, d/up/a resolves d/up to T/d/.. = T and then to T/a,
    // which is inside. d/up/../a goes from T to T/.., which is outside. here means T itself, so
    // here/../a also leaves. The loop between loop1 and loop2 is refused, and so is an empty
    // target.
    const LinkCase cases[] = {
        {"T/lib/libx.so", "libx.so.1", true},
        {"T/lib/notes", "../Resources/readme.txt", true},
        {"T/d/e", "..", true},
        {"T/x", "..", false},
        {"T/x", "../T/a", false},
        {"T/x", "/usr/lib", false},
        {"T/x", "", false},
        {"T/x", "d/up/a", true},
        {"T/x", "d/up/../a", false},
        {"T/x", "here/../a", false},
        {"T/x", "here/here/a", true},
        {"T/x", "loop1/a", false},
    };
    // The link's own path is passed already split into parts.
    for (const LinkCase &c : cases)
        EXPECT_EQ(ZipSafety::LinkStaysInside(QString::fromLatin1(c.link).split(u'/'), QString::fromLatin1(c.target), links),
                  c.inside)
            << c.link << " -> " << c.target;
}

TEST(ZipThreadTest, AnOwnerThatIsGoneGetsNoReport)
{
    const QString dir = testenv::makeDir(QStringLiteral("orphan"));
    const QString archive = dir + QStringLiteral("/update.zip");
    ASSERT_TRUE(buildZip(archive, {ZipItem::folder(QStringLiteral("Trevalon/")),
                                   ZipItem::file(QStringLiteral("Trevalon/a.bin"), noise(200000))}));
    const QString staging = testenv::makeDir(QStringLiteral("orphan/staging"));
    auto zip = std::make_unique<ZipArchive>();
    ASSERT_TRUE(zip->Open(archive));
    // The window that started the extraction is closed (and deleted) while
    // the worker runs; the report then goes nowhere and the thread ends.
    auto *owner = new Owner;
    QPointer<ZipThread> thread = new ZipThread;
    owner->thread = thread;
    thread->Decompress(std::move(zip), FolderItem(staging), owner);
    // The owner is deleted right after the start, while the worker is still busy.
    delete owner;
    // With no owner to report to, the thread must still end and delete itself.
    EXPECT_TRUE(waitFor([&] { return thread.isNull(); }));
    // The extraction itself still completes; only the report is lost.
    EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/Trevalon/a.bin")));
}

TEST(ZipThreadTest, AnArchiveThatUnpacksFarBeyondItsOwnSizeIsRefused)
{
    struct Case
    {
        const char *what;
        qint64 zeros;
        bool succeeds;
    };
    const Case cases[] = {
        // 16 MB of zeros pack into some 16 KB: a thousand times over.
        {"a small bomb", 16 * 1024 * 1024, false},
        // Below the allowance that any archive has, however small.
        {"a tiny archive of zeros", 900 * 1024, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString dir = testenv::makeDir(QStringLiteral("bomb%1").arg(++n));
        const QString archive = dir + QStringLiteral("/update.zip");
        ASSERT_TRUE(buildZip(archive, {ZipItem::folder(QStringLiteral("Trevalon/")),
                                       ZipItem::file(QStringLiteral("Trevalon/trevalon"), noise(20000), 0755),
                                       ZipItem::file(QStringLiteral("Trevalon/zeros"), QByteArray(c.zeros, '\0'))}));
        // Under 64 KiB in both cases, so the outcome turns on the ratio to the archive's size and
        // on the allowance, not on any absolute total.
        ASSERT_LT(QFileInfo(archive).size(), 64 * 1024);
        const QString staging = testenv::makeDir(QStringLiteral("bomb%1/staging").arg(n));

        // The default limits: well below the total that is allowed.
        const Extraction run = extract(archive, staging);
        // The archive is a little over 20000 bytes because of the noise, so 20 times that is about
        // 420 KB. The 900 KiB of zeros passes only because of the allowance every archive gets.
        if (c.succeeds) {
            EXPECT_EQ(run.messages, QStringList{QStringLiteral("Uncompressed")});
            EXPECT_EQ(QFileInfo(staging + QStringLiteral("/Trevalon/zeros")).size(), c.zeros);
            continue;
        }
        EXPECT_EQ(run.messages, QStringList{QStringLiteral("Error")});
        // A bomb is refused before anything is written, so staging stays empty.
        EXPECT_TRUE(entriesOf(staging).isEmpty()) << qPrintable(entriesOf(staging).join(u','));
        ASSERT_EQ(run.shown.size(), 1);
        EXPECT_TRUE(run.shown.front().explanation.startsWith(
            QStringLiteral("The update archive was refused: it would unpack to more than 20 times its own size (")))
            << qPrintable(run.shown.front().explanation);
    }
}

TEST(ZipThreadTest, AnArchiveWithANameTwiceIsRefusedInWords)
{
    const QString dir = testenv::makeDir(QStringLiteral("twice"));
    const QString archive = dir + QStringLiteral("/update.zip");
    ASSERT_TRUE(updatetest::buildZipWithANameTwice(archive));
    ZipArchive zip;
    // The duplicate name is caught when the archive is opened, before any thread starts.
    EXPECT_FALSE(zip.Open(archive));
    EXPECT_EQ(zip.ErrorMessage(),
              QStringLiteral("The archive holds two entries named \"Trevalon/trevalon\", so it cannot be told "
                             "which one to unpack."));
}
