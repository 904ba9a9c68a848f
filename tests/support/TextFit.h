#pragma once

// The texts of a window, joined by " | ", that do not fit the place its layout gives them: a
// button caption wider than its button, a wrapped label with more lines than
// its height holds, a one-line label wider than itself. Windows laid out at
// fixed places must hold their texts in the desktop's own fonts.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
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

// The plain texts of a window's wrapped labels that cannot be read whole
// where the window shows them, each with why: a word wider than the label
// (its minimum width), more lines than its height holds, or a label that
// reaches past the window's edge. A label in a scroll area counts as shown
// when the area lies within the window and scrolls to every line of it.
inline std::string unreadableTexts(const QWidget *window)
{
    QStringList unreadable;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty() || label->textFormat() != Qt::PlainText
            || !label->wordWrap())
            continue;
        const QString text = label->text().left(80);
        if (label->minimumSizeHint().width() > label->width())
            unreadable << QStringLiteral("a word wider than its label: ") + text;
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            unreadable << QStringLiteral("%1 of %2 px high: ").arg(label->height()).arg(needed) + text;
        const QWidget *viewport = label->parentWidget();
        const auto *scroller = viewport ? qobject_cast<const QScrollArea *>(viewport->parentWidget()) : nullptr;
        if (scroller && scroller->widget() == label) {
            const QRect area(scroller->mapTo(window, QPoint(0, 0)), scroller->size());
            const int reach = scroller->verticalScrollBar()->maximum() + viewport->height();
            if (!window->rect().contains(area) || label->width() > viewport->width() || reach < needed)
                unreadable << QStringLiteral("a scroll area that shows %1 of %2 px: ").arg(reach).arg(needed) + text;
        } else {
            const QRect shown(label->mapTo(window, QPoint(0, 0)), QSize(label->width(), needed));
            if (!window->rect().contains(shown))
                unreadable << QStringLiteral("past the window's edge: ") + text;
        }
    }
    return unreadable.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace testenv
