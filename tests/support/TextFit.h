#pragma once

// The texts of a window, joined by " | ", that do not fit the place its layout gives them: a
// button caption wider than its button, a wrapped label with more lines than
// its height holds, a one-line label wider than itself. Windows laid out at
// fixed places must hold their texts in the desktop's own fonts.

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <string>

namespace testenv {

inline std::string clippedTexts(const QWidget *window)
{
    QStringList clipped;
    for (const QPushButton *button : window->findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        // Room for the frame and a little air on each side.
        if (button->fontMetrics().horizontalAdvance(button->text()) + 8 > button->width())
            clipped << button->text();
    }
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty() || label->textFormat() != Qt::PlainText)
            continue;
        const bool fits = label->wordWrap()
                              ? label->heightForWidth(label->width()) <= label->height()
                              : label->fontMetrics().horizontalAdvance(label->text()) <= label->width();
        if (!fits)
            clipped << label->text();
    }
    return clipped.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace testenv
