#pragma once

// Blocks of many megabytes (a very large page's bytes and texts). Fresh
// memory comes from the system one small page at a time, each fetched on its
// first touch; for such blocks those faults can cost more than the work done
// in them. And a block freed inside the allocator's heap stays in the
// process, so that each large text made and dropped along the way adds to
// what the process holds.
//
// The blocks made here are therefore mapped on their own: they are given at
// least kMappedBytes of room (only what is written takes memory), which the
// allocator maps afresh and hands back as soon as the block is freed, and
// they ask the system to back them with large pages, where it offers them,
// before they are touched. What they hold and how they behave is unchanged.

#include <QByteArray>
#include <QString>

namespace platform::LargeBlocks {

// Blocks smaller than this are left as the allocator gives them.
constexpr qsizetype kLargeBytes = qsizetype(8) * 1024 * 1024;

// The size from which the allocator maps a block on its own while a run
// keeps freed memory (see THoptimize::KeepFreedMemory); always at or above
// its default limit.
constexpr qsizetype kMappedBytes = qsizetype(64) * 1024 * 1024;

// Asks for large pages for the whole large pages inside [data, data + bytes),
// before they are touched. Does nothing for small blocks or where the system
// has no such request.
void Advise(const void *data, qsizetype bytes);

// A string of size characters, not yet written.
QString UninitialisedString(qsizetype size);

// An empty string with room for capacity characters.
QString ReservedString(qsizetype capacity);

// A byte array of size bytes, not yet written.
QByteArray UninitialisedBytes(qsizetype size);

}  // namespace platform::LargeBlocks
