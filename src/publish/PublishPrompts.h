#pragma once

// The message boxes of the publishing window: a notice (the end of a run,
// the summary of what could not be published) and the question whether to
// trust a server certificate that failed the check. Their texts often hold
// what a server sent, so they are always shown as plain text. Tests install
// handlers in place of the user.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace PublishPrompts {

struct Notice
{
    QString headline;     // the box's text
    QString explanation;  // its informative text
};

struct CertificateQuestion
{
    QString host;            // the server as the user typed it
    QString reason;          // why the check failed
    QByteArray fingerprint;  // SHA-256 of the server's certificate (32 bytes)
};

using TellHandler = std::function<void(QWidget *parent, const Notice &notice)>;
// Answers true when the user trusts the certificate.
using TrustHandler = std::function<bool(QWidget *parent, const CertificateQuestion &question)>;

// A modal box with OK.
void Tell(QWidget *parent, const QString &headline, const QString &explanation);
// A modal box with "Trust Certificate" and "Cancel" (the default).
bool AskTrust(QWidget *parent, const CertificateQuestion &question);

// "AB:CD:..." of a fingerprint, in upper-case hex pairs.
QString FormatFingerprint(const QByteArray &fingerprint);

// The items of a summary, one a line: at most MaxListedItems of them, then a
// line that counts the rest ("… and 3 more.").
constexpr int MaxListedItems = 20;
QString ItemLines(const QStringList &items);

// What a server said, put into a sentence of the program's own: on one line
// and at most MaxServerWords characters (cut after a whole word, with "…"). A
// server may answer with a line of many thousand characters; the program's
// words around it, what happened and what to do, must stay in view.
constexpr int MaxServerWords = 300;
QString ServerWords(const QString &reply);
// text, or its first maxChars characters up to the end of a word, with "…".
QString Shortened(const QString &text, qsizetype maxChars);

// Install handlers in place of the boxes and return the ones they replace;
// an empty handler puts the box back.
TellHandler SetTellHandler(TellHandler handler);
TrustHandler SetTrustHandler(TrustHandler handler);

}  // namespace PublishPrompts
