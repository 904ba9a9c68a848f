#pragma once

// Answers the real message boxes of the publishing window as a user would
// (see ModalBoxWatcher), records what each says and clicks the button named
// for it.

#include "support/ModalBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <functional>
#include <vector>

class BoxAnswerer
{
public:
    struct Seen
    {
        QString text;
        QString informative;
        QString clicked;
    };

    // button: the text of the button to click for a box with that headline;
    // "OK" when it names none.
    using Choice = std::function<QString(const QString &headline)>;

    explicit BoxAnswerer(Choice choice, int standMs = 400)
        : myChoice(std::move(choice))
        , myWatcher([this](QMessageBox *box) { answer(box); }, standMs)
    {
    }

    std::vector<Seen> seen;

private:
    void answer(QMessageBox *box)
    {
        Seen s;
        s.text = box->text();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            s.informative = label->text();
        const QString wanted = myChoice ? myChoice(s.text) : QString();
        s.clicked = wanted.isEmpty() ? QStringLiteral("OK") : wanted;
        for (QAbstractButton *b : box->buttons()) {
            if (b->text().remove(u'&') == s.clicked) {
                seen.push_back(s);
                b->click();
                return;
            }
        }
        s.clicked = QStringLiteral("(closed)");
        seen.push_back(s);
        box->done(0);
    }

    Choice myChoice;
    testenv::ModalBoxWatcher myWatcher;
};
