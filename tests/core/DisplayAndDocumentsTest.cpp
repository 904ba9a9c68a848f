/*
 * Tests three small helpers. The first is a window's scaling factor: a window's own factor from 1
 * to 5 is kept, and any other falls back to the screen's. The second is the window calls named
 * after older system versions: every version check answers true, and a resize keeps the window's
 * top-left. The third is the two document types: "folders" matches only folders, while "any"
 * matches files and folders alike.
 */
#include "core/CarbonDeclares.h"
#include "core/DocumentTypes.h"
#include "core/GeneralAppMethods.h"

#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <QWindow>

TEST(GeneralAppMethodsTest, AWindowFactorOutsideItsBoundsFallsBackToTheScreens)
{
    const float screen = GeneralAppMethods::ScalingFactor();
    EXPECT_GE(screen, 1.0f);
    const struct {
        double window;
        float expected;
    } cases[] = {{1.0, 1.0f}, {2.0, 2.0f}, {5.0, 5.0f}, {0.5, screen}, {0.0, screen}, {6.0, screen}};
    for (const auto &c : cases)
        EXPECT_EQ(GeneralAppMethods::ScalingFactorWithin(c.window), c.expected) << c.window;
    EXPECT_EQ(GeneralAppMethods::ScalingFactor(nullptr), screen);
    QWindow window;
    EXPECT_EQ(GeneralAppMethods::ScalingFactor(&window), static_cast<float>(window.devicePixelRatio()));
}

TEST(CarbonDeclaresTest, ResizeKeepsThePlace)
{
    EXPECT_TRUE(CarbonDeclares::IsTiger() && CarbonDeclares::IsLeopard() && CarbonDeclares::IsLion());
    QWindow window;
    window.setGeometry(40, 50, 200, 100);
    CarbonDeclares::SmoothResize(&window, 300, 150, 99);
    EXPECT_EQ(window.geometry(), QRect(40, 50, 300, 150));
    // A null window is passed to show that the call returns without failing.
    CarbonDeclares::SmoothResize(nullptr, 1, 1);
    CarbonDeclares::BringAllWindowsToFront();
}

TEST(DocumentTypesTest, FoldersAndAnyItem)
{
    const QList<FileType> all = Documents::All();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.at(0).Name, QStringLiteral("folders"));
    EXPECT_EQ(all.at(0).MacType, QStringLiteral("fold"));
    EXPECT_EQ(all.at(0).MacCreator, QStringLiteral("MACS"));
    EXPECT_EQ(all.at(1).Name, QStringLiteral("any"));
    EXPECT_EQ(all.at(1).MacType, QStringLiteral("????"));
    EXPECT_TRUE(all.at(0).Extensions.isEmpty() && all.at(1).Extensions.isEmpty());

    const QString dir = testenv::makeDir(QStringLiteral("docs"));
    const FolderItem file(testenv::writeFile(dir + QStringLiteral("/a.html"), "x"));
    EXPECT_TRUE(Documents::folders().Matches(FolderItem(dir)));
    EXPECT_FALSE(Documents::folders().Matches(file));
    EXPECT_TRUE(Documents::any().Matches(file));
    EXPECT_TRUE(Documents::any().Matches(FolderItem(dir)));
}
