#pragma once

#include <QString>

#include <functional>

// Speech output for the text controls' Speech commands. The default speaks
// through the desktop's speech service (spd-say) when it is installed and
// does nothing otherwise; tests install a recording handler.
namespace TextSpeech {

using Handler = std::function<void(const QString &text, bool interrupt)>;

void Speak(const QString &text, bool interrupt = true);
// Installs handler and returns the one it replaces; empty puts the default back.
Handler SetHandler(Handler handler);

}  // namespace TextSpeech
