/*
 * Holds a deque of pending actions and nested sequences and feeds them to the FTPSequence
 * machinery one action at a time through Event_StartSequence and Event_ActionCompleted. Both hooks
 * refresh the cached directory and then call NextAction. NextAction pops plain actions and lets a
 * nested sequence at the front supply actions until it gives none. Each finished action and each
 * ended sequence is routed through HandleAction, HandleSequence and RecordError. The remaining
 * methods wrap their arguments into a concrete action or folder job and append it through Perform.
 */
#include "ftp/FTPQueue.h"

#include "ftp/DeleteAction.h"
#include "ftp/DeleteDirectory.h"
#include "ftp/DirectoryAction.h"
#include "ftp/DownloadAction.h"
#include "ftp/DownloadDirectory.h"
#include "ftp/FTPModule.h"
#include "ftp/ListAction.h"
#include "ftp/MakeAction.h"
#include "ftp/ParentAction.h"
#include "ftp/PathAction.h"
#include "ftp/PermissionsAction.h"
#include "ftp/RawAction.h"
#include "ftp/RenameAction.h"
#include "ftp/TransferSocket.h"
#include "ftp/UploadAction.h"
#include "ftp/UploadDirectory.h"

#include <algorithm>

FTPQueue::FTPQueue()
{
    SetName(QStringLiteral("QUEUE"));
}

FTPQueue::~FTPQueue() = default;

// ---- the list --------------------------------------------------------------

void FTPQueue::Perform(const FTPActionPtr &action)
{
    // A null action is not appended, so the deque holds no empty entries.
    if (action)
        myQueue.push_back(action);
}

void FTPQueue::Perform(const FTPSequencePtr &sequence)
{
    if (sequence)
        myQueue.push_back(sequence);
}

FTPObjectPtr FTPQueue::Item(int index) const
{
    // Checking against Count first keeps the size_t cast from ever seeing a negative index; out of
    // range gives null.
    if (index < 0 || index >= Count())
        return nullptr;
    return myQueue[static_cast<size_t>(index)];
}

void FTPQueue::Clear()
{
    myQueue.clear();
    myErrors.clear();
}

// ---- running -----------------------------------------------------------------

FTPActionPtr FTPQueue::Event_StartSequence(FTPStatus &status)
{
    myDirectory = status.CurrentDirectory();
    // No action has finished yet, so nothing is reported; on an empty queue this returns null.
    return NextAction(status, nullptr);
}

bool FTPQueue::Event_ActionCompleted(FTPStatus &status, const FTPActionPtr &ended, FTPActionPtr &next)
{
    // Handlers raised in this step see the directory after the operation.
    myDirectory = status.CurrentDirectory();
    next = NextAction(status, ended);
    // False tells the caller the queue has nothing more to run; next is then null.
    return next != nullptr;
}

FTPActionPtr FTPQueue::NextAction(FTPStatus &status, FTPActionPtr finished)
{
    // A loop rather than recursion: every nested sequence that ends without
    // an action hands over to the item behind it.
    for (;;) {
        // Example: a queue holding only one LIST empties when LIST is handed out, so LIST's events
        // run here. If a handler then calls ListFiles, the check below finds the new item instead
        // of ending the queue.
        if (myQueue.empty() && finished) {
            // Nothing else is pending: the handlers may queue the next item.
            const FTPActionPtr done = std::move(finished);
            finished.reset();
            HandleAction(done, false);
        }
        if (myQueue.empty())
            return nullptr;

        const FTPObjectPtr front = myQueue.front();
        FTPActionPtr next;
        FTPSequencePtr ended;
        bool nested = false;
        // A sequence at the front stays in the deque while it runs, so Count includes it; a plain
        // action leaves the deque as soon as it is handed out.
        if (auto sequence = std::dynamic_pointer_cast<FTPSequence>(front)) {
            if (sequence->HasStarted()) {
                // The finished action was the running nested sequence's own.
                nested = finished != nullptr;
                sequence->ProcessAction(status, finished, next);
            } else {
                // A sequence that gives no first action ends at once, without running anything.
                next = sequence->GetAction(status);
            }
            if (!next) {
                // Found by identity: the nested sequence's handlers ran since.
                const auto at = std::find(myQueue.begin(), myQueue.end(), front);
                if (at != myQueue.end())
                    myQueue.erase(at);
                ended = sequence;
            }
        } else {
            myQueue.pop_front();
            next = std::static_pointer_cast<FTPAction>(front);
        }

        // Here finished is reported after the next item has been chosen. nested tells HandleAction
        // to skip success events for an action that the running nested sequence owns.
        if (finished) {
            const FTPActionPtr done = std::move(finished);
            finished.reset();
            HandleAction(done, nested);
        }
        // After a sequence ends, the loop runs again with finished already cleared, so the next
        // front item is asked and nothing is reported twice.
        if (!ended)
            return next;
        HandleSequence(ended);
    }
}

void FTPQueue::RecordError(const FTPResponsePtr &reply)
{
    // A null reply becomes a code-0 local reply with a generic reason, so Errors and ProtocolError
    // never receive null.
    const FTPResponsePtr recorded = reply ? reply : FTPResponse::Local(QStringLiteral("The operation failed."));
    myErrors.append(recorded);
    Event_ProtocolError(recorded);
}

void FTPQueue::HandleAction(const FTPActionPtr &action, bool nested)
{
    // Failure is checked before nesting, so a failed action inside a nested sequence is recorded
    // by this queue too.
    if (action->Failed()) {
        RecordError(action->FailureResponse());
        return;
    }
    if (nested)
        return;
    // The directory used is the one cached at the current completion step.
    ReportSuccess(*action, myDirectory);
    Event_OperationCompleted(action);
}

void FTPQueue::JobFailed(const FTPResponsePtr &reply)
{
    // A failed nested job is recorded exactly like a failed action.
    RecordError(reply);
}

void FTPQueue::HandleSequence(const FTPSequencePtr &sequence)
{
    // The sequence's own end event comes first, then OperationCompleted, the same order used for
    // actions.
    ReportSequenceEnd(sequence);
    Event_OperationCompleted(sequence);
}

// ---- building operations ---------------------------------------------------------

void FTPQueue::DownloadFile(const QString &path, const FolderItem &file, bool customMode, bool isText)
{
    Perform(std::make_shared<DownloadAction>(path, file, customMode, isText, false, 0));
}

void FTPQueue::ResumeDownload(const QString &path, const FolderItem &file, bool customMode, bool isText)
{
    // A null file item leaves no part file to measure, so nothing is queued.
    if (file.isNull())
        return;
    // The resume offset is whatever TransferSocket::PartSize gives for this file; DownloadFile
    // passes false and 0 instead.
    Perform(std::make_shared<DownloadAction>(path, file, customMode, isText, true, TransferSocket::PartSize(file)));
}

void FTPQueue::ListFiles(const QString &path, bool allFiles)
{
    Perform(std::make_shared<ListAction>(path, allFiles));
}

void FTPQueue::Rename(const QString &oldPath, const QString &newPath)
{
    Perform(std::make_shared<RenameAction>(oldPath, newPath));
}

void FTPQueue::SendCommand(const FTPCommandPtr &command, const QString &task, const QString &status)
{
    if (command)
        Perform(std::make_shared<RawAction>(command, task, status));
}

void FTPQueue::SendCommand(const QString &line, const QString &task, const QString &status)
{
    // A whitespace-only line queues nothing. Any other line is parsed into a new command and goes
    // through the command overload.
    if (line.trimmed().isEmpty())
        return;
    auto command = std::make_shared<FTPCommand>();
    command->Parse(line);
    SendCommand(command, task, status);
}

void FTPQueue::Delete(const QString &path, bool isDirectory)
{
    // A folder goes through the DeleteDirectory job, which is a nested sequence; a file becomes
    // one DeleteAction.
    if (isDirectory)
        Perform(std::make_shared<DeleteDirectory>(path));
    else
        Perform(std::make_shared<DeleteAction>(path, false));
}

void FTPQueue::DownloadDirectory(const QString &path, const FolderItem &folder, bool customMode, bool isText)
{
    // The leading :: names the global class DownloadDirectory, not this member function of the
    // same name.
    Perform(std::make_shared<::DownloadDirectory>(path, folder, customMode, isText));
}

void FTPQueue::UploadFolder(const FolderItem &folder, const QString &path, bool customMode, bool isText)
{
    // The job takes the remote path first and the local folder second, the reverse of this
    // method's parameters.
    Perform(std::make_shared<UploadDirectory>(path, folder, customMode, isText));
}

void FTPQueue::UploadFolder(const FolderItem &folder, const QString &directory, const QString &name, bool customMode,
                            bool isText)
{
    UploadFolder(folder, FTPModule::RelativeToAbsolute(directory, name), customMode, isText);
}

void FTPQueue::ChangeDirectory(const QString &path)
{
    Perform(std::make_shared<DirectoryAction>(path));
}

void FTPQueue::ChangeToParent()
{
    Perform(std::make_shared<ParentAction>());
}

void FTPQueue::CreateDirectory(const QString &path)
{
    Perform(std::make_shared<MakeAction>(path));
}

void FTPQueue::GetDirectory()
{
    Perform(std::make_shared<PathAction>());
}

void FTPQueue::ListFiles(bool allFiles)
{
    // An empty path stands for the current directory.
    ListFiles(QString(), allFiles);
}

void FTPQueue::UploadFile(const FolderItem &file, const QString &path, bool customMode, bool isText)
{
    // A local file with empty bytes makes a transfer from disk; the memory forms below pass
    // std::nullopt for the file instead.
    Perform(std::make_shared<UploadAction>(path, file, QByteArray(), customMode, isText, false));
}

void FTPQueue::ResumeUpload(const FolderItem &file, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadAction>(path, file, QByteArray(), customMode, isText, true));
}

void FTPQueue::ChangePermissions(const QString &path, const QString &permissions)
{
    Perform(std::make_shared<PermissionsAction>(path, permissions));
}

void FTPQueue::UploadFile(const FolderItem &file, const QString &directory, const QString &name, bool customMode,
                          bool isText)
{
    UploadFile(file, FTPModule::RelativeToAbsolute(directory, name), customMode, isText);
}

void FTPQueue::ResumeUpload(const FolderItem &file, const QString &directory, const QString &name, bool customMode,
                            bool isText)
{
    ResumeUpload(file, FTPModule::RelativeToAbsolute(directory, name), customMode, isText);
}

void FTPQueue::ResumeDownload(const QString &path, qint64 offset, bool customMode, bool isText)
{
    // With no local item the download goes to memory, starting at the caller's offset.
    Perform(std::make_shared<DownloadAction>(path, std::nullopt, customMode, isText, true, offset));
}

void FTPQueue::ResumeUpload(const QByteArray &data, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadAction>(path, std::nullopt, data, customMode, isText, true));
}

void FTPQueue::ResumeUpload(const QByteArray &data, const QString &directory, const QString &name, bool customMode,
                            bool isText)
{
    ResumeUpload(data, FTPModule::RelativeToAbsolute(directory, name), customMode, isText);
}

void FTPQueue::UploadFile(const QByteArray &data, const QString &path, bool customMode, bool isText)
{
    Perform(std::make_shared<UploadAction>(path, std::nullopt, data, customMode, isText, false));
}

void FTPQueue::UploadFile(const QByteArray &data, const QString &directory, const QString &name, bool customMode,
                          bool isText)
{
    UploadFile(data, FTPModule::RelativeToAbsolute(directory, name), customMode, isText);
}
