#pragma once

// The tallies of one optimisation run, for the optimisation report: per kind
// the number of files and their bytes before and after; per file its bytes
// before. Only the kinds "HTML", "PNG", "JPG", "CSS" and "JS" are tallied.
// Written by the run (in list order), read by the report after the run.

#include "core/FolderItem.h"
#include "platform/Dictionary.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class cReportGenerator
{
public:
    struct Pair
    {
        uint64_t Left = 0;   // bytes before
        uint64_t Right = 0;  // bytes after
    };

    cReportGenerator();

    // Tallies one file under kind (compared without regard to case); the
    // bytes after are the output's length now. A kind that is not tallied
    // changes nothing. A file given again replaces its entry in AllItems and
    // its part in the totals.
    void AddFile(const FolderItem &file, const QString &kind, uint64_t bytesBefore);
    // The same with the bytes after given by the caller (measured when the
    // output was written).
    void AddFile(const FolderItem &file, const QString &kind, uint64_t bytesBefore, int64_t bytesAfter);

    // A tallied file whose output changed after the run (the original put
    // back in its place): its bytes after, and its kind's total, become
    // bytesAfter. False when the file is not tallied.
    bool UpdateBytesAfter(const FolderItem &file, int64_t bytesAfter);

    // The report's key of a kind the run dispatched ("HTML", "CSS",
    // "Javascript", "PNG", "JPEG"); empty for kinds that are not tallied.
    static QString TallyKind(const QString &dispatchedKind);

    platform::Dictionary<Pair> SizeTotals;
    // One entry per tallied file, in the order added.
    std::vector<std::pair<FolderItem, uint64_t>> AllItems;
    platform::Dictionary<int32_t> ItemTotals;
    platform::Dictionary<QString> SupportedTypes;

private:
    struct Tally
    {
        QString kind;  // the supported spelling
        uint64_t after = 0;
    };
    void Count(const QString &kind, uint64_t before, uint64_t after, int sign);

    QHash<QString, size_t> m_itemIndex;  // path -> index in AllItems
    std::vector<Tally> m_tallies;         // beside AllItems: what each file added to the totals
};
