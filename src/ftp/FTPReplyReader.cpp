/*
 * Splits buffered control-connection bytes into lines using a read position, decodes each line,
 * and groups lines into replies. It tracks the code that opened a multi-line reply and the texts
 * collected so far. Append only adds bytes; Next consumes lines until one reply is complete. An
 * error latched by either bound stops both until Clear.
 */
#include "ftp/FTPReplyReader.h"

#include <cstring>

FTPReplyReader::FTPReplyReader() = default;

void FTPReplyReader::SetEncoding(const QString &charset)
{
    // Latin-1 is set first, so an empty or invalid charset reverts to it even after an earlier
    // valid one.
    m_latin1 = true;
    if (charset.isEmpty())
        return;
    QStringDecoder decoder(charset.toLatin1().constData(), QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return;
    m_decoder = std::move(decoder);
    m_latin1 = false;
}

void FTPReplyReader::Append(const QByteArray &bytes)
{
    if (m_error != Error::None)
        return;
    // Consumed bytes are dropped only once they make up at least half the buffer. Example: 100
    // bytes with the position at 60 drops 60 bytes and resets the position to 0.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

QString FTPReplyReader::decode(const char *data, qsizetype size)
{
    if (m_latin1)
        return QString::fromLatin1(data, size);
    return m_decoder.decode(QByteArrayView(data, size));
}

FTPResponsePtr FTPReplyReader::Next()
{
    while (m_error == Error::None) {
        const char *begin = m_buffer.constData() + m_pos;
        const qsizetype left = m_buffer.size() - m_pos;
        const void *lf = left > 0 ? std::memchr(begin, '\n', static_cast<size_t>(left)) : nullptr;
        if (!lf) {
            if (left > kMaxLineBytes)
                m_error = Error::LineTooLong;
            return nullptr;
        }
        qsizetype length = static_cast<const char *>(lf) - begin;
        // The position moves past the LF before the bounds checks, so the offending line is
        // already consumed when an error is latched.
        m_pos += length + 1;
        if (length > 0 && begin[length - 1] == '\r')
            --length;
        if (length > kMaxLineBytes) {
            m_error = Error::LineTooLong;
            return nullptr;
        }
        // Every line counts its length plus one; the total resets when a reply ends.
        m_replyBytes += length + 1;
        if (m_replyBytes > kMaxReplyBytes) {
            m_error = Error::ReplyTooLong;
            return nullptr;
        }

        const QString line = decode(begin, length);
        const int code = FTPResponse::CodeOf(line);
        // Example: after a line "220-", the line "230 Ok" is only text, while "220 Ready" ends the
        // reply.
        const bool ends = code != 0 && line.size() >= 4 && line.at(3) == u' '
                          && (m_openCode == 0 || code == m_openCode);
        if (ends) {
            auto reply = std::make_shared<FTPResponse>(line);
            if (!m_texts.isEmpty()) {
                m_texts.append(reply->Message());
                // The closing line's message goes last, and all texts are joined with CR.
                reply->SetMessage(m_texts.join(u'\r'));
            }
            m_texts.clear();
            m_openCode = 0;
            m_replyBytes = 0;
            return reply;
        }
        if (m_openCode == 0 && code != 0) {
            // The first line of a multi-line reply (a hyphen, or anything but
            // a blank, after the code).
            m_openCode = code;
            m_texts.append(line.size() > 4 ? line.mid(4) : QString());
        } else if (m_openCode != 0 && code == m_openCode && line.size() >= 4 && line.at(3) == u'-') {
            m_texts.append(line.mid(4));
        } else {
            m_texts.append(line);
        }
    }
    return nullptr;
}

QString FTPReplyReader::ErrorText() const
{
    switch (m_error) {
    case Error::None:
        return QString();
    case Error::LineTooLong:
        return QStringLiteral("The server sent a reply line longer than 64 KiB.");
    case Error::ReplyTooLong:
        return QStringLiteral("The server sent a reply longer than 1 MiB.");
    }
    return QString();
}

void FTPReplyReader::Clear()
{
    m_buffer.clear();
    m_pos = 0;
    m_openCode = 0;
    m_texts.clear();
    m_replyBytes = 0;
    m_error = Error::None;
}
