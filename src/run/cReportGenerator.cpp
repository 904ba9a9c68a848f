#include "run/cReportGenerator.h"

cReportGenerator::cReportGenerator()
{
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
    if (Pair *pair = SizeTotals.value(key)) {
        pair->Left += bytesBefore;
        pair->Right += static_cast<uint64_t>(bytesAfter);
    } else {
        SizeTotals.insert(key, Pair{bytesBefore, static_cast<uint64_t>(bytesAfter)});
    }
    ItemTotals.insert(key, ItemTotals.valueOr(key, 0) + 1);

    const auto found = m_itemIndex.constFind(file.path());
    if (found != m_itemIndex.constEnd()) {
        AllItems[*found].second = bytesBefore;
    } else {
        m_itemIndex.insert(file.path(), AllItems.size());
        AllItems.emplace_back(file, bytesBefore);
    }
}

QString cReportGenerator::TallyKind(const QString &dispatchedKind)
{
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
