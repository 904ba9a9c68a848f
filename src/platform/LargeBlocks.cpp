/*
 * Carries out the large-block helpers. roomFor enlarges any block of at least kLargeBytes to at
 * least kMappedBytes, and Advise marks its whole huge pages while the block is still empty and
 * untouched.
 */
#include "platform/LargeBlocks.h"

#include <algorithm>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace platform::LargeBlocks {

namespace {

// The room to give a block of bytes.
qsizetype roomFor(qsizetype bytes)
{
    // For example, a 1 MB block stays 1 MB, a 10 MB block gets 64 MB of room, and a 100 MB block
    // stays 100 MB.
    return bytes < kLargeBytes ? bytes : std::max(bytes, kMappedBytes);
}

}  // namespace

void Advise(const void *data, qsizetype bytes)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    if (!data || bytes < kLargeBytes)
        return;
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // first is rounded up and last rounded down to a 2 MiB boundary, so only whole huge pages
    // inside the block are advised. A block at 0x100000 of 8 MiB gives first 0x200000 and last
    // 0x800000, which is 6 MiB.
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + std::uintptr_t(bytes)) & ~(kHuge - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);  // a refusal changes nothing
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

QString ReservedString(qsizetype capacity)
{
    QString s;
    // The room is worked out in bytes, so that the byte thresholds apply to strings too, and then
    // turned back into characters.
    s.reserve(roomFor(capacity * qsizetype(sizeof(QChar))) / qsizetype(sizeof(QChar)));
    Advise(s.constData(), s.capacity() * qsizetype(sizeof(QChar)));
    return s;
}

QString UninitialisedString(qsizetype size)
{
    QString s = ReservedString(size);
    s.resize(size);  // the new characters are left unwritten
    return s;
}

QByteArray UninitialisedBytes(qsizetype size)
{
    QByteArray b;
    b.reserve(roomFor(size));
    Advise(b.constData(), b.capacity());
    b.resize(size);
    return b;
}

}  // namespace platform::LargeBlocks
