#pragma once

// The program's exception and its breadcrumb trail. A guarded method wraps its
// body so that an exception leaving it records the method's label:
//
//     try { ... } catch (...) { RuntimeExceptionPlus::Cascade(QStringLiteral("Class.Method")); }
//
// The trail lives in the exception object itself, innermost label first, and
// the crash report shows it above the call stack.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

class RuntimeException : public std::exception
{
public:
    explicit RuntimeException(const QString &message = QString(), int errorNumber = 0);

    const char *what() const noexcept override { return m_what.constData(); }

    const QString &Message() const { return m_message; }
    int ErrorNumber() const { return m_errorNumber; }

    // One entry per guarded method passed, innermost first. An entry may span
    // several lines.
    QStringList Trail;

private:
    QString m_message;
    int m_errorNumber = 0;
    QByteArray m_what;
};

// Raised where an object was needed and there was none.
class NilObjectException : public RuntimeException
{
public:
    using RuntimeException::RuntimeException;
};

// Raised for a value out of its allowed range.
class OutOfBoundsException : public RuntimeException
{
public:
    using RuntimeException::RuntimeException;
};

namespace RuntimeExceptionPlus {

// Call inside a catch block only. Adds label to the trail of the exception
// being handled and rethrows it: a RuntimeException (or subclass) keeps its
// identity and type; any other std::exception is replaced by a
// RuntimeException carrying its text; anything else is rethrown unchanged.
// Called outside a catch block it throws a NilObjectException.
[[noreturn]] void Cascade(const QString &label);

// The trail as one text: each entry preceded by a line end; empty when the
// exception passed no guarded method (or is no RuntimeException).
QString stackTrace(const std::exception &e);
// Replaces the trail of e.
void setStackTrace(RuntimeException &e, const QStringList &entries);

}  // namespace RuntimeExceptionPlus
