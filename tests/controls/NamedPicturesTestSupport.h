#pragma once

// Helpers of the drawn-control tests: a private Resources folder for a test,
// the pixels of a grabbed widget read in points, and picture comparison.

#include "controls/NamedPictures.h"
#include "core/App.h"
#include "platform/MessagePrompt.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

// Points the Resources folder at a fresh empty folder for the life of the
// object (pictures written with put()), recording user messages meanwhile.
class PrivateResources
{
public:
    explicit PrivateResources(const QString &name)
    {
        m_folder = testenv::makeDir(name);
        QDir().mkpath(m_folder + QStringLiteral("/Resources"));
        App::instance().SetExecutableFolder(m_folder);
        NamedPictures::ClearForTesting();
        m_previous = platform::setMessageHandler([this](const platform::UserMessage &m) { messages << m.headline; });
    }
    ~PrivateResources()
    {
        App::instance().SetExecutableFolder(QString());
        NamedPictures::ClearForTesting();
        platform::setMessageHandler(m_previous);
    }
    // Writes picture as PNG data under fileName (whatever its extension).
    void put(const QString &fileName, const QImage &picture) const
    {
        ASSERT_TRUE(picture.save(m_folder + QStringLiteral("/Resources/") + fileName, "PNG"));
    }
    QStringList messages;

private:
    QString m_folder;
    platform::MessageHandler m_previous;
};

// A widget's pixels, addressed in points (the top-left device pixel of the point).
struct Grabbed
{
    QImage image;
    qreal dpr = 1.0;
    QRgb at(int x, int y) const { return image.pixel(int(x * dpr), int(y * dpr)) & 0xFFFFFFu; }
    QRgb device(int x, int y) const { return image.pixel(x, y) & 0xFFFFFFu; }
};

inline Grabbed grabWidget(QWidget &w)
{
    QApplication::processEvents();
    const QPixmap pixmap = w.grab();
    return Grabbed{pixmap.toImage().convertToFormat(QImage::Format_RGB32), pixmap.devicePixelRatio()};
}

inline QImage solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

inline QRgb rgb(const QImage &picture, int x, int y)
{
    return picture.pixel(x, y) & 0xFFFFFFu;
}

// True when the device pixels from (left, top) show picture's opaque pixels
// (columns 0 to columns - 1); the first difference is reported.
inline ::testing::AssertionResult showsPicture(const Grabbed &g, int left, int top, const QImage &picture,
                                               int columns, int rows)
{
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) != 255)
                continue;
            if (g.device(left + x, top + y) != (p & 0xFFFFFFu))
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " shows " << std::hex << g.device(left + x, top + y)
                       << " instead of " << (p & 0xFFFFFFu);
        }
    return ::testing::AssertionSuccess();
}

// The scale factor the test process runs at (2 in the child run that the
// ScaleFactorTwo tests start).
inline qreal processScale()
{
    return qEnvironmentVariableIsEmpty("TREVALON_EXPECT_DPR") ? 1.0 : qEnvironmentVariable("TREVALON_EXPECT_DPR").toDouble();
}
