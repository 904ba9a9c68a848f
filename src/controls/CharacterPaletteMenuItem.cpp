/*
 * Provides the Special Characters menu item and the one shared floating picker it shows. The
 * picker builds one tool button per character and follows the application's focus changes to
 * remember the last control outside its own window. On a click it sends the character to that
 * control as a committed input-method string, then emits Inserted.
 */
#include "controls/CharacterPaletteMenuItem.h"

#include <QApplication>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QToolButton>

CharacterPaletteMenuItem::CharacterPaletteMenuItem(QObject *parent) : MenuItem(parent)
{
    SetText(QStringLiteral("Special Characters..."));
}

bool CharacterPaletteMenuItem::Event_Action()
{
    // Showing and raising the picker leave the focus where it was, because its window neither
    // accepts focus nor activates when shown.
    CharacterPicker *picker = CharacterPicker::Shared();
    picker->show();
    picker->raise();
    return true;
}

QStringList CharacterPicker::Characters()
{
    static const QStringList chars = [] {
        const char16_t table[] = u"©®™§¶†‡•…–—‘’‚“”„«»‹›°±×÷≠≈≤≥∞√∑∏∫∂µπΩΔ¼½¾¹²³€£¥¢¤ƒ¡¿ß"
                                  u"æÆœŒøØåÅçÇñÑ→←↑↓↔⇒✓✗★☆♠♣♥♦¬¦ªº";
        QStringList list;
        // Each UTF-16 code unit of the table becomes one single-character entry; the loop stops at
        // the terminating zero.
        for (const char16_t *c = table; *c; ++c)
            list.append(QString(QChar(*c)));
        list.append(QString(QChar(0x00A0)));  // no-break space
        return list;
    }();
    return chars;
}

CharacterPicker::CharacterPicker(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus)
{
    setWindowTitle(QStringLiteral("Special Characters"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto *grid = new QGridLayout(this);
    grid->setSpacing(2);
    grid->setContentsMargins(6, 6, 6, 6);
    const QStringList chars = Characters();
    constexpr int columns = 12;
    for (int i = 0; i < chars.size(); ++i) {
        auto *button = new QToolButton(this);
        const QString c = chars.at(i);
        // A no-break space would show as an empty button, so it is labelled by name; the text
        // inserted is still the character itself.
        button->setText(c.at(0) == QChar(0x00A0) ? QStringLiteral("nbsp") : c);
        // Example: code 0xA0 formats as "U+00a0", and uppercasing gives "U+00A0".
        button->setToolTip(QStringLiteral("U+%1").arg(c.at(0).unicode(), 4, 16, QLatin1Char('0')).toUpper());
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setMinimumSize(26, 26);
        button->setObjectName(QStringLiteral("char%1").arg(i));
        connect(button, &QToolButton::clicked, this, [this, c] { Insert(c); });
        // Twelve buttons per row: entry 13 goes to row 1, column 1.
        grid->addWidget(button, i / columns, i % columns);
    }
    // Follow the focus so that the control last edited stays the target.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() != this)
            mLastTarget = now;
    });
    mLastTarget = QApplication::focusWidget();
}

CharacterPicker *CharacterPicker::Shared()
{
    static QPointer<CharacterPicker> picker;
    // The QPointer turns null if the picker is deleted, so the next call creates a new one.
    if (!picker)
        picker = new CharacterPicker();
    return picker;
}

QWidget *CharacterPicker::Target() const
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() != this)
        return focus;
    return mLastTarget;
}

void CharacterPicker::Insert(const QString &text)
{
    QWidget *target = Target();
    // Controls that do not take input-method events are skipped, and Inserted is not emitted for
    // them.
    if (!target || !target->testAttribute(Qt::WA_InputMethodEnabled))
        return;
    // A committed input-method string reaches every text control the same way.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
    Q_EMIT Inserted(text);
}
