/*
 * Builds, splits and prints one FTP control-connection command. Every constructor funnels into the
 * QString one, turning a C string or a number into the parameter text. Create and Parse overwrite
 * the command and parameter of an existing object and leave the internal flag as it is. WireText
 * joins the two fields with one blank, Text masks a PASS parameter for display, and IsSafe scans
 * both fields for CR, LF and NUL.
 */
#include "ftp/FTPCommand.h"

#include <cmath>
#include <limits>

FTPCommand::FTPCommand(const QString &command, const QString &parameter, bool internal)
    : myCommand(command)
    , myParameter(parameter)
    , myInternal(internal)
{
}

FTPCommand::FTPCommand(const QString &command, const char *parameter, bool internal)
    : FTPCommand(command, QString::fromUtf8(parameter), internal)
{
}

FTPCommand::FTPCommand(const QString &command, qint64 number, bool internal)
    : FTPCommand(command, QString::number(number), internal)
{
}

FTPCommand::FTPCommand(const QString &command, int number, bool internal)
    : FTPCommand(command, QString::number(number), internal)
{
}

FTPCommand::FTPCommand(const QString &command, bool internal)
    : FTPCommand(command, QString(), internal)
{
}

qint64 FTPCommand::Numeric() const
{
    qsizetype i = 0;
    const qsizetype n = myParameter.size();
    bool negative = false;
    if (i < n && myParameter.at(i) == u'-') {
        negative = true;
        ++i;
    }
    quint64 value = 0;
    constexpr quint64 limit = static_cast<quint64>(std::numeric_limits<qint64>::max());
    // Worked numbers: "-42abc" reads "-", then 4 and 2, stops at "a" and gives -42; "abc", "" and
    // a lone "-" give 0. The limit check runs after each digit, so "9223372036854775808" returns 0
    // at its last digit.
    for (; i < n; ++i) {
        const char16_t c = myParameter.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + static_cast<quint64>(c - u'0');
        if (value > limit)
            return 0;
    }
    // value is at most the qint64 maximum here, so the negation cannot overflow.
    return negative ? -static_cast<qint64>(value) : static_cast<qint64>(value);
}

void FTPCommand::Create(const QString &command, const QVariant &value)
{
    myCommand = command;
    myParameter.clear();
    // An invalid QVariant leaves the parameter empty, and the command stands alone on the wire.
    if (!value.isValid())
        return;
    switch (value.typeId()) {
    case QMetaType::QString:
        myParameter = value.toString();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        myParameter = QString::number(value.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        // std::round rounds halves away from zero: 2.5 gives "3" and -2.5 gives "-3".
        const double d = std::round(value.toDouble());
        // The 9.2e18 bound keeps the cast below the qint64 maximum; NaN, infinities and larger
        // values leave the parameter empty.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18)
            myParameter = QString::number(static_cast<qint64>(d));
        break;
    }
    default:
        break;
    }
}

void FTPCommand::Parse(const QString &line)
{
    // "RETR my file.txt" gives command "RETR" and parameter "my file.txt"; a line starting with a
    // blank gives an empty command.
    const qsizetype blank = line.indexOf(u' ');
    if (blank < 0) {
        myCommand = line;
        myParameter.clear();
    } else {
        myCommand = line.left(blank);
        myParameter = line.mid(blank + 1);
    }
}

QString FTPCommand::WireText() const
{
    if (myParameter.isEmpty())
        return myCommand;
    return myCommand + u' ' + myParameter;
}

QString FTPCommand::Text() const
{
    // Is ignores case, so "pass secret" also shows as "pass ****"; a PASS with no parameter prints
    // just "PASS".
    if (Is(u"PASS") && !myParameter.isEmpty())
        return myCommand + QStringLiteral(" ****");
    return WireText();
}

bool FTPCommand::Is(QStringView word) const
{
    return QStringView(myCommand).compare(word, Qt::CaseInsensitive) == 0;
}

bool FTPCommand::IsSafe() const
{
    for (const QString *part : {&myCommand, &myParameter})
        for (QChar c : *part)
            if (c == u'\r' || c == u'\n' || c == u'\0')
                return false;
    return true;
}
