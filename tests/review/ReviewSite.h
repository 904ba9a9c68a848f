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

// While it lives, page snapshots get minutes instead of seconds to load a page
// and to draw each band: a test that expects a picture must not get "Preview
// unavailable" because a busy machine was slow. The limits are put back when
// it goes.
class PatientSnapshots
{
public:
    PatientSnapshots();
    ~PatientSnapshots();
    PatientSnapshots(const PatientSnapshots &) = delete;
    PatientSnapshots &operator=(const PatientSnapshots &) = delete;

private:
    int mLoad;
    int mBand;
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
