/*
 * Tests the installer's steps: swapping a staged folder with the installed one, deciding which
 * installations may be replaced, making the private download folder, and preparing a staged copy
 * and finishing it at quit. Failures are forced through Hooks().failStep, which returns an errno
 * for a chosen SwapStep. Folders are built under the test home with StandIn and the stage helper.
 * Hooks() and Ready() are shared, so each test sets them back, directly or through the StandIn
 * destructor. FinishAtQuit is only exercised with the program Prepare returned, so each finishing
 * test calls Prepare first.
 */
#include "update/UpdateInstaller.h"

#include "UpdateFixture.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using updatetest::StandIn;
using UpdateInstaller::SwapStep;

namespace {

// A staged copy of the program at version, as the extraction leaves it.
FolderItem stage(const StandIn &standIn, const QByteArray &version)
{
    // On failure the check is recorded and an empty FolderItem comes back, so the caller's later
    // checks fail too.
    const std::optional<FolderItem> staging = UpdateInstaller::NewStagingFolder();
    EXPECT_TRUE(staging);
    if (!staging)
        return {};
    standIn.writeRelease(staging->path(), version);
    // The staging folder holds "Trevalon" as the archive's top folder would, and Prepare is handed
    // that child, not the staging folder itself.
    return staging->child(QStringLiteral("Trevalon"));
}

QByteArray versionIn(const QString &folder)
{
    return testenv::readFile(folder + QStringLiteral("/Resources/version.txt"));
}

}  // namespace

// A failStep result of 0 lets the step run. The table expects EINVAL on Exchange to fall back to
// MoveAside then MoveIn and still succeed, EIO on Exchange to fail, EACCES on MoveAside to fail,
// and EIO on MoveIn to fail with the old folder moved back.
TEST(UpdateInstallerTest, TheSwapIsOneStepOrTwoWithAWayBack)
{
    struct Case
    {
        const char *what;
        std::function<int(SwapStep)> fail;
        bool swapped;
    };
    const Case cases[] = {
        {"the exchange", {}, true},
        {"two renames where the file system cannot exchange",
         [](SwapStep s) { return s == SwapStep::Exchange ? EINVAL : 0; }, true},
        {"a failed exchange", [](SwapStep s) { return s == SwapStep::Exchange ? EIO : 0; }, false},
        {"a failed move aside", [](SwapStep s) { return s == SwapStep::Exchange ? ENOSYS : s == SwapStep::MoveAside ? EACCES : 0; },
         false},
        {"a failed move in, moved back",
         [](SwapStep s) { return s == SwapStep::Exchange ? EINVAL : s == SwapStep::MoveIn ? EIO : 0; }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = testenv::makeDir(QStringLiteral("swap"));
        const QString installed = root + QStringLiteral("/Trevalon");
        // The staged copy sits in ".staging", and on success the replaced folder is expected there
        // too.
        const QString staged = root + QStringLiteral("/.staging/Trevalon");
        testenv::writeFile(installed + QStringLiteral("/Resources/version.txt"), "1.0");
        testenv::writeFile(staged + QStringLiteral("/Resources/version.txt"), "2.0");
        // Cleared straight after the call so the next case and later tests run without forced
        // failures.
        UpdateInstaller::Hooks().failStep = c.fail;
        QString error;
        const std::optional<QString> old = UpdateInstaller::SwapFolders(staged, installed, &error);
        UpdateInstaller::Hooks().failStep = {};
        // The optional holds where the replaced folder went; error is only read when nothing was
        // swapped.
        ASSERT_EQ(old.has_value(), c.swapped) << qPrintable(error);
        if (c.swapped) {
            EXPECT_EQ(versionIn(installed), "2.0");
            EXPECT_EQ(versionIn(*old), "1.0");
            EXPECT_TRUE(old->startsWith(root + QStringLiteral("/.staging/")));
        } else {
            // A failed swap must leave both folders as they were: "1.0" installed and "2.0"
            // staged.
            EXPECT_FALSE(error.isEmpty());
            EXPECT_EQ(versionIn(installed), "1.0");
            EXPECT_EQ(versionIn(staged), "2.0");
        }
        // Removed so files of one case cannot satisfy the checks of the next.
        QDir(root).removeRecursively();
    }

    // Nothing to swap in: nothing changes.
    const QString root = testenv::makeDir(QStringLiteral("swap-missing"));
    testenv::writeFile(root + QStringLiteral("/Trevalon/Resources/version.txt"), "1.0");
    // The source does not exist; the error argument is left out here.
    EXPECT_FALSE(UpdateInstaller::SwapFolders(root + QStringLiteral("/gone"), root + QStringLiteral("/Trevalon")));
    EXPECT_EQ(versionIn(root + QStringLiteral("/Trevalon")), "1.0");
}

// Per the table, "/usr" and folders below it count as system managed except "/usr/local"; "/usrx"
// only shares the text prefix and does not count.
TEST(UpdateInstallerTest, OnlyAnInstallationOfTheUserIsReplaceable)
{
    struct Managed
    {
        const char *path;
        bool system;
    };
    const Managed paths[] = {
        {"/usr/lib/trevalon", true},  {"/usr/bin", true},           {"/usr/local/trevalon", false},
        {"/opt/Trevalon", false},     {"/snap/trevalon/12", true},  {"/usr", true},
        {"/usrx/Trevalon", false},    {"/home/ann/Apps/Trevalon", false}, {"/nix/store/abc-trevalon", true},
    };
    for (const Managed &m : paths)
        EXPECT_EQ(UpdateInstaller::IsSystemManaged(QString::fromLatin1(m.path)), m.system) << m.path;

    const StandIn standIn;
    // An empty string means no reason against replacing; a missing program or a "/usr/bin" folder
    // each must give one.
    EXPECT_EQ(UpdateInstaller::WhyNotReplaceable(), QString());
    EXPECT_TRUE(UpdateInstaller::TrashUsable());
    UpdateInstaller::Hooks().programName = QStringLiteral("missing");
    EXPECT_NE(UpdateInstaller::WhyNotReplaceable(), QString());
    UpdateInstaller::Hooks().programName = QStringLiteral("trevalon");
    App::instance().SetExecutableFolder(QStringLiteral("/usr/bin"));
    EXPECT_NE(UpdateInstaller::WhyNotReplaceable(), QString());
    // A link in the place of the folder is not replaced either.
    const QString link = standIn.apps + QStringLiteral("/Linked");
    // The link points at the real installation, so the refusal comes from the link itself, not its
    // target.
    ASSERT_TRUE(QFile::link(standIn.folder, link));
    App::instance().SetExecutableFolder(link);
    EXPECT_NE(UpdateInstaller::WhyNotReplaceable(), QString());
}

TEST(UpdateInstallerTest, DownloadsGoToAPrivateFolderOfThisUser)
{
    // The folder must lie under the test home's ".cache" with mode 0700.
    const std::optional<FolderItem> folder = UpdateInstaller::DownloadFolder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->path().startsWith(testenv::home() + QStringLiteral("/.cache/")));
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(folder->path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of this user that others could read is closed again.
    ::chmod(QFile::encodeName(folder->path()).constData(), 0755);
    // Calling again after a chmod to 0755 must bring the mode back to 0700.
    ASSERT_TRUE(UpdateInstaller::DownloadFolder());
    ASSERT_EQ(::lstat(QFile::encodeName(folder->path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // What is not this user's own folder is never used.
    const QString elsewhere = testenv::makeDir(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir(folder->path()).removeRecursively());
    // A link to another folder in its place is refused with a reason, and so is a plain file.
    ASSERT_TRUE(QFile::link(elsewhere, folder->path()));
    QString why;
    EXPECT_FALSE(UpdateInstaller::DownloadFolder(&why));
    EXPECT_FALSE(why.isEmpty());
    QFile::remove(folder->path());
    testenv::writeFile(folder->path(), "a file in the way");
    EXPECT_FALSE(UpdateInstaller::DownloadFolder());
    QFile::remove(folder->path());
    // Only root can hand the folder to uid 65534, making a folder that belongs to another user.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(QFile::encodeName(folder->path()).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(folder->path()).constData(), 65534, 65534), 0);
        EXPECT_FALSE(UpdateInstaller::DownloadFolder());
    }
}

TEST(UpdateInstallerTest, OnlyAStagedCopyWithTheProgramIsMadeReady)
{
    const StandIn standIn;
    std::optional<FolderItem> told;
    // told stays empty through every refusal and is set only by the successful Prepare.
    UpdateInstaller::Ready() = [&](const FolderItem &program) { told = program; };

    // Not in a staging folder, or without the program (or with a link in its
    // place): refused.
    const QString loose = testenv::makeDir(QStringLiteral("loose")) + QStringLiteral("/Trevalon");
    testenv::writeFile(loose + QStringLiteral("/trevalon"), "#!/bin/sh\n");
    QString why;
    EXPECT_FALSE(UpdateInstaller::Prepare(FolderItem(loose), &why));
    EXPECT_FALSE(why.isEmpty());
    const FolderItem noProgram = stage(standIn, "2.0");
    QFile::remove(noProgram.child(QStringLiteral("trevalon")).path());
    EXPECT_FALSE(UpdateInstaller::Prepare(noProgram));
    // A link to the installed program in the staged program's place is refused like a missing one.
    ASSERT_TRUE(QFile::link(standIn.program(), noProgram.child(QStringLiteral("trevalon")).path()));
    EXPECT_FALSE(UpdateInstaller::Prepare(noProgram));
    EXPECT_FALSE(UpdateInstaller::HasPendingUpdate());
    EXPECT_FALSE(told);
    // Given the staging folder, the parent of the staged "Trevalon", it is removed; a folder
    // outside staging is left.
    UpdateInstaller::DiscardStagingFolder(noProgram.parent());
    EXPECT_FALSE(noProgram.parent().exists());
    // Discarding leaves anything that is not a staging folder alone.
    UpdateInstaller::DiscardStagingFolder(FolderItem(loose).parent());
    EXPECT_TRUE(QFileInfo::exists(loose));

    const FolderItem staged = stage(standIn, "2.0");
    const std::optional<FolderItem> program = UpdateInstaller::Prepare(staged);
    ASSERT_TRUE(program);
    // Prepare gives the path the program will have once installed, not its staged path.
    EXPECT_EQ(program->path(), standIn.program());
    EXPECT_EQ(told, program);
    EXPECT_TRUE(UpdateInstaller::HasPendingUpdate());
    EXPECT_EQ(standIn.installedVersion(), "1.0");  // nothing changes before the quit

    // Only the program that was made ready is installed and started.
    EXPECT_FALSE(UpdateInstaller::FinishAtQuit(FolderItem(standIn.apps + QStringLiteral("/Other/trevalon"))));
    EXPECT_EQ(standIn.installedVersion(), "1.0");
    // After this the new folder is installed, "1.0" sits in the Trash, no staging folder is left,
    // and the started script writes "2.0\n" (echo adds the newline).
    EXPECT_TRUE(UpdateInstaller::FinishAtQuit(*program));
    EXPECT_EQ(standIn.installedVersion(), "2.0");
    EXPECT_EQ(standIn.trashedVersions(), QList<QByteArray>({"1.0"}));
    EXPECT_EQ(standIn.stagingFolders(), QStringList());
    // Polled, since the script runs in its own process and may write later.
    EXPECT_TRUE(testenv::waitFor([&] { return testenv::readFile(standIn.marker) == "2.0\n"; }));
    EXPECT_FALSE(UpdateInstaller::HasPendingUpdate());
    UpdateInstaller::Ready() = {};
}

TEST(UpdateInstallerTest, AnOldCopyTheTrashCannotTakeStaysInItsStagingFolder)
{
    const StandIn standIn;
    const FolderItem staged = stage(standIn, "2.0");
    const std::optional<FolderItem> program = UpdateInstaller::Prepare(staged);
    ASSERT_TRUE(program);
    // The Trash broke after the check: a file stands where it must go.
    const QString trash = testenv::home() + QStringLiteral("/.local/share/Trash");
    // The Trash is replaced by a file after Prepare, so the move to the Trash fails during the
    // finish.
    QDir(trash).removeRecursively();
    testenv::writeFile(trash, "not a folder");
    // An empty working folder reveals whether the old copy lands under a relative path.
    const QString cwd = testenv::makeDir(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir::setCurrent(cwd));

    EXPECT_TRUE(UpdateInstaller::FinishAtQuit(*program));
    EXPECT_EQ(standIn.installedVersion(), "2.0");
    // The old copy is kept beside the installation, not under the working
    // folder.
    EXPECT_TRUE(QDir(cwd).isEmpty());
    // Exactly one staging folder must stay, holding one folder with the old "1.0".
    const QStringList staging = standIn.stagingFolders();
    ASSERT_EQ(staging.size(), 1);
    const QStringList kept = QDir(standIn.apps + u'/' + staging.first()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(versionIn(standIn.apps + u'/' + staging.first() + u'/' + kept.first()), "1.0");
    EXPECT_TRUE(testenv::waitFor([&] { return testenv::readFile(standIn.marker) == "2.0\n"; }));
}
