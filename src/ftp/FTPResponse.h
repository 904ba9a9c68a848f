#pragma once

// One reply of the FTP server: the three-digit code, the message after it,
// whether the parsed line is only part of a longer reply, and the bytes that
// came over a data connection for it (a listing, a download kept in memory).
//
// A reply the client makes up itself (a refused command, a failed local
// write, a certificate that does not verify) has the code 0 and the reason as
// its message.

#include <QByteArray>
#include <QString>

#include <memory>

class FTPResponse
{
public:
    FTPResponse() = default;
    explicit FTPResponse(const QString &line);
    FTPResponse(int code, const QString &message, bool partial = false);

    // A reply of the client's own making (code 0) that carries the reason.
    static std::shared_ptr<FTPResponse> Local(const QString &reason);

    int Code() const { return myCode; }
    void SetCode(int code) { myCode = code; }
    bool Partial() const { return myPartial; }
    void SetPartial(bool partial) { myPartial = partial; }
    const QString &Message() const { return myMessage; }
    void SetMessage(const QString &message) { myMessage = message; }

    // The bytes of the data connection, as received (line ends of a text
    // transfer already made native), and the charset they are declared in.
    const QByteArray &Data() const { return myData; }
    void SetData(const QByteArray &data, const QString &encoding = QString());
    const QString &DataEncoding() const { return myDataEncoding; }
    // Data read as text in its declared charset (ISO Latin-1 when none);
    // bytes that are not valid there become replacement characters.
    QString DataText() const;

    // Reads one line without its line end. A line that begins with a code
    // (three digits, 100 to 599) sets the code; it ends a reply only when a
    // blank follows the code, and the message is the text from the fifth
    // character on. Any other line is a partial reply whose message is the
    // whole line; the code stays as it was.
    void Parse(const QString &line);

    // The reply as one line: the code, a hyphen (partial) or a blank, and the
    // message; the message alone for code 0.
    QString Text() const;

    void Create(int code, const QString &message, bool partial);

    // The code of a line that begins with one (100 to 599), else 0.
    static int CodeOf(QStringView line);

    // A transfer command (RETR, STOR, APPE, LIST) ended successfully: 226
    // ("closing data connection") or 250 ("file action completed"), which
    // some servers send instead.
    static bool TransferSucceeded(int code) { return code == 226 || code == 250; }

private:
    int myCode = 0;
    bool myPartial = false;
    QString myMessage;
    QByteArray myData;
    QString myDataEncoding;
};

using FTPResponsePtr = std::shared_ptr<FTPResponse>;
