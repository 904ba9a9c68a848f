#pragma once

// One command line of the FTP control connection: a command word and an
// optional parameter, plus the flag that marks the commands the connection
// sends on its own account (their replies never reach an operation).
//
// Two text forms: WireText is what goes to the server; Text is the form for
// people (status lines, events, logs), in which the parameter of PASS is
// always "****".

#include <QString>
#include <QVariant>

#include <memory>

class FTPCommand
{
public:
    FTPCommand() = default;
    FTPCommand(const QString &command, const QString &parameter, bool internal = false);
    FTPCommand(const QString &command, const char *parameter, bool internal = false);
    FTPCommand(const QString &command, qint64 number, bool internal = false);
    FTPCommand(const QString &command, int number, bool internal = false);
    FTPCommand(const QString &command, bool internal);
    virtual ~FTPCommand() = default;

    const QString &Command() const { return myCommand; }
    const QString &Parameter() const { return myParameter; }
    bool HasParameter() const { return !myParameter.isEmpty(); }

    // The parameter's leading whole decimal number (an optional "-", then
    // digits); 0 when it has none or the number does not fit in 64 bits.
    qint64 Numeric() const;

    // Command = command, Parameter from value: a text stays as it is, a
    // whole or floating number is written as a rounded whole decimal number,
    // anything else (nothing, a Boolean, a date) leaves the parameter empty.
    void Create(const QString &command, const QVariant &value);

    // Command is the text before the first blank, Parameter the text after it;
    // nothing is trimmed.
    void Parse(const QString &line);

    // The command word, and when there is a parameter one blank and the
    // parameter; with "****" as the parameter of PASS.
    QString Text() const;
    // The same line as it is written to the server.
    QString WireText() const;

    // True when the command word is word, ignoring letter case.
    bool Is(QStringView word) const;

    // A command whose line holds CR, LF or NUL would smuggle a second command
    // onto the wire; the connection refuses to send it.
    bool IsSafe() const;

    bool Internal() const { return myInternal; }
    void SetInternal(bool internal) { myInternal = internal; }

protected:
    QString myCommand;
    QString myParameter;
    bool myInternal = false;
};

using FTPCommandPtr = std::shared_ptr<FTPCommand>;
