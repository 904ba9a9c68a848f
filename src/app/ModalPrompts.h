#pragma once

// The message boxes of the application's own windows: a headline with an
// explanation below it, and the Yes/No question. They go through replaceable
// handlers so that tests can answer them without a modal loop.

#include <QString>

#include <functional>

class QWidget;

namespace ModalPrompts {

// How the explanation is shown: as plain text (never interpreted as markup,
// for texts that came from outside the program) or as the toolkit decides.
enum class TextFormat { Auto, Plain };

// Answers of Ask.
enum Answer { Yes = 6, No = 7 };

struct Prompt
{
    QString headline;
    QString explanation;
    TextFormat format = TextFormat::Auto;
    bool question = false;  // Yes (the default) and No, with the stop icon
};

using Handler = std::function<int(QWidget *parent, const Prompt &prompt)>;

// A modal box with OK.
void Tell(QWidget *parent, const QString &headline, const QString &explanation,
          TextFormat format = TextFormat::Auto);
// A modal Yes/No box; answers Yes or No.
int Ask(QWidget *parent, const QString &headline, const QString &explanation);

// Installs handler in place of the message boxes and returns the one it
// replaces; an empty handler puts the message boxes back.
Handler SetHandler(Handler handler);

}  // namespace ModalPrompts
