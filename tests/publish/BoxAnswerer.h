#pragma once

// Answers the real message boxes of the publishing window as a user would:
// a timer looks for the active modal box while the box's own exec() runs,
// leaves it standing for a while (so that whatever the sockets still have
// queued runs inside the box's event loop), records what it says and clicks
// the button named for it.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <vector>

class BoxAnswerer : public QObject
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
        , myStandMs(standMs)
    {
        myTimer.setInterval(20);
        QObject::connect(&myTimer, &QTimer::timeout, this, [this] { look(); });
        myTimer.start();
    }

    std::vector<Seen> seen;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            myBox = nullptr;
            return;
        }
        if (box != myBox) {
            myBox = box;
            myUp.start();
            return;
        }
        if (myUp.elapsed() < myStandMs)
            return;
        Seen s;
        s.text = box->text();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            s.informative = label->text();
        const QString wanted = myChoice ? myChoice(s.text) : QString();
        s.clicked = wanted.isEmpty() ? QStringLiteral("OK") : wanted;
        myBox = nullptr;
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
    int myStandMs;
    QTimer myTimer;
    QPointer<QMessageBox> myBox;
    QElapsedTimer myUp;
};
