#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

namespace testenv {

// The private folder that stands in for HOME in this test process; every XDG
// folder lies below it, so no real settings or Trash are ever touched.
QString home();

// A fresh empty folder below home(), removed with the process' home.
QString makeDir(const QString &name);

// Writes bytes to a file (creating its folders) and returns its path.
QString writeFile(const QString &path, const QByteArray &bytes);

QByteArray readFile(const QString &path);

// Runs the event loop until condition holds (true) or a generous limit
// passes (false): tests wait on what they expect, never for a fixed time.
bool waitFor(const std::function<bool()> &condition, int limitMs = 60000);
// Runs the event loop for ms milliseconds (to see that nothing more comes).
void spin(int ms);

// Folder of the checked-in test fixtures of the running test folder. Inline,
// so that it sees the define of the test executable that includes it.
inline QString dataDir()
{
#ifdef TREVALON_TEST_DATA
    return QStringLiteral(TREVALON_TEST_DATA);
#else
    return {};
#endif
}

// Picture tests run again at a display scale factor of 2 in a child process
// of the same test executable (the factor is fixed when the application
// starts). isScaleFactorChild() tells a test that it is that child.
struct ChildRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};
bool isScaleFactorChild();
// A QT_QPA_PLATFORM value for an offscreen display with these screens (in
// device pixels, the first one primary); its layout file lies below home().
QString offscreenWithScreens(const QList<QRect> &screens);
// A 1600 x 1000 screen with a 1920 x 1200 one to its right, as above.
QString laptopWithMonitor();
// Whether frame (a window's frame rectangle) lies wholly on the usable area
// of one screen.
bool liesOnOneScreen(const QRect &frame);
// platform: the child's QT_QPA_PLATFORM, for instance with an offscreen
// "configfile=" that lays out its screens.
ChildRun runAtScaleFactorTwo(const QString &gtestFilter, int timeoutMs = 180000,
                             const QString &platform = QStringLiteral("offscreen"));

}  // namespace testenv
