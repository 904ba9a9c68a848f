/*
 * Tests the file helpers for sizes, names, paths, invisible items, packages, error texts, folder
 * creation, the trash, moves and the private temporary folder. Each test works in folders made by
 * testenv, builds FolderItem values for real files and checks the helpers' answers.
 * RecordedMessages catches any message shown to the user. The trash tests use the Trash folder
 * under XDG_DATA_HOME and check its files and info subfolders directly. The temporary-folder
 * fixture points TMPDIR at a test folder for each test and restores it afterwards.
 */
#include "core/FileCommands.h"
#include "platform/FileSystemErrors.h"

#include "RecordedMessages.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace FileCommands;

namespace {

using MessageRecorder = testmessages::RecordedMessages;

// mkpath also makes any missing parents and succeeds if the folder already exists.
FolderItem makeFolder(const QString &path)
{
    QDir().mkpath(path);
    return FolderItem(path);
}

// The bytes default to "x", which tests read back to show that a file was left untouched.
FolderItem makeFile(const QString &path, const QByteArray &bytes = "x")
{
    return FolderItem(testenv::writeFile(path, bytes));
}

}  // namespace

// Sizes step by 1024. Below 1024 they are bytes, kilobytes show a whole number, and megabytes and
// gigabytes show up to two decimals, cut rather than rounded, with trailing zeros dropped. For
// example, 3500000000 / 1073741824 is 3.2596 and shows as 3.25. 1536 bytes is 1.5 K but shows as 1
// K. A negative size stays in bytes.
TEST(FileCommandsTest, FormatFileSizeCutsToTheUnit)
{
    const struct {
        double bytes;
        const char *text;
    } cases[] = {
        {0, "0 b"},
        {1023, "1023 b"},
        {1024, "1 K"},
        {1536, "1 K"},
        {1048575, "1023 K"},
        {1048576, "1 MB"},
        {1.5 * 1048576, "1.5 MB"},
        {1610612, "1.53 MB"},  // 1.536 MB rounded down to a whole byte: cut, not 1.54
        {5000000, "4.76 MB"},
        {2147483648.0, "2 GB"},
        {3500000000.0, "3.25 GB"},
        {-4096, "-4096 b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatFileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

// Trunc cuts toward zero, so -1.75 gives -1 and 1.999 at one decimal gives 1.9. It drops trailing
// zeros, so 2 at two decimals gives 2.
TEST(FileCommandsTest, TruncCutsWithoutRoundingOrPadding)
{
    const struct {
        double number;
        int decimals;
        const char *text;
    } cases[] = {
        {3.14159, 2, "3.14"}, {1.5, 2, "1.5"}, {2, 2, "2"}, {2.5, 0, "2"}, {-1.75, 0, "-1"}, {1.999, 1, "1.9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Trunc(c.number, c.decimals), QString::fromLatin1(c.text)) << c.number << " " << c.decimals;
}

// The extension is the text after the last dot. A leading dot still leaves the rest of the name as
// the extension, a trailing dot gives an empty one, and case is kept.
TEST(FileCommandsTest, ExtensionOfANameIsItsLastField)
{
    const struct {
        const char *name;
        const char *ext;
    } cases[] = {
        {"archive.tar.gz", "gz"}, {".hidden", "hidden"}, {".htaccess", "htaccess"}, {"README", ""},
        {"name.", ""},            {"Photo.JPG", "JPG"},  {"a.verylongextension", "verylongextension"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtractExtension(QString::fromLatin1(c.name)), QString::fromLatin1(c.ext)) << c.name;
}

TEST(FileCommandsTest, ExtensionOfAnItemKeepsAtMostNineCharacters)
{
    const QString dir = testenv::makeDir(QStringLiteral("ext"));
    const FolderItem nine = makeFile(dir + QStringLiteral("/a.123456789"));
    const FolderItem ten = makeFile(dir + QStringLiteral("/a.1234567890"));
    const FolderItem upper = makeFile(dir + QStringLiteral("/Index.HTML"));
    // An item's extension keeps at most nine characters. "123456789" is kept, while ten characters
    // give empty text, as do an item that does not exist and no item at all.
    EXPECT_EQ(Extension(nine), QStringLiteral("123456789"));
    EXPECT_EQ(ExtractExtension(std::optional<FolderItem>(ten)), QString());
    EXPECT_EQ(Extension(upper), QStringLiteral("HTML"));
    EXPECT_EQ(Extension(FolderItem(dir + QStringLiteral("/missing.html"))), QString());
    EXPECT_EQ(Extension(std::nullopt), QString());
}

TEST(FileCommandsTest, FileIsOKNeedsAnExistingItem)
{
    const QString dir = testenv::makeDir(QStringLiteral("ok"));
    const FolderItem file = makeFile(dir + QStringLiteral("/f.txt"));
    // A link to a path that does not exist, so the check shows that FileIsOK looks through links.
    QFile::link(dir + QStringLiteral("/nowhere"), dir + QStringLiteral("/dangling"));
    EXPECT_TRUE(FileIsOK(file));
    EXPECT_TRUE(FileIsOK(FolderItem(dir)));
    EXPECT_FALSE(FileIsOK(FolderItem(dir + QStringLiteral("/missing"))));
    EXPECT_FALSE(FileIsOK(FolderItem(dir + QStringLiteral("/dangling"))));
    // A default FolderItem is not OK, just as no item at all.
    EXPECT_FALSE(FileIsOK(FolderItem()));
    EXPECT_FALSE(FileIsOK(std::nullopt));
}

TEST(FileCommandsTest, PathTextsAreAbsoluteAndKeepEveryCharacterOfTheNames)
{
    const QString dir = testenv::makeDir(QStringLiteral("a:b?c#d"));
    const FolderItem file = makeFile(dir + QStringLiteral("/x:y?.html"));
    // A folder's path text ends in a slash and a file's does not. Characters such as ":", "?" and
    // "#" stay as they are, and the root stays a single slash.
    EXPECT_EQ(GetLongAbsolutePath(FolderItem(dir)), dir + QLatin1Char('/'));
    EXPECT_EQ(GetDisplayPath(FolderItem(dir)), dir + QLatin1Char('/'));
    EXPECT_EQ(GetLongAbsolutePathWithSlash(file), dir + QStringLiteral("/x:y?.html"));
    EXPECT_EQ(GetDisplayPath(FolderItem(QStringLiteral("/"))), QStringLiteral("/"));
    // A default FolderItem has no path, and asking for its display path throws.
    EXPECT_THROW(GetDisplayPath(FolderItem()), std::exception);
}

TEST(FileCommandsTest, InvisibleItemsAreDotNamesAndWholeLinesOfTheHiddenList)
{
    const QString dir = testenv::makeDir(QStringLiteral("inv"));
    const FolderItem work = makeFile(dir + QStringLiteral("/work"));
    const FolderItem network = makeFile(dir + QStringLiteral("/Network"));
    const FolderItem dot = makeFile(dir + QStringLiteral("/.git"));
    const FolderItem blank = makeFile(dir + QStringLiteral("/ "));
    const struct {
        FolderItem item;
        const char *hidden;
        bool invisible;
    } cases[] = {
        {work, "Network", false},  // a part of a listed name does not hide an item
        {network, "Network", true},
        {network, "a\nNetwork\r\nb", true},
        {network, "network", false},  // names are case-sensitive here
        {work, " ", false},
        {blank, " ", true},
        {dot, "", true},
        {dot, "anything", true},
        {work, "", false},
    };
    // A name starting with a dot is invisible whatever the list says. Any other name must equal a
    // whole line of the list, ended by "\n" or "\r\n", compared case-sensitively.
    for (const auto &c : cases)
        EXPECT_EQ(IsInvisibleFile(c.item, QString::fromLatin1(c.hidden)), c.invisible)
            << qPrintable(c.item.name()) << " in \"" << c.hidden << "\"";
    EXPECT_FALSE(IsInvisibleFile(std::nullopt, QStringLiteral("x")));
}

TEST(FileCommandsTest, HiddenNamesFileIsReadUpToItsLimit)
{
    const QString dir = testenv::makeDir(QStringLiteral("hid"));
    // With no .hidden file the list is a single space. A file named by one space is therefore
    // invisible in such a folder, as the blank case above shows.
    EXPECT_EQ(GetInvisibleFileNames(FolderItem(dir)), QStringLiteral(" "));
    testenv::writeFile(dir + QStringLiteral("/.hidden"), "secret\nnotes\n");
    EXPECT_EQ(GetInvisibleFileNames(FolderItem(dir)), QStringLiteral("secret\nnotes\n"));
    testenv::writeFile(dir + QStringLiteral("/.hidden"), QByteArray(12000, 'a'));
    // The file is 12000 bytes, and only 9999 characters are read.
    EXPECT_EQ(GetInvisibleFileNames(FolderItem(dir)).size(), 9999);
}

TEST(FileCommandsTest, PackagesAreItemsWithAPackageExtension)
{
    const QString dir = testenv::makeDir(QStringLiteral("pkg"));
    const struct {
        const char *name;
        bool folder;
        bool package;
    } cases[] = {
        {"Tool.app", true, true},    {"Tool.APP", true, true},      {"Installer.pkg", false, true},
        {"Doc.rtfd", true, true},    {"site.old", true, false},     {"x.pp", true, false},
        {"example.com", true, false},  // a site folder named after its domain is no package
        {"lib.rtf", true, false},    {"plain", true, false},        {"notes.mpk", false, false},
    };
    // IsPackage goes by extension, case-insensitively, for files as well as folders. app, pkg and
    // rtfd count; old, pp, com, rtf and mpk do not. IsRealDirectory means a folder that is not a
    // package.
    for (const auto &c : cases) {
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(c.name);
        const FolderItem item = c.folder ? makeFolder(path) : makeFile(path);
        EXPECT_EQ(IsPackage(item), c.package) << c.name;
        EXPECT_EQ(IsRealDirectory(item), c.folder && !c.package) << c.name;
    }
    EXPECT_FALSE(IsPackage(std::nullopt));
    // A missing item with a package extension is not a package, so the item must exist.
    EXPECT_FALSE(IsPackage(FolderItem(dir + QStringLiteral("/Missing.app"))));
    EXPECT_FALSE(HasBundleBitSet(FolderItem(dir)));
    EXPECT_FALSE(IsRealDirectory(std::nullopt));
    // The root has no extension, so it is a real directory.
    EXPECT_TRUE(IsRealDirectory(FolderItem(QStringLiteral("/"))));
}

TEST(FileCommandsTest, ErrorCodesHaveTheirTexts)
{
    // The texts of 101, 103 and 105 serve as references for the negative codes that share them.
    const QString notFound = GetFileSystemError(101);
    const QString memory = GetFileSystemError(103);
    const QString badName = GetFileSystemError(105);
    EXPECT_FALSE(notFound.isEmpty());
    EXPECT_FALSE(memory.isEmpty());
    EXPECT_FALSE(badName.isEmpty());
    const struct {
        int code;
        QString text;
    } cases[] = {
        {-35, notFound},
        {-41, memory},
        {-37, badName},
        {-43, QString()},
        {0, QString()},
        {999, QString()},
        {-10, QStringLiteral("Make sure the folder you are copying the files to is on the same volume as the source "
                             "folder.")},
    };
    // -35, -41 and -37 give the texts of 101, 103 and 105. -43, 0 and 999 have no text, and -10
    // has its own fixed text.
    for (const auto &c : cases)
        EXPECT_EQ(GetFileSystemError(c.code), c.text) << c.code;
    QStringList distinct;
    for (int code : {100, 101, 102, 103, 104, 105}) {
        EXPECT_FALSE(GetFileSystemError(code).isEmpty()) << code;
        distinct.append(GetFileSystemError(code));
    }
    // Six texts remain after removing duplicates, so codes 100 to 105 each have a different text.
    distinct.removeDuplicates();
    EXPECT_EQ(distinct.size(), 6);
}

TEST(FileCommandsTest, ErrnoValuesMapOntoTheCodes)
{
    const struct {
        int errnoValue;
        int code;
    } cases[] = {
        {0, 0},           {ENOENT, 101}, {EACCES, 102}, {EROFS, 102},  {ENOMEM, 103},
        {EBUSY, 104},     {ENAMETOOLONG, 105}, {EXDEV, -10},  {ENOSPC, 106},
    };
    // EACCES and EROFS both map to 102. EXDEV, a move across volumes, maps to -10, the code whose
    // text asks for the same volume. 0 stays 0.
    for (const auto &c : cases)
        EXPECT_EQ(platform::fileErrorCodeFromErrno(c.errnoValue), c.code) << c.errnoValue;
    EXPECT_FALSE(GetFileSystemError(platform::fileErrorCodeFromErrno(ENOSPC)).isEmpty());
    // EPIPE maps to a code with no text, so DisplayError would show nothing for it.
    EXPECT_TRUE(GetFileSystemError(platform::fileErrorCodeFromErrno(EPIPE)).isEmpty());
}

TEST(FileCommandsTest, DisplayErrorShowsOnlyCodesWithAText)
{
    MessageRecorder recorder;
    DisplayError(0, QStringLiteral("Could not create backup folder"));
    // A code without text shows nothing, even when a headline is given.
    DisplayError(-43, QString());
    EXPECT_TRUE(recorder.messages.isEmpty());

    // With no headline, the code's text becomes the headline; with one, the code's text becomes
    // the explanation below it.
    DisplayError(102, QString());
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages.at(0).headline, GetFileSystemError(102));
    EXPECT_TRUE(recorder.messages.at(0).explanation.isEmpty());

    DisplayError(101, QStringLiteral("Could not create backup folder"));
    ASSERT_EQ(recorder.messages.size(), 2);
    EXPECT_EQ(recorder.messages.at(1).headline, QStringLiteral("Could not create backup folder"));
    EXPECT_EQ(recorder.messages.at(1).explanation, GetFileSystemError(101));
}

TEST(FileCommandsTest, EqualMeansTheSameItemWithExactNames)
{
    const QString dir = testenv::makeDir(QStringLiteral("eq"));
    const FolderItem site = makeFolder(dir + QStringLiteral("/site"));
    const FolderItem upper = makeFolder(dir + QStringLiteral("/Site"));
    makeFolder(dir + QStringLiteral("/other"));
    QFile::link(site.path(), dir + QStringLiteral("/link"));
    // Equal resolves ".." and links before comparing, and tells apart names that differ only in
    // case. A missing item equals nothing, and two absent items are not equal.
    EXPECT_TRUE(Equal(site, FolderItem(dir + QStringLiteral("/other/../site"))));
    EXPECT_TRUE(Equal(site, FolderItem(dir + QStringLiteral("/link"))));
    EXPECT_FALSE(Equal(site, upper));
    EXPECT_FALSE(Equal(site, FolderItem(dir + QStringLiteral("/missing"))));
    EXPECT_FALSE(Equal(std::nullopt, site));
    EXPECT_FALSE(Equal(std::nullopt, std::nullopt));
}

TEST(FileCommandsTest, CreateDirectoryStructureMakesTheFoldersOfAPath)
{
    const struct {
        const char *path;
        QStringList folders;
        const char *notMade;
    } cases[] = {
        {"a/b/page.html?x=1#top", {"a", "a/b"}, "a/b/page.html?x=1#top"},
        {"c//d/f.html", {"c", "c/d"}, "c/d/f.html"},
        {"e:f/g.html", {"e:f"}, "e;f"},  // names keep their ":"
        {"q?x/h#1/p.html", {"q?x", "q?x/h#1"}, "q?x/h#1/p.html"},
        {"only.html", {}, "only.html"},
    };
    // The last part of each path names a file and is not made. "?" and "#" are parts of names, not
    // a query or fragment, and a doubled slash makes no empty folder. "e;f" not existing shows
    // that ":" is not replaced.
    for (const auto &c : cases) {
        const QString root = testenv::makeDir(QStringLiteral("mkroot"));
        EXPECT_TRUE(CreateDirectoryStructure(FolderItem(root), QString::fromUtf8(c.path))) << c.path;
        for (const QString &folder : c.folders)
            EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + folder).isDir()) << c.path << " " << qPrintable(folder);
        EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + QString::fromUtf8(c.notMade))) << c.path;
    }
}

TEST(FileCommandsTest, CreateDirectoryStructureNeverLeavesTheRoot)
{
    const QString outer = testenv::makeDir(QStringLiteral("outer"));
    const QString root = outer + QStringLiteral("/root");
    QDir().mkpath(root);
    // Each path either climbs with "..", holds a "." part or is absolute. All are refused before
    // anything is made, so the root stays empty.
    for (const char *path : {"../x/f.html", "a/../../x/f.html", "./x/f.html", "a/./f.html", "/x/f.html", "a/.."}) {
        EXPECT_FALSE(CreateDirectoryStructure(FolderItem(root), QString::fromLatin1(path))) << path;
        EXPECT_FALSE(QFileInfo::exists(outer + QStringLiteral("/x"))) << path;
        EXPECT_TRUE(QDir(root).isEmpty()) << path;
    }
    // Without a root, nothing is made.
    EXPECT_FALSE(CreateDirectoryStructure(std::nullopt, QStringLiteral("a/f.html")));
}

TEST(FileCommandsTest, CreateDirectoryStructureMovesAFileOutOfTheWay)
{
    const QString root = testenv::makeDir(QStringLiteral("clash"));
    testenv::writeFile(root + QStringLiteral("/a"), "old file");
    // A file named a stands where a folder must go. It is renamed aside as a_temp_ followed by
    // digits, keeping its contents, and the folder is made in its place.
    ASSERT_TRUE(CreateDirectoryStructure(FolderItem(root), QStringLiteral("a/b/f.html")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/a/b")).isDir());
    const QStringList aside = QDir(root).entryList({QStringLiteral("a_temp_*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^a_temp_\\d+$")).match(aside.at(0)).hasMatch()) << qPrintable(aside.at(0));
    EXPECT_EQ(testenv::readFile(root + QLatin1Char('/') + aside.at(0)), QByteArray("old file"));
}

TEST(FileCommandsTest, CreateDirectoryStructureFailsWhereNoFolderCanBeMade)
{
    const QString dir = testenv::makeDir(QStringLiteral("blocked"));
    // The root itself is a file: nothing can be made below it.
    const FolderItem fileRoot = makeFile(dir + QStringLiteral("/root"));
    // Below a root that is a file nothing can be made, and the file keeps its "x".
    EXPECT_FALSE(CreateDirectoryStructure(fileRoot, QStringLiteral("a/f.html")));
    EXPECT_EQ(testenv::readFile(fileRoot.path()), QByteArray("x"));
}

TEST(FileCommandsTest, MoveToTrashUsesTheUsersTrashAndSettlesNameClashes)
{
    const QString dir = testenv::makeDir(QStringLiteral("trashme"));
    // The trash is found under XDG_DATA_HOME, so the test reads that variable to know where items
    // went.
    const QString trashFiles = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files");
    const FolderItem first = makeFile(dir + QStringLiteral("/index.html"), "first");
    ASSERT_TRUE(MoveToTrash(first));
    EXPECT_FALSE(first.exists());
    EXPECT_EQ(testenv::readFile(trashFiles + QStringLiteral("/index.html")), QByteArray("first"));

    const FolderItem second = makeFile(dir + QStringLiteral("/index.html"), "second");
    // The second item of the same name is stored under another name, and the first copy's
    // index.html is left as it was.
    ASSERT_TRUE(MoveToTrash(second));
    EXPECT_FALSE(second.exists());
    const QStringList trashed = QDir(trashFiles).entryList(QDir::Files);
    ASSERT_EQ(trashed.size(), 2) << qPrintable(trashed.join(QLatin1Char(',')));
    EXPECT_EQ(testenv::readFile(trashFiles + QStringLiteral("/index.html")), QByteArray("first"));
    for (const QString &name : trashed)
        if (name != QLatin1String("index.html"))
            EXPECT_EQ(testenv::readFile(trashFiles + QLatin1Char('/') + name), QByteArray("second"));
    // Nothing was renamed beside the original.
    EXPECT_TRUE(QDir(dir).isEmpty());

    // A missing item, or no item, cannot be trashed.
    EXPECT_FALSE(MoveToTrash(FolderItem(dir + QStringLiteral("/missing.html"))));
    EXPECT_FALSE(MoveToTrash(std::nullopt));
}

TEST(FileCommandsTest, MoveToTrashTellsWhereTheItemWentAndTakesItBack)
{
    const QString dir = testenv::makeDir(QStringLiteral("trashback"));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    const FolderItem file = makeFile(dir + QStringLiteral("/page.html"), "page");
    QString inTrash;
    // The optional out-argument receives the item's path inside Trash/files.
    ASSERT_TRUE(MoveToTrash(file, &inTrash));
    EXPECT_EQ(QFileInfo(inTrash).absolutePath(), trash + QStringLiteral("/files"));
    EXPECT_EQ(testenv::readFile(inTrash), QByteArray("page"));

    // Taking back moves the item to its old path and clears both its files and info entries from
    // the trash.
    ASSERT_TRUE(TakeBackFromTrash(inTrash, file));
    EXPECT_EQ(testenv::readFile(file.path()), QByteArray("page"));
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(trash + QStringLiteral("/info")).isEmpty());
}

TEST(FileCommandsTest, MoveToTrashTakesTheUsersTrashThroughALink)
{
    // The user's own Trash may be a link to a folder elsewhere on the disk.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    const QString real = testenv::makeDir(QStringLiteral("trash elsewhere"));
    QDir().mkpath(QFileInfo(trash).absolutePath());
    // Trash is made a link to a folder elsewhere. The item must go into the link's target, while
    // the link itself stays a link.
    ASSERT_TRUE(QFile::link(real, trash));
    const QString dir = testenv::makeDir(QStringLiteral("trashlinked"));
    const FolderItem file = makeFile(dir + QStringLiteral("/page.html"), "page");
    QString inTrash;
    QString error;
    ASSERT_TRUE(MoveToTrash(file, &inTrash, &error)) << qPrintable(error);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(testenv::readFile(real + QStringLiteral("/files/page.html")), QByteArray("page"));
    EXPECT_TRUE(testenv::readFile(real + QStringLiteral("/info/page.html.trashinfo")).startsWith("[Trash Info]\n"));
    EXPECT_TRUE(QFileInfo(trash).isSymLink());

    ASSERT_TRUE(TakeBackFromTrash(inTrash, file));
    EXPECT_EQ(testenv::readFile(file.path()), QByteArray("page"));
    EXPECT_TRUE(QDir(real + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QDir(real + QStringLiteral("/info")).isEmpty());
}

TEST(FileCommandsTest, MoveToTrashFailsAndLeavesTheItemWhenNoTrashCanBeMade)
{
    // A file stands where the Trash folder must go. The toolkit then reports
    // success after moving the item into "files" below the working folder.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    testenv::writeFile(trash, "not a folder");
    const QString cwd = testenv::makeDir(QStringLiteral("cwd"));
    // The working folder is set to an empty test folder. A relative "files" folder made there
    // would then show up in the emptiness check below.
    ASSERT_TRUE(QDir::setCurrent(cwd));

    const QString dir = testenv::makeDir(QStringLiteral("untrashable"));
    const FolderItem file = makeFile(dir + QStringLiteral("/index.html"), "kept");
    const FolderItem folder = makeFolder(dir + QStringLiteral("/old copy"));
    makeFile(folder.path() + QStringLiteral("/program"), "run me");
    for (const FolderItem &item : {file, folder}) {
        QString inTrash = QStringLiteral("unchanged");
        QString error;
        EXPECT_FALSE(MoveToTrash(item, &inTrash, &error)) << qPrintable(item.name());
        // The out-argument, which started as "unchanged", is cleared on failure, and an error text
        // is given.
        EXPECT_TRUE(inTrash.isEmpty()) << qPrintable(inTrash);
        EXPECT_FALSE(error.isEmpty()) << qPrintable(item.name());
        EXPECT_TRUE(item.exists()) << qPrintable(item.name());
        EXPECT_TRUE(QDir(cwd).isEmpty()) << qPrintable(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(','));
    }
    EXPECT_EQ(testenv::readFile(file.path()), QByteArray("kept"));
    EXPECT_EQ(testenv::readFile(folder.path() + QStringLiteral("/program")), QByteArray("run me"));
}

TEST(FileCommandsTest, MoveToTrashTakesNamesTooLongForTheIndexAndEnds)
{
    // 250 bytes: with ".trashinfo" the index entry's name would pass 255.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    const QString dir = testenv::makeDir(QStringLiteral("long names"));
    const struct
    {
        const char *what;
        QString name;
    } cases[] = {
        {"250 ASCII bytes", QString(245, QLatin1Char('a')) + QStringLiteral(".html")},
        {"255 bytes, two-byte letters", QString(125, QChar(0x00E9)) + QStringLiteral(".html")},
        {"255 bytes, no extension", QString(255, QLatin1Char('b'))},
    };
    for (const auto &c : cases) {
        // 245 + 5 = 250 bytes; 125 two-byte letters + 5 = 255 bytes; 255 plain letters.
        ASSERT_GE(QFile::encodeName(c.name).size(), 250) << c.what;
        // Twice the same name: the second one is numbered as well.
        QStringList placed;
        for (const QByteArray content : {QByteArray("first"), QByteArray("second")}) {
            const FolderItem file = makeFile(dir + QLatin1Char('/') + c.name, content);
            QString inTrash;
            QString error;
            ASSERT_TRUE(MoveToTrash(file, &inTrash, &error)) << c.what << qPrintable(error);
            EXPECT_FALSE(file.exists()) << c.what;
            EXPECT_EQ(testenv::readFile(inTrash), content) << c.what;
            const QString trashed = QFileInfo(inTrash).fileName();
            // 10 is the length of ".trashinfo", so the stored name must leave room for its info
            // entry's name within 255 bytes.
            EXPECT_LE(QFile::encodeName(trashed).size() + 10, 255) << c.what;
            // A name cut in the middle of a two-byte letter would decode to the replacement
            // character, so none may appear.
            EXPECT_FALSE(trashed.contains(QChar::ReplacementCharacter)) << c.what;  // whole characters
            if (c.name.endsWith(QStringLiteral(".html")))
                EXPECT_TRUE(trashed.endsWith(QStringLiteral(".html"))) << c.what << qPrintable(trashed);
            // Its index entry says where it was.
            const QByteArray entry = testenv::readFile(trash + QStringLiteral("/info/") + trashed + QStringLiteral(".trashinfo"));
            EXPECT_TRUE(entry.startsWith("[Trash Info]\n")) << c.what;
            // Path= holds the original path percent-encoded with "/" left as is, between line
            // ends.
            EXPECT_TRUE(entry.contains("\nPath=" + QFile::encodeName(file.path()).toPercentEncoding("/") + '\n'))
                << c.what << entry.constData();
            EXPECT_TRUE(entry.contains("\nDeletionDate=")) << c.what;
            placed << inTrash;
        }
        // Both copies of the same name are kept, under different stored names.
        EXPECT_NE(placed.at(0), placed.at(1)) << c.what;
        // And it comes back.
        const FolderItem back(dir + QLatin1Char('/') + c.name);
        // The second copy is taken back, by its stored path, to the original name.
        ASSERT_TRUE(TakeBackFromTrash(placed.at(1), back)) << c.what;
        EXPECT_EQ(testenv::readFile(back.path()), QByteArray("second")) << c.what;
        QFile::remove(back.path());
    }
}

TEST(FileCommandsTest, MoveToTrashEndsWithAMessageWhenItsIndexCannotBeWritten)
{
    // Something that is not a folder stands where the index folder must be.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    const QString cwd = testenv::makeDir(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir::setCurrent(cwd));
    const QString dir = testenv::makeDir(QStringLiteral("blocked index"));
    const struct
    {
        const char *what;
        QString blocked;  // made a plain file
    } cases[] = {
        {"the index folder is a file", trash + QStringLiteral("/info")},
        {"the files folder is a file", trash + QStringLiteral("/files")},
    };
    for (const auto &c : cases) {
        // Each case starts from no Trash at all, then puts a plain file where one of its two
        // folders must be.
        QDir(trash).removeRecursively();
        testenv::writeFile(c.blocked, "in the way");
        const FolderItem file = makeFile(dir + QStringLiteral("/index.html"), "kept");
        const FolderItem folder = makeFolder(dir + QStringLiteral("/old copy"));
        makeFile(folder.path() + QStringLiteral("/program"), "run me");
        for (const FolderItem &item : {file, folder}) {
            QString inTrash = QStringLiteral("unchanged");
            QString error;
            EXPECT_FALSE(MoveToTrash(item, &inTrash, &error)) << c.what;
            EXPECT_TRUE(inTrash.isEmpty()) << c.what;
            EXPECT_FALSE(error.isEmpty()) << c.what;
            EXPECT_TRUE(item.exists()) << c.what;
        }
        EXPECT_EQ(testenv::readFile(file.path()), QByteArray("kept")) << c.what;
        EXPECT_EQ(testenv::readFile(folder.path() + QStringLiteral("/program")), QByteArray("run me")) << c.what;
        EXPECT_EQ(testenv::readFile(c.blocked), QByteArray("in the way")) << c.what;
        // Both the file and the folder fail to move and leave nothing in the working folder. If
        // either trash folder exists it must be empty, so no info entry is left without its item.
        EXPECT_TRUE(QDir(cwd).isEmpty()) << c.what;
        // Nothing half made: no entry without its item.
        for (const QString &sub : {QStringLiteral("/files"), QStringLiteral("/info")})
            if (QFileInfo(trash + sub).isDir())
                EXPECT_TRUE(QDir(trash + sub).isEmpty()) << c.what;
    }
}

TEST(FileCommandsTest, MoveObjectNeverReplacesAnItem)
{
    const QString dir = testenv::makeDir(QStringLiteral("move"));
    const FolderItem target = makeFolder(dir + QStringLiteral("/target"));
    const FolderItem file = makeFile(dir + QStringLiteral("/a.txt"), "a");
    std::optional<FolderItem> moved;
    // The item moves into target under the new name, and moved points at its new place.
    ASSERT_TRUE(MoveObject(file, target, QStringLiteral("b.txt"), moved, 1));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->path(), target.path() + QStringLiteral("/b.txt"));
    EXPECT_EQ(testenv::readFile(moved->path()), QByteArray("a"));

    const FolderItem other = makeFile(dir + QStringLiteral("/c.txt"), "c");
    // A second move to the same name fails, resets moved, and leaves both files' contents as they
    // were.
    EXPECT_FALSE(MoveObject(other, target, QStringLiteral("b.txt"), moved, 1));
    EXPECT_FALSE(moved.has_value());
    EXPECT_EQ(testenv::readFile(target.path() + QStringLiteral("/b.txt")), QByteArray("a"));
    EXPECT_EQ(testenv::readFile(other.path()), QByteArray("c"));
}

class TemporaryFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldTmp = qgetenv("TMPDIR");
        m_tmp = testenv::makeDir(QStringLiteral("systemtmp"));
        qputenv("TMPDIR", QFile::encodeName(m_tmp));
        // The expected folder sits under TMPDIR and is named from the application name passed
        // below and the effective user id.
        m_expected = m_tmp + QStringLiteral("/Trevalon-") + QString::number(::geteuid());
    }
    // Restoring TMPDIR keeps this test's folder from being used by later tests.
    void TearDown() override { qputenv("TMPDIR", m_oldTmp); }

    QByteArray m_oldTmp;
    QString m_tmp;
    QString m_expected;
};

TEST_F(TemporaryFolderTest, IsCreatedPrivateAndReused)
{
    MessageRecorder recorder;
    const std::optional<FolderItem> folder = GetApplicationTemporaryFolder(QStringLiteral("Trevalon"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->path(), m_expected);
    struct stat st {};
    // lstat does not follow links, so a link at this path would not pass as a folder here.
    ASSERT_EQ(::lstat(QFile::encodeName(m_expected).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write and enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    testenv::writeFile(m_expected + QStringLiteral("/keep.js"), "x");
    // A second call reuses the existing folder and leaves its contents in place.
    const std::optional<FolderItem> again = GetApplicationTemporaryFolder(QStringLiteral("Trevalon"));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->path(), m_expected);
    EXPECT_TRUE(QFileInfo::exists(m_expected + QStringLiteral("/keep.js")));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(TemporaryFolderTest, RefusesWhatIsNotAPrivateFolderOfThisUser)
{
    const QString privateElsewhere = testenv::makeDir(QStringLiteral("elsewhere"));
    QFile::setPermissions(privateElsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const struct {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"open to others", [&] { QDir().mkdir(m_expected); ::chmod(QFile::encodeName(m_expected).constData(), 0777); }},
        {"a link", [&] { QFile::link(privateElsewhere, m_expected); }},
        {"a file", [&] { testenv::writeFile(m_expected, "x"); }},
    };
    // Each case puts something at the expected path that is not a private folder of this user: a
    // folder open to all, a link to a private folder, or a plain file. Each must be refused with
    // exactly one message.
    for (const auto &c : cases) {
        MessageRecorder recorder;
        c.make();
        EXPECT_FALSE(GetApplicationTemporaryFolder(QStringLiteral("Trevalon")).has_value()) << c.what;
        ASSERT_EQ(recorder.messages.size(), 1) << c.what;
        EXPECT_EQ(recorder.messages.at(0).headline, QStringLiteral("Could not create Temporary folder."));
        // remove takes away a file or link and removeRecursively a folder, so the next case starts
        // with nothing at that path.
        QFile::remove(m_expected);
        QDir(m_expected).removeRecursively();
    }
}

TEST_F(TemporaryFolderTest, RefusesAFolderOfAnotherOwner)
{
    // Only root can change a folder's owner, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    QDir().mkdir(m_expected);
    ASSERT_EQ(::chmod(QFile::encodeName(m_expected).constData(), 0700), 0);
    // The folder keeps mode 0700 and only its owner changes, so the refusal can come only from
    // ownership.
    ASSERT_EQ(::chown(QFile::encodeName(m_expected).constData(), 65534, 65534), 0);
    MessageRecorder recorder;
    EXPECT_FALSE(GetApplicationTemporaryFolder(QStringLiteral("Trevalon")).has_value());
    EXPECT_EQ(recorder.messages.size(), 1);
}
