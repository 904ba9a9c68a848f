/*
 * Drives an upload as a small state machine: each command it sends sets State() to a word (CWD,
 * STOR, APPE, SIZE, CHECK, INIT), and Event_GotResponse picks its branch by that word when the
 * reply arrives. Event_SendCommand runs first and sends either the transfer at once or a CWD.
 * transfer() builds every STOR or APPE from myTarget, so a resumed fallback keeps the same name. A
 * confirmed store passes through stored(), which may add the SIZE check, and the branches that end
 * the upload go through goBack().
 */
#include "ftp/UploadAction.h"

#include "ftp/FTPModule.h"
#include "ftp/FTPTransfer.h"

#include <QFileInfo>

UploadAction::UploadAction(const QString &path, const std::optional<FolderItem> &file, const QByteArray &data,
                           bool customMode, bool isText, bool resume)
{
    Initialize();
    myPath = path;
    myFile = file;
    myData = data;
    myResume = resume;
    myCustom = customMode;
    // Without custom mode or a usable file, myText keeps its default false.
    if (customMode)
        myText = isText;
    else if (file && !file->isNull())
        myText = FTPModule::IsTextFile(file->name());
}

void UploadAction::Event_Initialize()
{
    SetName(QStringLiteral("UPLOAD"));
    SetTask(QStringLiteral("Uploading File..."));
}

FTPCommandPtr UploadAction::transfer(const QString &word, QString &statusText)
{
    // The state becomes the command word itself, so the reply is dispatched under "STOR" or
    // "APPE".
    SetState(word);
    const QString shown = myFile && !myFile->isNull() ? myFile->name() : myName;
    statusText = QStringLiteral("Transferring ") + FTPModule::Quote(shown);
    auto command = std::make_shared<FTPTransfer>(word, myTarget);
    command->SetIsText(myText);
    command->SetUpload(true);
    command->SetFile(myFile);
    command->SetData(myData);
    return command;
}

bool UploadAction::stored(const FTPCommandPtr &store, FTPStatus &status, FTPCommandPtr &next)
{
    if (const auto transfer = std::dynamic_pointer_cast<FTPTransfer>(store)) {
        // The times are taken only when the command really is an FTPTransfer; otherwise they keep
        // their earlier values.
        mySentAt = transfer->WrittenAt();
        myConfirmedAt = transfer->AnsweredAt();
    }
    // SizeUnknown stays set for the session once a CHECK got 500 or 502, so later binary uploads
    // skip SIZE.
    if (myText || status.SizeUnknown())
        return goBack(status, next);
    SetState(QStringLiteral("CHECK"));
    next = std::make_shared<FTPCommand>(QStringLiteral("SIZE"), myTarget);
    return true;
}

bool UploadAction::goBack(FTPStatus &status, FTPCommandPtr &next)
{
    SetState(QStringLiteral("INIT"));
    // Staying means returning false with no next command.
    if (myStay)
        return false;
    return FTPModule::ChangeDirectories(myInitial, status.CurrentDirectory(), next);
}

FTPCommandPtr UploadAction::Event_SendCommand(FTPStatus &status, QString &statusText)
{
    const QString current = status.CurrentDirectory();
    myName = FTPModule::NameFromPath(myPath);
    myDirectory = FTPModule::ParentDirectory(myPath, current);
    // Already in the parent folder: no CWD, and the bare name is enough.
    if (FTPModule::MatchDirectory(myDirectory, current)) {
        myTarget = myName;
        myStored = FTPModule::RelativeToAbsolute(myDirectory, myName);
        return transfer(myResume ? QStringLiteral("APPE") : QStringLiteral("STOR"), statusText);
    }
    myInitial = current;
    statusText = QStringLiteral("Changing Directories");
    SetState(QStringLiteral("CWD"));
    return std::make_shared<FTPCommand>(QStringLiteral("CWD"), myDirectory);
}

bool UploadAction::Event_GotResponse(FTPStatus &status, const FTPCommandPtr &lastCommand, const FTPResponsePtr &reply,
                                     FTPCommandPtr &next, QString &statusText)
{
    const int code = reply ? reply->Code() : 0;
    const QString state = State();
    if (state == u"CWD") {
        if (code == 250) {
            // Only after a successful CWD is the bare name sent, and only then is a leading blank
            // swapped: " a.txt" goes out as "_a.txt".
            if (myName.startsWith(u' '))
                myName = u'_' + myName.mid(1);
            myTarget = myName;
            myStored = FTPModule::RelativeToAbsolute(myDirectory, myName);
        } else {
            // The session never left myInitial, so the full path is resolved against it and
            // myInitial is cleared.
            myTarget = myPath;
            myStored = FTPModule::RelativeToAbsolute(myInitial, myPath);
            myInitial.clear();
        }
        next = transfer(myResume ? QStringLiteral("APPE") : QStringLiteral("STOR"), statusText);
        return true;
    }
    if (state == u"APPE") {
        // Any refusal of APPE, whatever its code, leads to SIZE.
        if (FTPResponse::TransferSucceeded(code))
            return stored(lastCommand, status, next);
        SetState(QStringLiteral("SIZE"));
        next = std::make_shared<FTPCommand>(QStringLiteral("SIZE"), myTarget);
        return true;
    }
    if (state == u"SIZE") {
        // Only a 213 with a size SizeFromResponse can read counts; with 1024, the STOR goes out
        // with offset 1024 and restart set.
        const std::optional<qint64> size =
            code == 213 && reply ? FTPModule::SizeFromResponse(reply->Message()) : std::nullopt;
        if (!size) {
            FailWith(reply);
            return goBack(status, next);
        }
        auto command = transfer(QStringLiteral("STOR"), statusText);
        statusText.clear();
        auto store = std::static_pointer_cast<FTPTransfer>(command);
        store->SetOffset(*size);
        store->SetRestart(true);
        next = command;
        return true;
    }
    if (state == u"STOR") {
        if (!FTPResponse::TransferSucceeded(code)) {
            FailWith(reply);
            return goBack(status, next);
        }
        return stored(lastCommand, status, next);
    }
    if (state == u"CHECK") {
        // 500 or 502 means the server lacks SIZE: the held size is then absent and the upload goes
        // back without a check.
        if (code == 500 || code == 502)
            status.SetSizeUnknown(true);
        const std::optional<qint64> held =
            code == 213 && reply ? FTPModule::SizeFromResponse(reply->Message()) : std::nullopt;
        // The local size is read from disk now, or is the size of the data in memory.
        const qint64 local = myFile && !myFile->isNull() ? QFileInfo(myFile->path()).size() : myData.size();
        // With 998 held of 1000 sent, the upload fails with both numbers, yet still goes back.
        if (held && *held != local) {
            FailWith(FTPResponse::Local(
                QStringLiteral("The server holds %1 bytes of the %2 that were sent, so the file did not arrive whole.")
                    .arg(*held)
                    .arg(local)));
        }
        return goBack(status, next);
    }
    // No other state expects a reply here.
    return false;
}
