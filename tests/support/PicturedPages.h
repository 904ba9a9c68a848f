#pragma once

// A page and its optimised copy, each pictured by the web engine as the
// preview window pictures pages: the rendering tests compare the two.

#include "review/PageSnapshot.h"
#include "support/TestEnv.h"

#include <QImage>
#include <QSignalSpy>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace testenv {

struct PicturedPair
{
    PicturedPair(const QString &name, const QString &sourcePath, const QString &optimisedPath)
        : name(name), sourceShot(&source, &PageSnapshot::Rendered), optimisedShot(&optimised, &PageSnapshot::Rendered)
    {
        source.Load(QUrl::fromLocalFile(sourcePath));
        optimised.Load(QUrl::fromLocalFile(optimisedPath));
    }

    bool pictured() const { return !sourceShot.isEmpty() && !optimisedShot.isEmpty(); }
    QImage before() const { return sourceShot.first().first().value<QImage>(); }
    QImage after() const { return optimisedShot.first().first().value<QImage>(); }

    QString name;
    PageSnapshot source, optimised;
    QSignalSpy sourceShot, optimisedShot;
};

using PicturedPairs = std::vector<std::unique_ptr<PicturedPair>>;

// Waits for every picture, however busy the machine.
inline bool waitForPictures(const PicturedPairs &pairs)
{
    return waitFor(
        [&] { return std::all_of(pairs.begin(), pairs.end(), [](const auto &p) { return p->pictured(); }); }, 240000);
}

inline bool waitForPictures(const PicturedPair &pair)
{
    return waitFor([&] { return pair.pictured(); }, 240000);
}

}  // namespace testenv
