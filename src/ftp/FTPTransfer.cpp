/*
 * Storing a file selects binary mode and storing in-memory data selects text mode, until SetIsText
 * fixes the mode whichever call comes first.
 */
#include "ftp/FTPTransfer.h"

void FTPTransfer::SetFile(const std::optional<FolderItem> &file)
{
    myFile = file;
    if (!myModeSet)
        myBinary = true;
}

void FTPTransfer::SetData(const QByteArray &data)
{
    myData = data;
    if (!myModeSet)
        myBinary = false;
}

void FTPTransfer::SetIsText(bool text)
{
    myBinary = !text;
    myModeSet = true;
}
