/*
 * Builds a reply from one protocol line or from its parts, and decodes the data bytes on request.
 * A line without a valid leading code becomes a partial reply that keeps the whole line.
 */
#include "ftp/FTPResponse.h"

#include <QStringDecoder>

FTPResponse::FTPResponse(const QString &line)
{
    Parse(line);
}

FTPResponse::FTPResponse(int code, const QString &message, bool partial)
{
    Create(code, message, partial);
}

std::shared_ptr<FTPResponse> FTPResponse::Local(const QString &reason)
{
    return std::make_shared<FTPResponse>(0, reason, false);
}

void FTPResponse::SetData(const QByteArray &data, const QString &encoding)
{
    myData = data;
    myDataEncoding = encoding;
}

QString FTPResponse::DataText() const
{
    if (myDataEncoding.isEmpty())
        return QString::fromLatin1(myData);
    // An unknown charset falls back to Latin-1 instead of giving empty text.
    QStringDecoder decoder(myDataEncoding.toLatin1().constData());
    if (!decoder.isValid())
        return QString::fromLatin1(myData);
    return decoder.decode(myData);
}

int FTPResponse::CodeOf(QStringView line)
{
    if (line.size() < 3)
        return 0;
    const char16_t a = line[0].unicode(), b = line[1].unicode(), c = line[2].unicode();
    if (a < u'1' || a > u'5' || b < u'0' || b > u'9' || c < u'0' || c > u'9')
        return 0;
    // Example: "550 No such file" gives 5*100 + 5*10 + 0 = 550; a first digit of 0 or 6 to 9 gives
    // 0.
    return (a - u'0') * 100 + (b - u'0') * 10 + (c - u'0');
}

void FTPResponse::Parse(const QString &line)
{
    const int code = CodeOf(line);
    if (code == 0) {
        myPartial = true;
        myMessage = line;
        return;
    }
    myCode = code;
    // A line holding only the three-digit code counts as partial, because no blank follows it.
    myPartial = !(line.size() >= 4 && line.at(3) == u' ');
    myMessage = line.size() > 4 ? line.mid(4) : QString();
}

QString FTPResponse::Text() const
{
    if (myCode == 0)
        return myMessage;
    return QString::number(myCode) + (myPartial ? u'-' : u' ') + myMessage;
}

void FTPResponse::Create(int code, const QString &message, bool partial)
{
    myCode = code;
    myMessage = message;
    myPartial = partial;
}
