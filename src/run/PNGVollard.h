#pragma once

// The PNG optimiser: runs the "optipng" program that ships in the Resources
// folder on one file. The program is always given an argument list, never a
// shell line, so no file name can change what it does.

#include "core/FolderItem.h"

#include <QString>
#include <QStringList>

class PNGVollard
{
public:
    // Uses the program found by Locate() (without telling the user).
    PNGVollard();
    explicit PNGVollard(QString programPath);

    // The "optipng" of the Resources folder when it is there and can be run;
    // empty otherwise. With showMessage the user is told once that it is
    // missing.
    static QString Locate(bool showMessage);

    const QString &ProgramPath() const { return PNGPath; }
    bool IsAvailable() const;

    // Runs the program with arguments and waits; its output when it ended with
    // status 0, else the empty string.
    QString DoCommand(const QStringList &arguments) const;
    // The program's usage text ("-h"), or the empty string.
    QString Manual() const;

    // Writes the optimised PNG of source to destination, dated like source.
    // The program writes into a scratch file beside destination, which
    // replaces destination only when the program ended normally and left a
    // complete PNG; on any failure destination is as it was, the answer is
    // false and *error says why.
    bool Optimize(const FolderItem &source, const FolderItem &destination, QString *error = nullptr) const;

private:
    QString PNGPath;
};
