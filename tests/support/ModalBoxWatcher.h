#pragma once

// Answers a window's real message boxes as a user would: a timer looks for
// the active modal box while the box's own exec() runs, leaves it standing
// for a while (so that whatever is still queued, a socket's replies say,
// runs inside the box's event loop), then hands it over to be answered.

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace testenv {

class ModalBoxWatcher : public QObject
{
public:
    // answer reads the box and presses one of its buttons (or closes it).
    using Answer = std::function<void(QMessageBox *box)>;

    ModalBoxWatcher(Answer answer, int standMs)
        : myAnswer(std::move(answer))
        , myStandMs(standMs)
    {
        myTimer.setInterval(20);
        QObject::connect(&myTimer, &QTimer::timeout, this, [this] { look(); });
        myTimer.start();
    }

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
        myBox = nullptr;
        myAnswer(box);
    }

    Answer myAnswer;
    int myStandMs;
    QTimer myTimer;
    QPointer<QMessageBox> myBox;
    QElapsedTimer myUp;
};

}  // namespace testenv
