#pragma once

// Turns the bytes of the control connection into replies. Lines end with
// CR LF or with LF alone; a line stays in the buffer until its LF has come,
// so a CR that ends one arrival is neither lost nor doubled.
//
// A multi-line reply opens with a line of a code and a hyphen and ends only
// at a line that begins with the same code followed by a blank; lines in
// between (whatever they begin with) are part of its text. The reply comes
// out as one FTPResponse with the code of its last line and the texts of all
// its lines joined by CR.
//
// Bounds: a line of more than 64 KiB or a reply of more than 1 MiB is an
// error, after which the reader gives nothing more until it is cleared.

#include "ftp/FTPResponse.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

class FTPReplyReader
{
public:
    static constexpr qsizetype kMaxLineBytes = 64 * 1024;
    static constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

    enum class Error { None, LineTooLong, ReplyTooLong };

    FTPReplyReader();

    // The charset of reply text (ISO Latin-1 when empty or unknown); bytes
    // that are not valid in it become replacement characters.
    void SetEncoding(const QString &charset);

    void Append(const QByteArray &bytes);

    // The next complete reply, or nothing when more bytes are needed or an
    // error stopped the reader.
    FTPResponsePtr Next();

    Error error() const { return m_error; }
    // The error for people, empty without one.
    QString ErrorText() const;

    // Forgets buffered bytes, a reply under way and an error.
    void Clear();

private:
    QString decode(const char *data, qsizetype size);

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    QStringDecoder m_decoder;
    bool m_latin1 = true;

    // The reply under way.
    int m_openCode = 0;
    QStringList m_texts;
    qsizetype m_replyBytes = 0;
    Error m_error = Error::None;
};
