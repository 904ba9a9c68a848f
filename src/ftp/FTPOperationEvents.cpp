/*
 * Picks one success event for a finished operation by testing its Name against a fixed chain of
 * names in order. Kinds whose event needs operation-specific fields are first downcast to their
 * concrete action class. This table only chooses the event and its arguments; subclasses do the
 * work by overriding the hooks.
 */
#include "ftp/FTPOperationEvents.h"

#include "ftp/DeleteAction.h"
#include "ftp/DownloadAction.h"
#include "ftp/ListAction.h"
#include "ftp/PermissionsAction.h"
#include "ftp/RenameAction.h"
#include "ftp/UploadAction.h"

void FTPOperationEvents::ReportSuccess(const FTPAction &action, const QString &directory)
{
    if (action.NameIs(u"LOGIN")) {
        Event_LoggedIn();
    } else if (action.NameIs(u"DOWNLOAD")) {
        // If the cast fails, nothing is raised, so no fields are read from the wrong class. A
        // download passes its path as both remotePath and storedPath.
        if (auto download = dynamic_cast<const DownloadAction *>(&action))
            Event_FileComplete(download->Path(), download->File(), download->Data(), download->CustomMode(),
                               download->IsText(), false, download->Resumed(), download->Path());
    } else if (action.NameIs(u"UPLOAD")) {
        if (auto upload = dynamic_cast<const UploadAction *>(&action))
            Event_FileComplete(upload->RemotePath(), upload->LocalFile(), upload->RawData(), upload->CustomMode(),
                               upload->IsText(), true, upload->ResumeTransfer(), upload->StoredPath());
    } else if (action.NameIs(u"LIST")) {
        if (auto list = dynamic_cast<const ListAction *>(&action))
            Event_ListReceived(list->Listing(), list->AllFiles());
    } else if (action.NameIs(u"DIRECTORY")) {
        // Directory events carry the caller's directory argument rather than any target of the
        // action itself.
        Event_ChangedDirectory(directory, false);
    } else if (action.NameIs(u"PARENT")) {
        Event_ChangedDirectory(directory, true);
    } else if (action.NameIs(u"PATH")) {
        Event_GotDirectory(directory);
    } else if (action.NameIs(u"MAKE")) {
        // MAKE needs no downcast: the path is the action's Result converted to text.
        Event_DirectoryCreated(action.Result().toString());
    } else if (action.NameIs(u"RENAME")) {
        if (auto rename = dynamic_cast<const RenameAction *>(&action))
            Event_RenameSuccess(rename->RenameFrom(), rename->RenameTo());
    } else if (action.NameIs(u"RAW")) {
        Event_CustomSuccess(action.LastCommand(), action.LastResponse());
    } else if (action.NameIs(u"DELETE")) {
        if (auto deletion = dynamic_cast<const DeleteAction *>(&action))
            Event_DeleteSuccess(deletion->RemotePath(), deletion->IsDirectory());
    } else if (action.NameIs(u"CHMOD")) {
        if (auto permissions = dynamic_cast<const PermissionsAction *>(&action))
            Event_PermissionsChanged(permissions->RemotePath(), permissions->NewPermissions());
    }
}
