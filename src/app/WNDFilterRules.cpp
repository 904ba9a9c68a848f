/*
 * Holds the behaviour of the "New Filter" sheet: a fixed layout built in code, plus handlers that
 * decide when the rule text may be accepted. Text flows from the line edit through a key filter,
 * which refuses a typed slash for the two name tests, then to the OK handler, which strips any
 * remaining slashes before hiding the sheet. Cancel, Escape and a close by other means all leave
 * the text empty, so an empty text after the sheet hides means no rule. OK is the only state the
 * caller reads besides the controls.
 */
#include "app/WNDFilterRules.h"

#include "app/ModalPrompts.h"
#include "controls/cAppIcon.h"
#include "core/mLocalization.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

WNDFilterRules::WNDFilterRules(QWidget *parent) : WindowMenuWindow(parent)
{
    SetFrame(SheetFrame);
    SetMinimizeButton(false);
    SetZoomIcon(false);
    SetTitle(QStringLiteral("New Filter"));
    setFixedSize(508, 153);

    auto *content = new QWidget(this);
    setCentralWidget(content);

    cAppIcon1 = new cAppIcon(content);
    cAppIcon1->setGeometry(20, 14, 64, 64);

    StaticText3 = new QLabel(QStringLiteral("Do not optimize files that meet this condition."), content);
    StaticText3->setGeometry(96, 14, 392, 20);
    QFont small = StaticText3->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    StaticText3->setFont(small);

    StaticText1 = new QLabel(QStringLiteral("Filter:"), content);
    StaticText1->setGeometry(96, 47, 63, 20);
    popFilter = new QComboBox(content);
    popFilter->addItems({QStringLiteral("File Name"), QStringLiteral("Parent Folder"), QStringLiteral("Full Path")});
    popFilter->setGeometry(171, 46, 317, 20);

    StaticText2 = new QLabel(QStringLiteral("Condition:"), content);
    StaticText2->setGeometry(96, 81, 69, 20);
    popCondition = new QComboBox(content);
    popCondition->addItems({QStringLiteral("is"), QStringLiteral("contains")});
    popCondition->setGeometry(171, 80, 110, 20);

    txtCondition = new QLineEdit(content);
    txtCondition->setGeometry(293, 79, 195, 22);
    // Key presses in the text field pass through eventFilter before the field inserts them, which
    // is how a typed slash is stopped.
    txtCondition->installEventFilter(this);

    PushButton2 = new QPushButton(QStringLiteral("Cancel"), content);
    PushButton2->setGeometry(314, 113, 80, 20);
    OKBut = new QPushButton(QStringLiteral("OK"), content);
    OKBut->setGeometry(408, 113, 80, 20);
    OKBut->setDefault(true);

    setTabOrder(popFilter, popCondition);
    setTabOrder(popCondition, txtCondition);
    setTabOrder(txtCondition, OKBut);
    setTabOrder(OKBut, PushButton2);

    connect(txtCondition, &QLineEdit::textChanged, this, [this] { txtCondition_TextChange(); });
    connect(OKBut, &QPushButton::clicked, this, [this] { OKBut_Action(); });
    connect(PushButton2, &QPushButton::clicked, this, [this] { PushButton2_Action(); });

    // Runs the enable rule once for the initial empty text, so OK starts disabled until something
    // is typed or preset.
    txtCondition_TextChange();
}

bool WNDFilterRules::NamesOnly() const
{
    // Indices 0 ("File Name") and 1 ("Parent Folder") test a single name, which cannot hold a
    // slash; index 2 ("Full Path") keeps slashes.
    return popFilter->currentIndex() < 2;
}

QString WNDFilterRules::CleanedText() const
{
    // Example: "img/x" becomes "imgx" under "File Name" and stays "img/x" under "Full Path".
    QString text = txtCondition->text();
    if (NamesOnly())
        text.remove(QLatin1Char('/'));
    return text;
}

void WNDFilterRules::txtCondition_TextChange()
{
    // Tests the raw text, not the cleaned one, so "/" alone enables OK; OKBut_Action then catches
    // that case.
    OKBut->setEnabled(!txtCondition->text().isEmpty());
}

bool WNDFilterRules::txtCondition_KeyDown(const QString &key)
{
    // Only a typed slash is stopped here; pasted or preset slashes are removed later by
    // CleanedText.
    if (key == QLatin1String("/") && NamesOnly()) {
        QApplication::beep();
        ModalPrompts::Tell(this, mLocalization::kNoSlashesMsg(), QString());
        // True makes eventFilter consume the key press, so the slash never reaches the field.
        return true;
    }
    return false;
}

void WNDFilterRules::OKBut_Action()
{
    // Example: "//" under "File Name" cleans to "", so the rule is refused and the dialog stays
    // open.
    const QString cleaned = CleanedText();
    if (cleaned.isEmpty()) {
        // Nothing would be left to compare: such a rule would match every
        // file, so the dialog stays open without it.
        if (cleaned != txtCondition->text())
            txtCondition->setText(cleaned);
        OKBut->setEnabled(false);
        QApplication::beep();
        return;
    }
    // OK is set before the text is rewritten and the sheet hides, so the caller sees an accepted
    // rule with the cleaned text.
    OK = true;
    if (cleaned != txtCondition->text())
        txtCondition->setText(cleaned);
    // The sheet only hides; it is not closed, so the caller can still read the controls and OK
    // afterwards.
    hide();
}

void WNDFilterRules::PushButton2_Action()
{
    // Cancel is signalled by the empty text; OK is left as it was.
    txtCondition->setText(QString());
    hide();
}

bool WNDFilterRules::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtCondition && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys with no text, such as arrows or modifiers, are never swallowed.
        if (!key->text().isEmpty() && txtCondition_KeyDown(key->text()))
            return true;
    }
    return WindowMenuWindow::eventFilter(watched, event);
}

void WNDFilterRules::keyPressEvent(QKeyEvent *event)
{
    // Return and Enter press the default button and Escape the cancel button,
    // wherever the focus is. They come here only when the focused control
    // leaves them, so an open drop-down list takes them first: Escape there
    // closes the list, not the dialog.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // With OK disabled because the text is empty, Return does nothing.
        if (OKBut->isEnabled())
            OKBut_Action();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        PushButton2_Action();
        return;
    }
    WindowMenuWindow::keyPressEvent(event);
}

void WNDFilterRules::closeEvent(QCloseEvent *event)
{
    // Closed by other means than its buttons while shown: taken as Cancel.
    if (isVisible() && !OK)
        txtCondition->setText(QString());
    WindowMenuWindow::closeEvent(event);
}
