#pragma once

// A command that moves data over a data connection: a listing or download
// (bytes come from the server) or an upload (bytes go to it, from a local file
// or from memory). The connection settles the transfer type, opens the data
// connection and writes the command itself.

#include "core/FolderItem.h"
#include "ftp/FTPCommand.h"

#include <QByteArray>

#include <optional>

class FTPTransfer : public FTPCommand
{
public:
    using FTPCommand::FTPCommand;

    bool Upload() const { return myUpload; }
    void SetUpload(bool upload) { myUpload = upload; }

    const std::optional<FolderItem> &File() const { return myFile; }
    // Stores the file (or none); unless the mode was chosen through SetIsText,
    // the transfer becomes binary.
    void SetFile(const std::optional<FolderItem> &file);
    bool UsingFile() const { return myFile.has_value() && !myFile->isNull(); }

    const QByteArray &Data() const { return myData; }
    // Stores the in-memory content of an upload; unless the mode was chosen
    // through SetIsText, the transfer becomes a text transfer.
    void SetData(const QByteArray &data);

    bool IsText() const { return !myBinary; }
    void SetIsText(bool text);

    // Byte position in the local file or data where the transfer starts.
    qint64 Offset() const { return myOffset; }
    void SetOffset(qint64 offset) { myOffset = offset; }

    // The server is told to start at Offset (REST) right before the command;
    // set for every resumed transfer, also one that starts at 0.
    bool Restart() const { return myRestart; }
    void SetRestart(bool restart) { myRestart = restart; }

    // When the connection wrote the command, and when the server's final
    // reply to it was read (milliseconds since the epoch on the local clock;
    // 0 until then). Whatever the server did for the transfer (a file it
    // stored, say) lies between the two.
    qint64 WrittenAt() const { return myWrittenAt; }
    void SetWrittenAt(qint64 ms) { myWrittenAt = ms; }
    qint64 AnsweredAt() const { return myAnsweredAt; }
    void SetAnsweredAt(qint64 ms) { myAnsweredAt = ms; }

private:
    std::optional<FolderItem> myFile;
    bool myUpload = false;
    QByteArray myData;
    bool myBinary = false;
    bool myModeSet = false;
    qint64 myOffset = 0;
    bool myRestart = false;
    qint64 myWrittenAt = 0;
    qint64 myAnsweredAt = 0;
};

using FTPTransferPtr = std::shared_ptr<FTPTransfer>;
