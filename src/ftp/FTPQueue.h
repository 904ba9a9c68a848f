#pragma once

// A first-in first-out queue of operations (FTPAction) and nested sequences
// (FTPSequence, such as another queue or a folder tree job), handed to the
// control connection one at a time once the queue is performed there
// (FTPSocket::Perform). It reports every finished operation through its own
// events, chosen by the operation's Name, and keeps the replies of the
// operations that failed.
//
// The events are virtual methods that a subclass overrides (Event_...; the
// per-operation ones are declared in FTPOperationEvents). Handlers may queue
// further items and call Clear: when the last pending item has finished, its
// events are raised before the queue decides whether it is over, so a
// subclass can drive itself one item at a time.
//
// - A successful operation of this queue: its own event (FileComplete,
//   ListReceived, ...), then OperationCompleted. Operations of a nested
//   sequence raise no success event here (the nested one reports them).
// - A failed operation, here or in any nested sequence: its reply is added
//   to Errors and ProtocolError is raised, and nothing else. A plain queue
//   goes on with its next item.
// - A nested sequence that ended: a folder tree job raises DeleteSuccess or
//   DirectoryComplete, or, when it failed, adds its Result to Errors and
//   raises ProtocolError; a nested queue of any other kind raises
//   QueueCompleted; then OperationCompleted with the sequence.
//
// The queue's Name is "QUEUE"; subclasses may set another in their
// constructor or in Event_Initialize. A subclass that queues work in
// Event_Initialize calls Initialize() at the end of its constructor (see
// FTPSequence). The queue never sets its own Failed or Result.

#include "core/FolderItem.h"
#include "ftp/FTPAction.h"
#include "ftp/FTPCommand.h"
#include "ftp/FTPListing.h"
#include "ftp/FTPOperationEvents.h"
#include "ftp/FTPResponse.h"
#include "ftp/FTPSequence.h"
#include "ftp/FTPStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>
#include <memory>

class FTPQueue;
using FTPQueuePtr = std::shared_ptr<FTPQueue>;

class FTPQueue : public FTPSequence, public FTPOperationEvents
{
public:
    FTPQueue();
    ~FTPQueue() override;

    // Appends an item at the back; nothing is ignored. Allowed before the
    // queue runs and while it runs, from its own handlers too.
    void Perform(const FTPActionPtr &action);
    void Perform(const FTPSequencePtr &sequence);

    // Pending items: a running nested sequence counts until it ends; the
    // action being run does not.
    int Count() const { return static_cast<int>(myQueue.size()); }
    // The pending item at index (0 = front); nothing out of range.
    FTPObjectPtr Item(int index) const;
    bool HasQueue() const { return !myQueue.empty(); }

    // The session's current directory as it was when the queue started and
    // after each finished operation.
    const QString &CurrentDirectory() const { return myDirectory; }

    // The replies of failed operations and failed nested jobs, oldest first
    // (the list itself).
    QList<FTPResponsePtr> &Errors() { return myErrors; }
    bool HasErrors() const { return !myErrors.isEmpty(); }
    // Drops the pending items and the recorded replies. An item already
    // chosen to run next (also by a running nested sequence) still runs.
    void Clear();

    // Each builds one operation (or folder job) and appends it. With
    // customMode false a transfer's type follows the file name's extension
    // and isText is ignored. The forms with a directory and a name upload to
    // FTPModule::RelativeToAbsolute(directory, name) through the short form.
    virtual void DownloadFile(const QString &path, const FolderItem &file, bool customMode, bool isText);
    // Continues a download into file from the size of its "<file>.part".
    virtual void ResumeDownload(const QString &path, const FolderItem &file, bool customMode, bool isText);
    virtual void ListFiles(const QString &path, bool allFiles);
    virtual void Rename(const QString &oldPath, const QString &newPath);
    // Nothing for a nil command or a line of blanks.
    virtual void SendCommand(const FTPCommandPtr &command, const QString &task = QString(),
                             const QString &status = QString());
    virtual void SendCommand(const QString &line, const QString &task = QString(), const QString &status = QString());
    virtual void Delete(const QString &path, bool isDirectory);
    virtual void ChangeDirectory(const QString &path);
    virtual void ChangeToParent();
    virtual void CreateDirectory(const QString &path);
    virtual void GetDirectory();
    // Lists the current directory.
    virtual void ListFiles(bool allFiles);
    virtual void UploadFile(const FolderItem &file, const QString &path, bool customMode, bool isText);
    virtual void ResumeUpload(const FolderItem &file, const QString &path, bool customMode, bool isText);
    virtual void ChangePermissions(const QString &path, const QString &permissions);
    virtual void UploadFile(const FolderItem &file, const QString &directory, const QString &name, bool customMode,
                            bool isText);
    virtual void ResumeUpload(const FolderItem &file, const QString &directory, const QString &name, bool customMode,
                              bool isText);
    // A download into memory from offset; FileComplete carries the bytes.
    virtual void ResumeDownload(const QString &path, qint64 offset, bool customMode, bool isText);
    virtual void ResumeUpload(const QByteArray &data, const QString &path, bool customMode, bool isText);
    virtual void ResumeUpload(const QByteArray &data, const QString &directory, const QString &name, bool customMode,
                              bool isText);
    virtual void UploadFile(const QByteArray &data, const QString &path, bool customMode, bool isText);
    virtual void UploadFile(const QByteArray &data, const QString &directory, const QString &name, bool customMode,
                            bool isText);

    // Raises QueueCompleted with this queue on the connection that ran it.
    void ReportEnd(FTPSocket &socket) override;

protected:
    // After each successful operation of this queue (after its own event),
    // and after each nested sequence that ended, failed or not.
    virtual void Event_OperationCompleted(const FTPObjectPtr &item) { Q_UNUSED(item) }
    // A nested folder download (upload false) or upload job ended well.
    virtual void Event_DirectoryComplete(const QString &remotePath, const FolderItem &localFolder, bool customMode,
                                         bool isText, bool upload)
    {
        Q_UNUSED(remotePath) Q_UNUSED(localFolder) Q_UNUSED(customMode) Q_UNUSED(isText) Q_UNUSED(upload)
    }
    // An operation failed, here or in a nested sequence, or a nested job
    // ended failed; the reply is already in Errors.
    virtual void Event_ProtocolError(const FTPResponsePtr &reply) { Q_UNUSED(reply) }
    // A nested queue (not a folder tree job) ended.
    virtual void Event_QueueCompleted(const FTPQueuePtr &queue) { Q_UNUSED(queue) }

private:
    // A login inside a queue raises only OperationCompleted.
    void Event_LoggedIn() final {}
    FTPActionPtr Event_StartSequence(FTPStatus &status) final;
    bool Event_ActionCompleted(FTPStatus &status, const FTPActionPtr &ended, FTPActionPtr &next) final;

    // Hands out the next action; finished, when given, is reported exactly
    // once, before the next item is looked at when nothing else is pending
    // (so its handlers may queue more), after it otherwise.
    FTPActionPtr NextAction(FTPStatus &status, FTPActionPtr finished);
    void HandleAction(const FTPActionPtr &action, bool nested);
    void HandleSequence(const FTPSequencePtr &sequence);
    void RecordError(const FTPResponsePtr &reply);

    std::deque<FTPObjectPtr> myQueue;
    QString myDirectory;
    QList<FTPResponsePtr> myErrors;
};
