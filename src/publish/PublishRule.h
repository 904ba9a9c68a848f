#pragma once

// Which files the site synchronisation sends again when the server already
// holds a file of the same name.
//
// Pages, style sheets, scripts and pictures (every kind the optimiser knows by
// its extension lists in the settings), the server's ".htaccess" files and
// the files in a ".well-known" folder are sent again when the server's copy is older than the local file. Any other
// file that exists on the server is left alone, whatever its date: those are
// the site's downloads and media, which the optimiser never changes.

#include "core/FolderItem.h"

#include <QDateTime>

namespace PublishRule {

// Whether the local file is held back. listedDate is the date the server's
// listing gives for its copy, already corrected by the measured clock offset;
// an invalid date (the listing gave none) lets the file be sent. Dates are
// compared in whole seconds: the file is sent only when the server's copy is
// strictly older. The extension lists are read from the settings on each call.
// siteFolder is the folder being published: a ".well-known" folder counts only
// inside it, wherever the site itself lies.
bool PreventPublishFile(const FolderItem &localFile, const QDateTime &listedDate, const QString &siteFolder);

// The same for a listed date that stands for a span of precisionSeconds
// (a listing gives the minute, or only the day): the server's copy is older
// only when the whole span lies before the local file's date. A local date
// inside the span holds the file back, so a site published in the minute it
// was written is not sent again; ask ListingDecides first to learn whether
// the server's exact time should be asked instead.
bool PreventPublishFile(const FolderItem &localFile, const QDateTime &listedDate, int precisionSeconds,
                        const QString &siteFolder);

// False when the listed span holds the local file's date and the file is
// compared by date: only the server's exact time of its copy can tell which
// is older. True otherwise (a date to the second always decides).
bool ListingDecides(const FolderItem &localFile, const QDateTime &listedDate, int precisionSeconds,
                    const QString &siteFolder);

}  // namespace PublishRule
