/*
 * Tests Resources lookups and App's compressor setup against a private application folder. The
 * fixture makes a folder whose Resources subfolder holds a valid PNG and TIFF, a grayscale mask
 * and two files that are not images, then points App at that folder. Messages are captured with
 * RecordedMessages, which swaps the platform message handler while it lives, so tests can count
 * how often a missing file is reported. The AppTest cases use no fixture and check the real folder
 * laid out by the build, with its two tools and the shipped pictures.
 */
#include "core/App.h"
#include "core/FileCommands.h"
#include "core/Resources.h"

#include "RecordedMessages.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>

namespace {

using MessageRecorder = testmessages::RecordedMessages;

// An application folder of its own, with a Resources folder holding a few
// pictures; the real one is put back afterwards.
class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_app = testenv::makeDir(QStringLiteral("app"));
        m_resources = m_app + QStringLiteral("/Resources");
        QDir().mkpath(m_resources);
        // qRgba(255, 0, 0, 128) gives every pixel alpha 128. The reads below compare it with a
        // tolerance of 1.
        QImage picture(4, 3, QImage::Format_ARGB32);
        picture.fill(qRgba(255, 0, 0, 128));
        ASSERT_TRUE(picture.save(m_resources + QStringLiteral("/close.png"), "PNG"));
        ASSERT_TRUE(picture.save(m_resources + QStringLiteral("/closebutton.tiff"), "TIFF"));
        // The mask is all black except its top-left pixel, which is white, so GetPicture with it
        // must hide (0,0) and show (1,1).
        QImage mask(4, 3, QImage::Format_Grayscale8);
        mask.fill(0);
        mask.setPixel(0, 0, qRgb(255, 255, 255));
        ASSERT_TRUE(mask.save(m_resources + QStringLiteral("/mask.png"), "PNG"));
        // These names exist, so lookups find them, but their bytes are no image. They exercise the
        // present-but-unreadable path, which must not report a missing file.
        testenv::writeFile(m_resources + QStringLiteral("/broken.png"), "not a picture");
        testenv::writeFile(m_resources + QStringLiteral("/broken.tiff"), "not a picture");
        // From here on, lookups resolve Resources relative to m_app.
        App::instance().SetExecutableFolder(m_app);
    }
    // An empty string removes the override, so later tests, such as AppTest, see the real
    // executable folder again.
    void TearDown() override { App::instance().SetExecutableFolder(QString()); }

    QString m_app;
    QString m_resources;
};

// Checks the fallback picture: size by size pixels, 32 bits deep, with a fully transparent
// top-left pixel.
void expectBlank(const QImage &picture, int size)
{
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(size, size));
    EXPECT_EQ(picture.depth(), 32);
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
}

}  // namespace

TEST_F(ResourcesTest, TheFolderLiesBesideTheExecutable)
{
    EXPECT_EQ(Resources::GetResourceFolder().path(), m_resources);
    // The path is derived from the executable folder, not read from disk, so it stays the same
    // after the folder is deleted.
    QDir(m_resources).removeRecursively();
    EXPECT_EQ(Resources::GetResourceFolder().path(), m_resources);
}

// A present file gives no message. A missing one still yields an item at the expected path and one
// message. Repeating Gone-1 through GetFile or GetPicture adds nothing. Gone-2 with false as the
// second argument adds nothing, and Gone-3 with true adds the second message.
TEST_F(ResourcesTest, AMissingFileIsReportedOncePerName)
{
    MessageRecorder recorder;
    const FolderItem present = Resources::GetFile(QStringLiteral("close.png"), true);
    EXPECT_TRUE(FileCommands::FileIsOK(present));
    EXPECT_TRUE(recorder.messages.isEmpty());

    const FolderItem missing = Resources::GetFile(QStringLiteral("Gone-1.tiff"), true);
    EXPECT_EQ(missing.path(), m_resources + QStringLiteral("/Gone-1.tiff"));
    EXPECT_FALSE(FileCommands::FileIsOK(missing));
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages.at(0).headline,
              QStringLiteral("Trevalon could not locate some important resource files."));
    EXPECT_TRUE(recorder.messages.at(0).explanation.startsWith(QStringLiteral("The file 'Gone-1.tiff' could not be found")));

    Resources::GetFile(QStringLiteral("Gone-1.tiff"), true);
    Resources::GetPicture(QStringLiteral("Gone-1.tiff"));
    EXPECT_EQ(recorder.messages.size(), 1);

    Resources::GetFile(QStringLiteral("Gone-2.tiff"), false);
    EXPECT_EQ(recorder.messages.size(), 1);
    Resources::GetFile(QStringLiteral("Gone-3.tiff"), true);
    EXPECT_EQ(recorder.messages.size(), 2);
}

TEST_F(ResourcesTest, PicturesFallBackToBlankOnes)
{
    MessageRecorder recorder;
    // Each missing name gives a 32 by 32 blank picture and one message, three in all.
    expectBlank(Resources::GetPNGPicture(QStringLiteral("missing-a.png")), 32);
    expectBlank(Resources::GetTiffPicture(QStringLiteral("missing-b.tiff")), 32);
    expectBlank(Resources::GetPicture(QStringLiteral("missing-c.tiff")), 32);
    const int missingMessages = recorder.messages.size();
    EXPECT_EQ(missingMessages, 3);

    // Present but unreadable: no message.
    expectBlank(Resources::GetPNGPicture(QStringLiteral("broken.png")), 10);
    EXPECT_TRUE(Resources::GetTiffPicture(QStringLiteral("broken.tiff")).isNull());
    EXPECT_TRUE(Resources::GetPicture(QStringLiteral("broken.png")).isNull());
    EXPECT_EQ(recorder.messages.size(), missingMessages);
}

TEST_F(ResourcesTest, PicturesAreReadWithTheirAlpha)
{
    const QImage png = Resources::GetPNGPicture(QStringLiteral("close.png"));
    ASSERT_EQ(png.size(), QSize(4, 3));
    EXPECT_NEAR(qAlpha(png.pixel(1, 1)), 128, 1);
    const QImage tiff = Resources::GetTiffPicture(QStringLiteral("closebutton.tiff"));
    ASSERT_EQ(tiff.size(), QSize(4, 3));
    EXPECT_NEAR(qAlpha(tiff.pixel(1, 1)), 128, 1);

    // The mask's white pixel becomes fully transparent and its black one fully opaque, replacing
    // the picture's own alpha of 128.
    const QImage masked = Resources::GetPicture(QStringLiteral("close.png"), QStringLiteral("mask.png"));
    ASSERT_EQ(masked.size(), QSize(4, 3));
    EXPECT_EQ(qAlpha(masked.pixel(0, 0)), 0);    // white in the mask: hidden
    EXPECT_EQ(qAlpha(masked.pixel(1, 1)), 255);  // black: shown
}

// With true, a missing yc gives one message and empty command fields. Called with false after yc
// exists, it still leaves JavaInstalled false. With true it finds yc and builds the program "java"
// with the arguments -jar, the yc path, --type, js and the placeholder ^0.
TEST_F(ResourcesTest, TheCompressorCommandIsAProgramWithArguments)
{
    MessageRecorder recorder;
    App &app = App::instance();
    app.SetUpJavaScriptCompressor(true);
    EXPECT_FALSE(app.JavaInstalled);  // no "yc" in this Resources folder
    EXPECT_TRUE(app.javaScriptShellCommand.isEmpty());
    EXPECT_TRUE(app.javaScriptCompressorArguments.isEmpty());
    EXPECT_EQ(recorder.messages.size(), 1);

    const QString yc = testenv::writeFile(m_resources + QStringLiteral("/yc"), "jar");
    app.SetUpJavaScriptCompressor(false);
    EXPECT_FALSE(app.JavaInstalled);
    app.SetUpJavaScriptCompressor(true);
    EXPECT_TRUE(app.JavaInstalled);
    EXPECT_EQ(app.javaProgram, QStringLiteral("java"));
    EXPECT_EQ(app.javaScriptCompressorArguments,
              (QStringList{QStringLiteral("-jar"), yc, QStringLiteral("--type"), QStringLiteral("js"),
                           QStringLiteral("^0")}));
    EXPECT_TRUE(app.javaScriptShellCommand.startsWith(QStringLiteral("java -jar ")));
    EXPECT_TRUE(app.javaScriptShellCommand.endsWith(QStringLiteral(" --type js ^0")));

    // The script path has blanks and shell characters. It comes back whole as the fifth element,
    // in the placeholder's place, and the jar path stays second, so nothing in it is split.
    const QString script = QStringLiteral("/tmp/a b; rm -rf ~ ^0 $(x).js");
    const QStringList args = app.JavaScriptCompressorArgumentsFor(script);
    ASSERT_EQ(args.size(), 5);
    EXPECT_EQ(args.at(4), script);
    EXPECT_EQ(args.at(1), yc);
}

TEST(AppTest, IdentifiesItselfAndFindsTheBuiltResources)
{
    App &app = App::instance();
    EXPECT_EQ(app.ApplicationIdentifier(), QStringLiteral("com.osmundsoft.trevalon"));
    // Relies on the fixture's TearDown having removed any override, so the folder is the real
    // application folder.
    EXPECT_EQ(app.ExecutableFolder().path(), QCoreApplication::applicationDirPath());
    // The build lays out the Resources folder beside every executable, with
    // links to the two external tools.
    EXPECT_TRUE(FileCommands::FileIsOK(Resources::GetFile(QStringLiteral("optipng"), false)));
    EXPECT_TRUE(FileCommands::FileIsOK(Resources::GetFile(QStringLiteral("yc"), false)));
    EXPECT_TRUE(FileCommands::getAppFile() == app.ExecutableFolder());
}

// Each shipped picture must have its stated size, must not be the fully transparent fallback at
// its centre, and must add no missing-file message.
TEST(AppTest, TheProgramsPicturesAreShipped)
{
    MessageRecorder recorder;
    const struct {
        const char *name;
        QImage (*load)(const QString &);
        QSize size;
    } cases[] = {
        {"ActionBar.tiff", [](const QString &n) { return Resources::GetPicture(n); }, {32, 23}},
        {"Action.tiff", [](const QString &n) { return Resources::GetPicture(n); }, {32, 23}},
        {"ActionPressed.tiff", [](const QString &n) { return Resources::GetPicture(n); }, {32, 23}},
        {"PreviewReveal.tif", Resources::GetTiffPicture, {14, 14}},
        {"PreviewReveal_Selected.tif", Resources::GetTiffPicture, {14, 14}},
        {"PreviewRevealPressed.tif", Resources::GetTiffPicture, {14, 14}},
        {"PreviewRevealRollover.tif", Resources::GetTiffPicture, {14, 14}},
        {"PreviewRevealPressed_Selected.tif", Resources::GetTiffPicture, {14, 14}},
        {"PreviewRevealRollover_Selected.tif", Resources::GetTiffPicture, {14, 14}},
        {"closebutton.tiff", Resources::GetTiffPicture, {16, 16}},
        {"close.png", Resources::GetPNGPicture, {16, 16}},
        {"upload32.png", Resources::GetPNGPicture, {32, 32}},
        {"reveal.png", Resources::GetPNGPicture, {32, 32}},
    };
    for (const auto &c : cases) {
        const QImage picture = c.load(QString::fromLatin1(c.name));
        EXPECT_EQ(picture.size(), c.size) << c.name;
        // drawn, not the transparent stand-in
        EXPECT_GT(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 0) << c.name;
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}
