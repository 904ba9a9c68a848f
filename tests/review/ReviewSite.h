#pragma once

// A small website run for real through the main window, for the tests of the
// windows that review a run's results.

#include <QByteArray>
#include <QColor>
#include <QString>

class WNDMain;
class cFileListing;

namespace reviewsite {

// Lists the site folder root in the main window, runs the optimisation into a
// fresh save folder and waits for the run to end.
WNDMain *runSite(const QString &root);

// Closes the review windows a test left open and takes back the hooks and
// handlers the review windows' tests install.
void resetReviewWindows();

// While it lives, page snapshots give up a page that keeps reloading itself
// after ms instead of their own limit; the limit is put back when it goes.
class SnapshotLoadLimit
{
public:
    explicit SnapshotLoadLimit(int ms);
    ~SnapshotLoadLimit();
    SnapshotLoadLimit(const SnapshotLoadLimit &) = delete;
    SnapshotLoadLimit &operator=(const SnapshotLoadLimit &) = delete;

private:
    int mBefore;
};

// The site list's row of the source file at path, or -1.
int rowOf(const cFileListing *list, const QString &path);

// A page whose whole body is one colour, the given number of pixels tall.
QByteArray colouredPage(const QColor &colour, int height);

// The bytes of a PNG picture of the given size whose left half is opaque red
// and right half wholly transparent.
QByteArray halfTransparentPng(int width, int height);
// The bytes of a JPEG picture of the given size and colour.
QByteArray jpeg(int width, int height, const QColor &colour);

}  // namespace reviewsite
