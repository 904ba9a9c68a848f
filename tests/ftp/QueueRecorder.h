#pragma once

// A queue that writes each of its events as one line into a shared log, so
// that tests compare the order of events across nested queues; hooks let a
// test act from inside a handler. Also a driver that runs a sequence the
// way the control connection does, with scripted replies and no sockets.

#include "FtpRecorder.h"

#include "ftp/FTPQueue.h"

#include <QStringList>

#include <functional>

struct RecordingQueue : FTPQueue
{
    RecordingQueue(QStringList &log, QString label)
        : log(log)
        , label(std::move(label))
    {
    }

    QStringList &log;
    QString label;
    std::function<void(RecordingQueue &, const FTPResponsePtr &)> onError;
    std::function<void(RecordingQueue &, const FTPObjectPtr &)> onCompleted;

    void add(const QString &line) { log << label + u' ' + line; }

    static QString describe(const FTPObjectPtr &item)
    {
        if (auto a = std::dynamic_pointer_cast<FTPAction>(item))
            return a->Name()
                   + (a->LastCommand() && !a->LastCommand()->Parameter().isEmpty() ? u' ' + a->LastCommand()->Parameter()
                                                                                    : QString());
        if (auto q = std::dynamic_pointer_cast<RecordingQueue>(item))
            return q->label;
        if (auto s = std::dynamic_pointer_cast<FTPSequence>(item))
            return s->Name();
        return QStringLiteral("?");
    }

protected:
    void Event_OperationCompleted(const FTPObjectPtr &item) override
    {
        add("OperationCompleted " + describe(item));
        if (onCompleted)
            onCompleted(*this, item);
    }
    void Event_ProtocolError(const FTPResponsePtr &reply) override
    {
        add("ProtocolError " + QString::number(reply->Code()) + u' ' + reply->Message());
        if (onError)
            onError(*this, reply);
    }
    void Event_QueueCompleted(const FTPQueuePtr &queue) override { add("QueueCompleted " + describe(queue)); }
    void Event_DirectoryComplete(const QString &path, const FolderItem &, bool, bool, bool upload) override
    {
        add("DirectoryComplete " + path + (upload ? " up" : " down"));
    }
    void Event_FileComplete(const QString &path, const std::optional<FolderItem> &, const QByteArray &, bool, bool,
                            bool upload, bool, const QString &stored) override
    {
        add("FileComplete " + path + (upload ? " up" : " down") + (stored != path ? " as " + stored : QString()));
    }
    void Event_ListReceived(const FTPListingPtr &listing, bool all) override
    {
        add("ListReceived " + listing->Path() + u' ' + QString::number(listing->Count()) + (all ? " all" : ""));
    }
    void Event_ChangedDirectory(const QString &directory, bool parent) override
    {
        add("ChangedDirectory " + directory + (parent ? " parent" : ""));
    }
    void Event_GotDirectory(const QString &directory) override { add("GotDirectory " + directory); }
    void Event_DirectoryCreated(const QString &path) override { add("DirectoryCreated " + path); }
    void Event_RenameSuccess(const QString &a, const QString &b) override { add("RenameSuccess " + a + u' ' + b); }
    void Event_CustomSuccess(const FTPCommandPtr &c, const FTPResponsePtr &r) override
    {
        add("CustomSuccess " + c->Text() + " -> " + QString::number(r->Code()));
    }
    void Event_DeleteSuccess(const QString &path, bool dir) override
    {
        add("DeleteSuccess " + path + (dir ? " dir" : ""));
    }
    void Event_PermissionsChanged(const QString &path, const QString &mode) override
    {
        add("PermissionsChanged " + path + u' ' + mode);
    }
};

// Answers one command line ("MKD /a") with one reply; the default answers
// every command with "200 OK.".
using ReplyScript = std::function<FTPResponsePtr(const QString &line, FTPStatus &status)>;

// Runs sequence as the control connection would: first action, its
// commands and the scripted replies, ProcessAction after each action, until
// the sequence is over. Returns the command lines sent, in order.
inline QStringList DriveSequence(FTPSequence &sequence, FTPStatus &status, const ReplyScript &script = nullptr)
{
    QStringList sent;
    FTPActionPtr action = sequence.GetAction(status);
    while (action) {
        QString text;
        FTPCommandPtr command = action->GetCommand(status, text);
        while (command) {
            sent << command->Text();
            const FTPResponsePtr reply =
                script ? script(command->Text(), status) : std::make_shared<FTPResponse>(200, QStringLiteral("OK."));
            FTPCommandPtr next;
            if (!action->ProcessResponse(status, reply, next, text))
                break;
            command = next;
        }
        FTPActionPtr following;
        if (!sequence.ProcessAction(status, action, following))
            break;
        action = following;
    }
    return sent;
}
