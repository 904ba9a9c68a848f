/*
 * Builds small files and folder trees on disk for the main-window tests. `file` writes the given
 * number of 'x' bytes at a path under a root and returns the written path. `setModified` stamps a
 * file's modification time. `makeSite` lays out a fixed site whose row, file and size counts the
 * tests assert on.
 */
#pragma once

// Small generated sites for the main-window tests.

#include "support/TestEnv.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

namespace sitefixture {

inline QString file(const QString &root, const QString &relative, int bytes)
{
    return testenv::writeFile(root + QLatin1Char('/') + relative, QByteArray(bytes, 'x'));
}

inline void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    // A file that cannot be opened keeps its old time, and nothing reports it.
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(when, QFileDevice::FileModificationTime);
}

// site/
//   about.html 120, index.html 300
//   css/ style.css 50, deep/ x/ y.js 30
//   empty/
//   img/ b.png 20, a.jpg 40
inline QString makeSite(const QString &name = QStringLiteral("site"))
{
    const QString root = testenv::makeDir(name);
    file(root, QStringLiteral("index.html"), 300);
    file(root, QStringLiteral("about.html"), 120);
    file(root, QStringLiteral("css/style.css"), 50);
    file(root, QStringLiteral("css/deep/x/y.js"), 30);
    file(root, QStringLiteral("img/b.png"), 20);
    file(root, QStringLiteral("img/a.jpg"), 40);
    QDir().mkpath(root + QStringLiteral("/empty"));
    return root;
}

}  // namespace sitefixture
