#pragma once

// A reusable worker thread that walks folder trees breadth first and reports
// what it finds through signals, raised on the walker's own thread: each
// folder as it is entered, its item count, each visible file, a request for a
// progress window once the walk has grown long, a cancellation, the end. It
// does nothing with the items itself. Links are never followed: a link to a
// folder is not entered, and links are not reported as files.

#include "core/FolderItem.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <deque>

class FolderIterator : public QThread
{
    Q_OBJECT
public:
    explicit FolderIterator(QObject *parent = nullptr);
    ~FolderIterator() override;

    // Appends a folder to the queue; may be called while the walk runs.
    void AddFolder(const FolderItem &folder);
    // Drops the folders not yet taken.
    void RemoveAllFolders();
    // Asks the walk to stop at its next step.
    void StopThread();
    bool Stopping() const { return m_stop.load(); }

    // The walk itself, on the calling thread (run() calls it).
    void ProcessFolder();

    // Adds the number of visible files and of visible folders beneath every
    // queued folder to the two counters (never resets them).
    void GetFolderCount(int &files, int &folders) const;

    std::deque<FolderItem> QueuedFolders() const;

    std::atomic<int> fileProgress{0};   // files reported since the run began
    std::atomic<bool> Done{false};      // a walk came to its end

Q_SIGNALS:
    void ProcessFile(const FolderItem &file);
    void UpdateProgressBarMax(int count);
    void Finished(bool stopped);
    void ShowProgressWindow();
    void Start();
    void Cancelled();
    void ProcessFolder(const FolderItem &folder);

protected:
    void run() override;

private:
    void ProcessFolderWin();
    bool takeFront(FolderItem &folder);

    mutable QMutex m_lock;
    std::deque<FolderItem> myFolders;
    std::atomic<bool> m_stop{false};
};
