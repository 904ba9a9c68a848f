/*
 * Keeps the optimisation report's per-kind file counts and before/after byte sums, plus each
 * file's bytes before in adding order. m_itemIndex and m_tallies run parallel to AllItems, so one
 * index reaches a file's entry and what it added. Giving a path again first takes its old part out
 * of the totals through Count with sign -1, then adds the new part with sign +1.
 */
#include "run/cReportGenerator.h"

cReportGenerator::cReportGenerator()
{
    // The five report keys, stored with empty values; AddFile treats only these as tallied kinds.
    for (const char *kind : {"HTML", "PNG", "JPG", "CSS", "JS"})
        SupportedTypes.insert(QString::fromLatin1(kind), QString());
}

void cReportGenerator::AddFile(const FolderItem &file, const QString &kind, uint64_t bytesBefore)
{
    if (!SupportedTypes.hasKey(kind))
        return;
    AddFile(file, kind, bytesBefore, file.size());
}

void cReportGenerator::AddFile(const FolderItem &file, const QString &kind, uint64_t bytesBefore,
                               int64_t bytesAfter)
{
    if (!SupportedTypes.hasKey(kind))
        return;
    // Stored under the supported spelling, so "css" and "CSS" are one kind.
    const QString key = SupportedTypes.key([&] {
        for (int i = 0; i < SupportedTypes.count(); ++i)
            if (SupportedTypes.key(i).compare(kind, Qt::CaseInsensitive) == 0)
                return i;
        return 0;
    }());
    const uint64_t after = static_cast<uint64_t>(bytesAfter);
    const auto found = m_itemIndex.constFind(file.path());
    if (found != m_itemIndex.constEnd()) {
        // Given again: its earlier part in the totals goes first.
        Tally &tally = m_tallies[*found];
        // Example: the file was the only CSS file, at 1000 bytes before and 800 after; Count sees
        // no CSS file left and drops the CSS entries, then the Count below creates them again with
        // the new bytes.
        Count(tally.kind, AllItems[*found].second, tally.after, -1);
        AllItems[*found].second = bytesBefore;
        tally = Tally{key, after};
    } else {
        m_itemIndex.insert(file.path(), AllItems.size());
        AllItems.emplace_back(file, bytesBefore);
        m_tallies.push_back(Tally{key, after});
    }
    Count(key, bytesBefore, after, 1);
}

bool cReportGenerator::UpdateBytesAfter(const FolderItem &file, int64_t bytesAfter)
{
    const auto found = m_itemIndex.constFind(file.path());
    if (found == m_itemIndex.constEnd())
        return false;
    Tally &tally = m_tallies[*found];
    // Unsigned sums wrap, so taking the old part away and adding the new is exact.
    SizeTotals.value(tally.kind)->Right += static_cast<uint64_t>(bytesAfter) - tally.after;
    tally.after = static_cast<uint64_t>(bytesAfter);
    return true;
}

void cReportGenerator::Count(const QString &kind, uint64_t before, uint64_t after, int sign)
{
    // With sign -1, s is 2^64-1, so s*before is -before modulo 2^64: adding 500 that way lowers a
    // sum by exactly 500.
    const uint64_t s = static_cast<uint64_t>(int64_t(sign));
    const int32_t files = ItemTotals.valueOr(kind, 0) + sign;
    if (files <= 0) {
        // The kind's last file went to another kind.
        SizeTotals.remove(kind);
        ItemTotals.remove(kind);
        return;
    }
    if (Pair *pair = SizeTotals.value(kind)) {
        pair->Left += s * before;
        pair->Right += s * after;
    } else {
        SizeTotals.insert(kind, Pair{before, after});
    }
    ItemTotals.insert(kind, files);
}

QString cReportGenerator::TallyKind(const QString &dispatchedKind)
{
    // GIF, XHTML and any other kind fall through to an empty key, which matches none of the five.
    if (dispatchedKind.compare(QLatin1String("HTML"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("HTML");
    if (dispatchedKind.compare(QLatin1String("CSS"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("CSS");
    if (dispatchedKind.compare(QLatin1String("Javascript"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("JS");
    if (dispatchedKind.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("PNG");
    if (dispatchedKind.compare(QLatin1String("JPEG"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("JPG");
    return QString();
}
