/*
 * Reads an update feed as plain text and decides whether its version is newer than the running
 * one. The constructor routes the socket's page and error signals into scan and returnError, and
 * CheckVersion clears the previous version, notes and message before it starts a Get. Every
 * outcome this file reports, success included, ends in returnError, which closes the socket and
 * emits Finished. scan pulls values out of the feed by searching for markers, then compareVersion
 * splits both versions with splitVersion and compares them part by part.
 */
#include "update/MacPADVersionCheckSocket.h"

#include "update/CheckVersionStrings.h"

namespace {

// Tells which step of stringAfterKey failed, so scan can give each one its own message; value is
// set only with Found.
enum class Lookup { Found, NoKey, NoElement, NoEnd };

// The text of the first "string" element after the key named name: from just
// behind "<string>" to the next "<".
Lookup stringAfterKey(const QString &feed, const QString &name, QString *value)
{
    // The '>' and '<' around name make the match exact: "<key>productVersion</key>" matches, but a
    // key "productVersionX" does not.
    const qsizetype key = feed.indexOf(u'>' + name + u'<');
    if (key < 0)
        return Lookup::NoKey;
    // The search starts at the key, so the first "<string>" anywhere after it is taken, even when
    // another element lies between them.
    const qsizetype start = feed.indexOf(QStringLiteral("<string>"), key);
    if (start < 0)
        return Lookup::NoElement;
    const qsizetype from = start + 8;
    // An empty element still gives Found with an empty value; entities are left for the caller to
    // translate.
    const qsizetype end = feed.indexOf(u'<', from);
    if (end < 0)
        return Lookup::NoEnd;
    *value = feed.mid(from, end - from);
    return Lookup::Found;
}

// The whole number in the value element that directly follows the key named
// name ("<integer>" or "<string>"), or 0 when there is none, or none above 0.
qint64 sizeAfterKey(const QString &feed, const QString &name)
{
    const QString marker = u'>' + name + u'<';
    const qsizetype key = feed.indexOf(marker);
    if (key < 0)
        return 0;
    // The '>' of the key's closing tag: in "<key>productDownloadSize</key>", the search from just
    // after "productDownloadSize<" finds the '>' of "</key>".
    const qsizetype keyEnd = feed.indexOf(u'>', key + marker.size());
    if (keyEnd < 0)
        return 0;
    // Unlike stringAfterKey, the value element must come right after the key, with only whitespace
    // between them; anything else gives 0.
    const QStringView rest = QStringView(feed).mid(keyEnd + 1).trimmed();
    for (const QStringView element : {u"integer", u"string"}) {
        const QString open = u'<' + element.toString() + u'>';
        if (!rest.startsWith(open))
            continue;
        const QStringView value = rest.mid(open.size());
        const qsizetype end = value.indexOf(u'<');
        if (end < 0)
            return 0;
        bool ok = false;
        // A non-numeric or out-of-range text, such as "12abc", fails toLongLong and gives 0, and
        // so does a negative number.
        const qint64 bytes = value.left(end).trimmed().toLongLong(&ok);
        return ok && bytes > 0 ? bytes : 0;
    }
    return 0;
}

// Order of the part types when two differ: number above period above text.
int typeRank(int type)
{
    // The types are getCharType's. A period ranks between number and text, so "1.0.1" beats
    // "1.0a": at their fourth part, the period outranks "a".
    switch (type) {
    case 1:
        return 3;
    case 3:
        return 2;
    default:
        return 1;
    }
}

// Compares two runs of digits by value without converting them, so that no
// length overflows: leading zeros dropped, then the longer is larger, then the
// first differing digit decides.
int compareDigits(QStringView a, QStringView b)
{
    // One digit is always kept, so "007" and "7" compare equal and "000" becomes "0". Then "10"
    // against "9" is decided by length alone.
    while (a.size() > 1 && a.front() == u'0')
        a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.mid(1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

MacPADVersionCheckSocket::MacPADVersionCheckSocket(QObject *parent) : TimeOutSocket(parent)
{
    SetMaxBytes(kMaxFeedBytes);
    // Only PageReceived is handled, because CheckVersion passes no file and the feed arrives in
    // memory.
    connect(this, &TimeOutSocket::PageReceived, this,
            [this](const QString &, int, const InternetHeaders &, const QByteArray &body) { scan(body); });
    // Maps socket errors to outcome codes: a status or an oversized feed is the server's fault,
    // and any other code is the transfer's. A time-out raises no Error, so it never reaches
    // Finished.
    connect(this, &TimeOutSocket::Error, this, [this](int code) {
        if (code == kHTTPStatusError)
            returnError(kServerError,
                        QStringLiteral("%1 error returned from server: %2").arg(HTTPStatus()).arg(ErrorReason()));
        else if (code == kTooLarge)
            returnError(kServerError, QStringLiteral("The update feed is too large. %1").arg(ErrorReason()));
        else
            returnError(kSocketError, QStringLiteral("Socket error %1: %2").arg(code).arg(ErrorReason()));
    });
}

void MacPADVersionCheckSocket::CheckVersion(const QString &url, const QString &currentVersion)
{
    // Both versions are lower-cased, so "1.0B2" and "1.0b2" compare equal.
    pCurrentVersion = currentVersion.toLower();
    pNewVersion.clear();
    pReleaseNotes.clear();
    pErrorMessage.clear();
    if (url.isEmpty()) {
        returnError(kNothingGiven, QStringLiteral("URL was not given"));
        return;
    }
    if (currentVersion.isEmpty()) {
        returnError(kNothingGiven, QStringLiteral("Current version was not given"));
        return;
    }
    // FeedTimeLimitMs is read on each call, so a changed value applies from the next check on.
    SetTimeLimit(FeedTimeLimitMs);
    Get(url, FolderItem(), kFeedTimeOutMs);
}

QString MacPADVersionCheckSocket::DownloadURL(int index) const
{
    // An index out of range, including a negative one, gives an empty string.
    return index >= 0 && index < pDownloadURLs.size() ? pDownloadURLs.at(index) : QString();
}

void MacPADVersionCheckSocket::returnError(int code, const QString &message)
{
    pErrorMessage = message;
    // Close stops the socket's timers before Finished is emitted, so no time-out can fire for a
    // check that has already ended.
    Close();
    Q_EMIT Finished(code);
}

void MacPADVersionCheckSocket::scan(const QByteArray &body)
{
    // Anything before "<?xml" is skipped; the rest is decoded as UTF-8.
    const qsizetype xmlAt = body.indexOf("<?xml");
    if (xmlAt < 0) {
        returnError(kServerError, QStringLiteral("File was not valid XML"));
        return;
    }
    const QString feed = QString::fromUtf8(body.constData() + xmlAt, body.size() - xmlAt);

    QString version;
    switch (stringAfterKey(feed, QStringLiteral("productVersion"), &version)) {
    case Lookup::NoKey:
        returnError(kNoVersionInFeed, QStringLiteral("productVersion tag was not found"));
        return;
    case Lookup::NoElement:
        returnError(kNoVersionInFeed, QStringLiteral("string key after productVersion tag was not found"));
        return;
    case Lookup::NoEnd:
        returnError(kNoVersionInFeed, QStringLiteral("The closing tag for the version string was not found"));
        return;
    case Lookup::Found:
        break;
    }
    pNewVersion = translateEntities(version).toLower();
    // The optional values: a missing one is no failure.
    const auto optionalValue = [&feed](const QString &name, const QString &fallback) {
        QString value;
        return stringAfterKey(feed, name, &value) == Lookup::Found ? translateEntities(value) : fallback;
    };
    pReleaseNotes = optionalValue(QStringLiteral("productReleaseNotes"), CheckVersionStrings::kReleaseNotesUnavailable());
    pProductPageURL = optionalValue(QStringLiteral("productPageURL"), QString());
    pDownloadSignature = optionalValue(QStringLiteral("productDownloadSignature"), QString());
    pDownloadSize = sizeAfterKey(feed, QStringLiteral("productDownloadSize"));

    pDownloadURLs.clear();
    // The addresses are the string elements inside the first "<array>" after the key; if any
    // marker is missing, the list stays empty.
    const qsizetype key = feed.indexOf(QStringLiteral(">productDownloadURL<"));
    const qsizetype array = key < 0 ? -1 : feed.indexOf(QStringLiteral("<array>"), key);
    const qsizetype arrayEnd = array < 0 ? -1 : feed.indexOf(QStringLiteral("</array>"), array + 7);
    if (arrayEnd >= 0) {
        // 7 is the length of "<array>"; block holds the array's content without its tags.
        const QStringView block = QStringView(feed).mid(array + 7, arrayEnd - (array + 7));
        qsizetype start = block.indexOf(u"<string>");
        // A "<string>" with no "</string>" after it ends the loop, and that entry is dropped.
        qsizetype end = start < 0 ? -1 : block.indexOf(u"</string>", start + 8);
        while (start >= 0 && end >= 0) {
            pDownloadURLs.append(translateEntities(block.mid(start + 8, end - (start + 8)).toString()));
            // The next search starts at the previous closing tag, so entries are taken in feed
            // order and none is taken twice.
            start = block.indexOf(u"<string>", end);
            end = start < 0 ? -1 : block.indexOf(u"</string>", start + 8);
        }
    }

    // Only a strictly newer version counts; equal versions give kNoNewVersion.
    if (compareVersion(pNewVersion, pCurrentVersion))
        returnError(kNewVersionFound, QStringLiteral("New version found"));
    else
        returnError(kNoNewVersion, QStringLiteral("No new version"));
}

QString MacPADVersionCheckSocket::translateEntities(const QString &text)
{
    // "&amp;" goes last, so "&amp;lt;" becomes "&lt;" and not "<".
    QString out = text;
    out.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    out.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    out.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    out.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return out;
}

int MacPADVersionCheckSocket::getCharType(const QString &text)
{
    // Takes whole parts as well as single characters; only the first character separates number
    // from text, so the part "10" is a number.
    if (text == u".")
        return 3;
    if (!text.isEmpty() && text.front() >= u'0' && text.front() <= u'9')
        return 1;
    return 2;
}

QStringList MacPADVersionCheckSocket::splitVersion(const QString &version)
{
    QStringList parts;
    if (version.isEmpty())
        return {QString()};
    QString current = version.left(1);
    int previousType = getCharType(current);
    for (qsizetype i = 1; i < version.size(); ++i) {
        const QString c = version.mid(i, 1);
        const int type = getCharType(c);
        // A period always ends the part before it and stands alone: "1..2" gives 1 . . 2.
        if (type != previousType || previousType == 3) {
            parts.append(current);
            current = c;
        } else {
            current += c;
        }
        previousType = type;
    }
    parts.append(current);
    return parts;
}

bool MacPADVersionCheckSocket::compareVersion(const QString &newVersion, const QString &currentVersion)
{
    const QStringList n = splitVersion(newVersion);
    const QStringList c = splitVersion(currentVersion);
    // Parts are compared pairwise up to the shorter length. For 1.10 against 1.9 (parts 1 . 10 and
    // 1 . 9), the pairs match until 10 meets 9, and the longer run wins, so 1.10 is newer.
    const qsizetype common = std::min(n.size(), c.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int nt = getCharType(n.at(i));
        const int ct = getCharType(c.at(i));
        if (nt != ct)
            return typeRank(nt) > typeRank(ct);
        int order = 0;
        if (nt == 1)
            order = compareDigits(n.at(i), c.at(i));
        else if (nt == 2)
            order = n.at(i).compare(c.at(i));
        if (order != 0)
            return order > 0;
    }
    if (n.size() == c.size())
        return false;
    // The longer version's extra part decides: a number or a period makes it
    // the newer one, text (as in 1.0b2 against 1.0) the older one.
    const bool newIsLonger = n.size() > c.size();
    // For new 1.0 against current 1.0.1, the extra part is ".", not text, so the longer current
    // version is newer and the result is false.
    const int extraType = getCharType((newIsLonger ? n : c).at(common));
    const bool longerIsNewer = extraType != 2;
    return newIsLonger == longerIsNewer;
}
