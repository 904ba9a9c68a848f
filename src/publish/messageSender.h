#pragma once

// How the upload queue reports to, and asks, the connection that owns it.
//
// One operation with three values: the message (a fixed text), an item (a
// remote path as a string, or the local file as a FolderItem) and a detail
// (the listed remote entry as an FTPListItemPtr, a byte count as a qint64,
// or nothing). The answer matters only for the two questions,
// "NeedsExactTime" and "PreventPublishFile".
//
// The messages:
// - "File uploaded": item the remote path of the file sent.
// - "Directory created": item the remote folder, made or found to exist.
// - "PreventPublishFile": item the local file, detail the server's entry of
//   the same name with its date already corrected for the server's clock;
//   true holds the file back.
// - "NeedsExactTime": item the local file, detail the entry as for
//   "PreventPublishFile"; true when its listed date cannot decide, so that
//   the queue asks the server's exact time and puts that to
//   "PreventPublishFile" (the listed date when the server cannot tell).
// - "Skipping file...": item the entry's remote path, detail the local
//   file's size; sent after every file held back.

#include <QVariant>

class messageSender
{
public:
    virtual ~messageSender() = default;
    virtual bool SendMessage(const QVariant &message, const QVariant &item, const QVariant &detail) = 0;
};
