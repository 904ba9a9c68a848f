#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testenv {

QString home() { return qEnvironmentVariable("HOME"); }

QString makeDir(const QString &name)
{
    const QString path = home() + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(bytes);
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}


}  // namespace testenv
