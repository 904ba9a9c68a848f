#pragma once

// Byte counts of a publishing run on a progress bar, whose range is a 32-bit
// integer: totals of any size are scaled down by a power of two until they
// fit, and the value never leaves the bar's range (counts that pass the total,
// such as listings, stop at the end; negative steps are ignored).

#include "core/FolderItem.h"

#include <QtGlobal>

#include <optional>

class QProgressBar;

class ByteProgress
{
public:
    // A new total; the count starts again at 0.
    void Start(qint64 totalBytes);
    // The count starts again at 0; the total stays.
    void Restart() { m_done = 0; }
    void Add(qint64 bytes);

    qint64 Total() const { return m_total; }
    qint64 Done() const { return m_done; }
    int BarMaximum() const;
    int BarValue() const;
    // Puts the range and the value on bar.
    void Show(QProgressBar *bar) const;

    // The bytes of every regular file in folder and its sub-folders (links
    // are not followed); nothing when folder is not a readable folder.
    static std::optional<qint64> FolderBytes(const FolderItem &folder);

private:
    qint64 m_total = 0;
    qint64 m_done = 0;
    int m_shift = 0;
};
