#include "controls/WrappingLabel.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

// Whether any pixel in rows [top, bottom) is clearly darker than the
// label's background: text was painted there.
bool inkBetween(const QImage &image, int top, int bottom)
{
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    return false;
}

}  // namespace

// The text a label is given is painted on the lines its height counts: a
// word wider than the label goes on over as many lines as it needs, and a
// reply of several lines keeps its line ends.
TEST(WrappingLabel, EveryPartOfTheTextIsPaintedOnTheLinesItsHeightCounts)
{
    struct Case
    {
        const char *name;
        QString text;
        int atLeastLines;
    };
    const Case cases[] = {
        {"one word four times the label's width", QString(48, u'W'), 4},
        {"a file name without a place to break among words",
         QStringLiteral("Uploading: IMG_20240101_123456789_HDR_panorama_stitched_final_export.jpg now"), 3},
        {"the lines of a reply", QStringLiteral("550-First line\r\n550-Second line\n550 Third"), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WrappingLabel label(c.text);
        QFont small = label.font();
        small.setPixelSize(11);
        label.setFont(small);
        label.setStyleSheet(QStringLiteral("background: white; color: black"));
        label.setAutoFillBackground(true);
        constexpr int width = 120;
        const int height = label.heightForWidth(width);
        const int line = label.fontMetrics().height();
        EXPECT_GE(height, c.atLeastLines * line);
        EXPECT_LE(label.minimumSizeHint().width(), width);
        label.resize(width, height);
        const QImage image = label.grab().toImage();
        // The last line holds text, so nothing ran past the right edge into
        // lines that were never counted.
        EXPECT_TRUE(inkBetween(image, height - line, height));
    }
}
