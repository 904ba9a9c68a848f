/*
 * Routes speech either to an installed handler or, by default, to a detached spd-say process.
 * handler() holds the one process-wide handler in a function-local static, which SetHandler swaps
 * out, returning the old one.
 */
#include "controls/TextSpeech.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

void speakWithService(const QString &text, bool interrupt)
{
    // The lookup happens once per process; if spd-say is missing at that first call, default
    // speech stays silent until restart.
    static const QString program = QStandardPaths::findExecutable(QStringLiteral("spd-say"));
    if (program.isEmpty())
        return;
    QStringList args;
    if (interrupt)
        args << QStringLiteral("--cancel");
    if (!text.trimmed().isEmpty())
        args << QStringLiteral("--") << text;  // the text is never read as an option
    if (args.isEmpty())
        return;
    QProcess::startDetached(program, args);
}

TextSpeech::Handler &handler()
{
    static TextSpeech::Handler h;
    return h;
}

}  // namespace

namespace TextSpeech {

void Speak(const QString &text, bool interrupt)
{
    if (handler())
        handler()(text, interrupt);
    else
        speakWithService(text, interrupt);
}

Handler SetHandler(Handler h)
{
    Handler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

}  // namespace TextSpeech
