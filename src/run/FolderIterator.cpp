/*
 * Walks the queued folders breadth first on the worker thread: takeFront pops a folder under the
 * lock, its entries are listed in name order, subfolders go back onto the same queue and visible
 * files that are not links are reported by signal. The stop flag is read before each folder and
 * each entry, so StopThread takes effect within one step. GetFolderCount counts the same visible
 * items from a copy of the queue and leaves the queue as it is.
 */
#include "run/FolderIterator.h"

#include "core/FileCommands.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

// Folders and entries taken both count as steps; once past this, the progress window is asked for
// once, checked only after a folder's entries are done.
constexpr int kShowProgressAfterSteps = 200;

QFileInfoList itemsOf(const QString &folder)
{
    // NoDotAndDotDot keeps the walk from entering the folder itself or its parent again.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

}  // namespace

FolderIterator::FolderIterator(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<FolderItem>();
}

FolderIterator::~FolderIterator()
{
    // The stop flag alone does not end the thread; wait blocks until a running walk sees the flag
    // and returns, so the object is not destroyed while the thread runs.
    StopThread();
    wait();
}

void FolderIterator::AddFolder(const FolderItem &folder)
{
    QMutexLocker lock(&m_lock);
    myFolders.push_back(folder);
}

void FolderIterator::RemoveAllFolders()
{
    QMutexLocker lock(&m_lock);
    myFolders.clear();
}

void FolderIterator::StopThread()
{
    m_stop = true;
}

std::deque<FolderItem> FolderIterator::QueuedFolders() const
{
    QMutexLocker lock(&m_lock);
    return myFolders;
}

void FolderIterator::run()
{
    fileProgress = 0;
    ProcessFolder();
}

void FolderIterator::ProcessFolder()
{
    ProcessFolderWin();
}

bool FolderIterator::takeFront(FolderItem &folder)
{
    QMutexLocker lock(&m_lock);
    if (myFolders.empty())
        return false;
    folder = myFolders.front();
    myFolders.pop_front();
    return true;
}

void FolderIterator::ProcessFolderWin()
{
    // Both flags are reset on every walk, so the same thread can run again after a stop; with an
    // empty queue it returns after Start without emitting Finished, and Done stays false.
    m_stop = false;
    Done = false;
    Q_EMIT Start();
    {
        QMutexLocker lock(&m_lock);
        if (myFolders.empty())
            return;
    }
    int steps = 0;
    bool askedForWindow = false;
    FolderItem folder;
    for (;;) {
        {
            QMutexLocker lock(&m_lock);
            if (myFolders.empty())
                break;
        }
        ++steps;
        if (m_stop) {
            Q_EMIT Cancelled();
            break;
        }
        // The take can still find the queue empty if RemoveAllFolders ran after the check above.
        if (!takeFront(folder))
            break;
        Q_EMIT ProcessFolder(folder);
        const QFileInfoList items = itemsOf(folder.path());
        const int count = static_cast<int>(items.size());
        Q_EMIT UpdateProgressBarMax(count);
        if (count > 0) {
            const QString hidden = FileCommands::GetInvisibleFileNames(folder);
            for (const QFileInfo &info : items) {
                ++steps;
                if (m_stop) {
                    Q_EMIT Cancelled();
                    break;
                }
                if (info.isSymLink())
                    continue;  // never followed, never reported
                if (info.isDir()) {
                    AddFolder(FolderItem(info.absoluteFilePath()));
                } else if (!FileCommands::IsInvisibleFile(FolderItem(info.absoluteFilePath()), hidden)) {
                    ++fileProgress;
                    Q_EMIT ProcessFile(FolderItem(info.absoluteFilePath()));
                }
            }
            if (!askedForWindow && steps > kShowProgressAfterSteps) {
                askedForWindow = true;
                Q_EMIT ShowProgressWindow();
            }
        }
    }
    Q_EMIT Finished(m_stop.load());
    Done = true;
}

void FolderIterator::GetFolderCount(int &files, int &folders) const
{
    for (const FolderItem &root : QueuedFolders()) {
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isSymLink())
                continue;
            const FolderItem item(info.absoluteFilePath());
            // The hidden names are fetched again for each item's parent, where the walk fetches
            // them once per folder.
            if (FileCommands::IsInvisibleFile(item, FileCommands::GetInvisibleFileNames(item.parent())))
                continue;
            if (info.isDir())
                ++folders;
            else
                ++files;
        }
    }
}
