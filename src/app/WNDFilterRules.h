#pragma once

// The "New Filter" sheet: one exclusion rule's three inputs (which name of a
// file is tested, how, and against which text). The caller makes a fresh
// dialog per use, may preset it, shows it with ShowModalWithin, reads the
// controls and OK once it has hidden itself, and closes it.
//
// OK is offered only while the text holds something that survives the slash
// removal of the two name tests: an empty rule would match every file.

#include "controls/WindowMenuWindow.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class cAppIcon;

class WNDFilterRules : public WindowMenuWindow
{
    Q_OBJECT
public:
    explicit WNDFilterRules(QWidget *parent = nullptr);

    // Set by the OK button; nothing sets it back.
    bool OK = false;

    cAppIcon *cAppIcon1 = nullptr;
    QLabel *StaticText3 = nullptr;
    QLabel *StaticText1 = nullptr;
    QComboBox *popFilter = nullptr;      // index = FileFilter::Filter
    QLabel *StaticText2 = nullptr;
    QComboBox *popCondition = nullptr;   // index = FileFilter::Condition
    QLineEdit *txtCondition = nullptr;
    QPushButton *PushButton2 = nullptr;  // "Cancel"
    QPushButton *OKBut = nullptr;        // "OK"

    // The text as OK would take it: without "/" for the two name tests.
    QString CleanedText() const;

    // The handlers, callable by tests.
    void txtCondition_TextChange();
    // True when the key was swallowed.
    bool txtCondition_KeyDown(const QString &key);
    void OKBut_Action();
    void PushButton2_Action();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool NamesOnly() const;
};
