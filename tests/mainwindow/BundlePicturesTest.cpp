// The picture accessors: one held picture per file, loaded on first use,
// nothing (and no message) for a missing file until it appears.
#include "support/TestEnv.h"

#include "core/App.h"
#include "mainwindow/BundlePictures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

// Each case pairs an accessor with the pixel size its picture must have. Calling the accessor a
// second time and comparing raw pointers checks that the first load is kept and returned, not
// loaded again.
TEST(BundlePictures, EveryAccessorFindsItsShippedPictureAtItsSize)
{
    using namespace BundlePictures;
    struct Case { const char *name; Picture (*accessor)(); QSize size; };
    const Case cases[] = {
        {"finderfolder32", finderfolder32, {32, 32}}, {"html32", html32, {32, 32}},
        {"image32", image32, {32, 32}},               {"finderfolder2x", finderfolder2x, {64, 64}},
        {"html2x", html2x, {64, 64}},                 {"image2x", image2x, {64, 64}},
        {"PreviewNormal2x", PreviewNormal2x, {28, 28}}, {"PreviewNormalOver2x", PreviewNormalOver2x, {28, 28}},
        {"PreviewOverx", PreviewOverx, {28, 28}},     {"PreviewSelectedOver2x", PreviewSelectedOver2x, {28, 28}},
        {"PreviewDown2x", PreviewDown2x, {28, 28}},   {"PicAdd2X", PicAdd2X, {46, 44}},
        {"PicAdddisabled2X", PicAdddisabled2X, {46, 44}}, {"PicAdddown2X", PicAdddown2X, {46, 44}},
        {"PicRemove2x", PicRemove2x, {44, 44}},       {"PicRemoveDisabled2x", PicRemoveDisabled2x, {44, 44}},
        {"PicRemovedown2X", PicRemovedown2X, {44, 44}}, {"PicAdd", PicAdd, {23, 22}},
        {"PicAddDisabled", PicAddDisabled, {23, 22}}, {"PicAddPressed", PicAddPressed, {23, 22}},
        {"PicRemove", PicRemove, {22, 22}},           {"PicRemoveDisabled", PicRemoveDisabled, {22, 22}},
        {"PicRemovePressed", PicRemovePressed, {22, 22}},
    };
    for (const Case &c : cases) {
        const Picture picture = c.accessor();
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->size(), c.size) << c.name;
        EXPECT_EQ(c.accessor().get(), picture.get()) << c.name << ": the same picture every time";
    }
    // These accessors are only required to return a picture. Of them, only ActionBarPic2x also
    // gets a lower bound on its height, checked below.
    for (Picture (*accessor)() : {AppIcon, AppIconMask, ActionBarPic, ActionBarPic2x, actionbardown, PicPrefs2x,
                                  PicPrefsPressed2x, idisk2x, harddrive2x})
        EXPECT_TRUE(accessor());
    EXPECT_GE(ActionBarPic2x()->height(), 44);
}

TEST(BundlePictures, AMissingFileGivesNothingUntilItAppearsThenStaysHeld)
{
    // A fresh executable folder whose Resources subfolder is empty, so html32 finds no html32.png
    // to load.
    const QString folder = testenv::makeDir("bin");
    QDir().mkpath(folder + "/Resources");
    App::instance().SetExecutableFolder(folder);
    EXPECT_FALSE(BundlePictures::html32());
    // A second miss behaves like the first, and the later success shows that a miss is not kept as
    // a result.
    EXPECT_FALSE(BundlePictures::html32());

    // A flat red 32×32 image saved under the name html32 looks for, so the test can tell this
    // picture from any other html32 picture by its colour.
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(folder + "/Resources/html32.png"));
    const auto first = BundlePictures::html32();
    ASSERT_TRUE(first);
    EXPECT_EQ(QColor(first->pixel(3, 3)), QColor(Qt::red));

    // The file is removed after the first load; getting the same pointer back shows the picture
    // stays held in memory and is not read from disk again.
    QFile::remove(folder + "/Resources/html32.png");
    EXPECT_EQ(BundlePictures::html32().get(), first.get());
    // Clearing the executable folder again keeps later tests in this process from resolving
    // pictures against the temporary one.
    App::instance().SetExecutableFolder(QString());
}
