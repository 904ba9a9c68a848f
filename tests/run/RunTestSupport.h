#pragma once

// Fixtures of the run's tests: pictures made on the spot, a hash of a whole
// folder tree, and a run driven to its end on the test's event loop.

#include "run/THoptimize.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

// Set when a sanitizer brings an allocator of its own (GCC names its
// sanitizers with macros, clang through __has_feature): the tests of the
// system allocator's behaviour do not apply then.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TREVALON_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TREVALON_OWN_ALLOCATOR 1
#endif

namespace runtest {

// A picture with detail (gradients and noise, so JPEG beats PNG on it);
// with alpha set, a transparent band runs across it.
QImage photo(int width, int height, bool alpha, quint32 seed = 1);
// One colour, no alpha: tiny as a PNG, larger as a JPEG.
QImage flat(int width, int height);

QByteArray encode(const QImage &image, const char *format, int quality = -1, bool optimized = false);
// JPEG data with an EXIF orientation tag inserted after its start marker.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation);
// A PNG with an animation control chunk (two frames declared), as an APNG has.
QByteArray animatedPNG(const QImage &frame);

// Relative path -> SHA-1 of content, plus "->" entries for links and "/" for
// folders, with the modification time of each file; links are not followed.
QMap<QString, QString> hashTree(const QString &root);

// The settings of a run as the defaults give them, with the real optimiser.
RunSettings defaultSettings();

struct RunOutcome
{
    std::vector<FileRecord> records;  // in the order received
    RunSummary summary;
    QStringList failures;
    int finishedSignals = 0;
};

// Lists site, runs into finalFolder with settings and waits for the end.
RunOutcome runSite(const QString &site, const QString &finalFolder, const RunSettings &settings,
                   int workers = 4, std::atomic<bool> *stop = nullptr, int stopAfterFiles = -1);

// The record of the row whose relative path is rel; fails the test if none.
const FileRecord &recordOf(const RunOutcome &outcome, const QString &rel);

}  // namespace runtest
