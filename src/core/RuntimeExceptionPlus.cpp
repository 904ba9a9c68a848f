/*
 * Implements the exception trail. Cascade rethrows the exception being handled with a label
 * appended, first wrapping a foreign std::exception so it can carry one. stackTrace and
 * setStackTrace read the trail and replace it.
 */
#include "core/RuntimeExceptionPlus.h"

// The UTF-8 copy is kept as a member so what() can return a pointer valid for the exception's
// lifetime.
RuntimeException::RuntimeException(const QString &message, int errorNumber)
    : m_message(message), m_errorNumber(errorNumber), m_what(message.toUtf8())
{
}

namespace RuntimeExceptionPlus {

void Cascade(const QString &label)
{
    if (!std::current_exception())
        throw NilObjectException(QStringLiteral("No exception to pass on"));
    try {
        throw;
    } catch (RuntimeException &e) {
        // Caught by non-const reference, so the label goes into the in-flight object itself and
        // "throw;" rethrows it with its derived type.
        e.Trail.append(label);
        throw;
    } catch (const std::exception &e) {
        // The wrapper keeps only the text: the original type is lost and the error number is 0.
        RuntimeException wrapped(QString::fromUtf8(e.what()));
        wrapped.Trail.append(label);
        throw wrapped;
    }
    // Anything else left the try block above unchanged; this is never reached.
    std::terminate();
}

QString stackTrace(const std::exception &e)
{
    const auto *runtime = dynamic_cast<const RuntimeException *>(&e);
    if (!runtime)
        return QString();
    QString text;
    for (const QString &entry : runtime->Trail) {
        text += u'\n';
        text += entry;
    }
    return text;
}

void setStackTrace(RuntimeException &e, const QStringList &entries)
{
    e.Trail = entries;
}

}  // namespace RuntimeExceptionPlus
