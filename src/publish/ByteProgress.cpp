/*
 * Keeps a byte count against a total and maps both onto a progress bar's int range through one
 * right shift chosen in Start, so Start must come before Add and Show for the scale to match.
 * FolderBytes does not touch that state; it sums file sizes that a caller can hand to Start.
 */
#include "publish/ByteProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProgressBar>

#include <algorithm>
#include <limits>

void ByteProgress::Start(qint64 totalBytes)
{
    m_total = std::max<qint64>(totalBytes, 0);
    m_done = 0;
    // For example, 5,000,000,000 bytes is above 2,147,483,647, so the loop stops at shift 2 and
    // the bar maximum is 1,250,000,000.
    m_shift = 0;
    while ((m_total >> m_shift) > std::numeric_limits<int>::max())
        ++m_shift;
}

void ByteProgress::Add(qint64 bytes)
{
    if (bytes <= 0)
        return;
    // Adding in two steps cannot overflow: m_done never passes m_total.
    m_done = bytes >= m_total - m_done ? m_total : m_done + bytes;
}

int ByteProgress::BarMaximum() const
{
    // An empty total still gives the bar a range.
    return m_total > 0 ? static_cast<int>(m_total >> m_shift) : 1;
}

int ByteProgress::BarValue() const
{
    // m_done stays at or below m_total, so the shifted value never passes BarMaximum.
    return static_cast<int>(m_done >> m_shift);
}

void ByteProgress::Show(QProgressBar *bar) const
{
    if (!bar)
        return;
    bar->setRange(0, BarMaximum());
    bar->setValue(BarValue());
}

std::optional<qint64> ByteProgress::FolderBytes(const FolderItem &folder)
{
    const QFileInfo info(folder.path());
    if (folder.isNull() || !info.isDir() || !info.isReadable())
        return std::nullopt;
    qint64 total = 0;
    QDirIterator it(folder.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo file = it.fileInfo();
        if (file.isFile())
            total += file.size();
    }
    return total;
}
