#pragma once

// Finds out whether a newer version of the application exists: fetches the
// update feed (a property list) into memory, picks the newest version, the
// release notes, the product page, the download addresses and the download's
// signature out of its text, compares the version with the running one and
// ends the check with Finished and its outcome code. A feed larger than
// kMaxFeedBytes is not read: the transfer stops there, whatever the server
// sends.
//
// The feed is read as text by searching fixed markers, in a fixed order; no
// XML parser is involved. A check whose connection is not made within
// kFeedTimeOutMs ends without Finished, with TimedOut only; one whose feed
// has not arrived whole within FeedTimeLimitMs ends with kSocketError.

#include "update/TimeOutSocket.h"

#include <QString>
#include <QStringList>

class MacPADVersionCheckSocket : public TimeOutSocket
{
    Q_OBJECT
public:
    // Outcome codes of Finished.
    enum Outcome {
        kNoNewVersion = 0,      // the feed was read; its version is not newer
        kNothingGiven = 1,      // no address or no running version; nothing was requested
        kSocketError = 2,       // the transfer failed
        kServerError = 3,       // an error status, or an answer that is no XML
        kNoVersionInFeed = 4,   // the feed holds no readable version
        kNewVersionFound = 5,   // the feed was read; its version is newer
    };
    static constexpr int kFeedTimeOutMs = 3000;
    // The whole check's time, its connection included: ample for the feed's
    // most, and short enough for a user waiting for the answer.
    static constexpr int kFeedTimeLimitMs = 30000;
    static inline int FeedTimeLimitMs = kFeedTimeLimitMs;
    // A real feed is a few kilobytes; this leaves room for long release notes.
    static constexpr qint64 kMaxFeedBytes = 1024 * 1024;

    explicit MacPADVersionCheckSocket(QObject *parent = nullptr);

    // Starts a check. An empty argument ends it with kNothingGiven before this
    // returns; otherwise the outcome arrives later.
    void CheckVersion(const QString &url, const QString &currentVersion);

    // The feed's version, lower-cased.
    QString NewVersion() const { return pNewVersion; }
    // The release notes, or the text that they are unavailable.
    QString ReleaseNotes() const { return pReleaseNotes; }
    QString ProductPageURL() const { return pProductPageURL; }
    QString ErrorMessage() const { return pErrorMessage; }
    // The download address at index (from 0), or "".
    QString DownloadURL(int index) const;
    int DownloadURLCount() const { return static_cast<int>(pDownloadURLs.size()); }
    // The Base64 text of the download's detached signature, "" when the feed
    // names none.
    QString DownloadSignature() const { return pDownloadSignature; }
    // The download's size in bytes as the feed states it ("productDownloadSize",
    // an integer), or 0 when it states none or no usable one.
    qint64 DownloadSize() const { return pDownloadSize; }

    // A version's parts: runs of digits, runs of other characters, and single
    // periods ("1.10b2" gives 1 . 10 b 2). An empty version gives one empty part.
    static QStringList splitVersion(const QString &version);
    // 1: a number (a text that begins with a digit), 3: a period, 2: text.
    static int getCharType(const QString &text);

Q_SIGNALS:
    void Finished(int code);

protected:
    // True when newVersion is newer than currentVersion.
    static bool compareVersion(const QString &newVersion, const QString &currentVersion);
    // Replaces "&lt;", "&gt;", "&quot;" and then "&amp;".
    static QString translateEntities(const QString &text);
    // Ends the check: keeps the message, closes the socket, raises Finished.
    void returnError(int code, const QString &message);

private:
    void scan(const QByteArray &body);

    QString pNewVersion;
    QString pCurrentVersion;
    QString pReleaseNotes;
    QString pErrorMessage;
    QString pProductPageURL;
    QStringList pDownloadURLs;
    QString pDownloadSignature;
    qint64 pDownloadSize = 0;
};
