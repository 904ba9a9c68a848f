// The exclusion-rule dialog, the About window and the application commands
// (Preferences, About, the manual).

#include "app/AboutWindow.h"
#include "app/AppCommands.h"
#include "app/ModalPrompts.h"
#include "app/TrevalonApplication.h"
#include "app/WNDFilterRules.h"
#include "app/MenuBar1.h"
#include "app/WNDPreferences.h"
#include "core/App.h"
#include "core/kCommonStrings.h"
#include "core/mLocalization.h"
#include "engine/rules/mConditions.h"
#include "review/WNDListErrors.h"
#include "review/WNDPreviewResults.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTest>
#include <QTextEdit>
#include <QWindow>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Records each prompt shown while it lives and always answers Yes; the destructor restores the
// previous handler.
struct Prompts
{
    QList<ModalPrompts::Prompt> shown;
    ModalPrompts::Handler previous;
    Prompts()
    {
        previous = ModalPrompts::SetHandler([this](QWidget *, const ModalPrompts::Prompt &p) {
            shown.append(p);
            return int(ModalPrompts::Yes);
        });
    }
    ~Prompts() { ModalPrompts::SetHandler(previous); }
};

// The press carries no key code, only text, so the field sees just the typed character. sendEvent
// delivers it at once, so the result can be checked on the next line.
void typeKey(QWidget *w, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// The defaults are "File Name" and "is", and OK stays disabled and has no effect while the text is
// empty. Index 2 is the full-path test, which takes "//" and enables OK. Switching to a name test
// and pressing OK strips the slashes, leaves nothing, clears the field and disables OK.
TEST(FilterRulesDialog, NeverAcceptsAnEmptyText)
{
    WNDFilterRules d;
    EXPECT_FALSE(d.OK);
    EXPECT_EQ(d.popFilter->currentText(), QStringLiteral("File Name"));
    EXPECT_EQ(d.popCondition->currentText(), QStringLiteral("is"));
    EXPECT_FALSE(d.OKBut->isEnabled());
    d.OKBut_Action();
    EXPECT_FALSE(d.OK);

    // Only slashes under a name test: nothing is left, so no OK.
    d.popFilter->setCurrentIndex(2);
    d.txtCondition->setText(QStringLiteral("//"));
    EXPECT_TRUE(d.OKBut->isEnabled());
    d.popFilter->setCurrentIndex(1);
    d.OKBut_Action();
    EXPECT_FALSE(d.OK);
    EXPECT_TRUE(d.txtCondition->text().isEmpty());
    EXPECT_FALSE(d.OKBut->isEnabled());
}

// Under a name test a typed "/" is dropped, and one prompt with kNoSlashesMsg is shown. Under the
// full-path test slashes are typed without a prompt. OK under a name test removes them ("a/b"
// becomes "ab"), accepts and hides.
TEST(FilterRulesDialog, SlashesAreKeptOutOfNameTests)
{
    Prompts prompts;
    WNDFilterRules d;
    d.show();
    d.txtCondition->setText(QStringLiteral("a"));
    typeKey(d.txtCondition, QStringLiteral("/"));
    EXPECT_EQ(d.txtCondition->text(), QStringLiteral("a"));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].headline, mLocalization::kNoSlashesMsg());

    d.popFilter->setCurrentIndex(2);  // Full Path takes slashes
    typeKey(d.txtCondition, QStringLiteral("/"));
    typeKey(d.txtCondition, QStringLiteral("b"));
    EXPECT_EQ(d.txtCondition->text(), QStringLiteral("a/b"));
    EXPECT_EQ(prompts.shown.size(), 1);

    // Switching back to a name test: OK strips the slashes it finds.
    d.popFilter->setCurrentIndex(0);
    d.OKBut_Action();
    EXPECT_TRUE(d.OK);
    EXPECT_EQ(d.txtCondition->text(), QStringLiteral("ab"));
    EXPECT_FALSE(d.isVisible());
}

// Cancel clears the text, hides, and leaves OK false.
TEST(FilterRulesDialog, CancelEmptiesTheTextAndHides)
{
    WNDFilterRules d;
    d.txtCondition->setText(QStringLiteral("x"));
    d.show();
    d.PushButton2_Action();
    EXPECT_FALSE(d.OK);
    EXPECT_TRUE(d.txtCondition->text().isEmpty());
    EXPECT_FALSE(d.isVisible());

    // Shown modally as a sheet: OK ends the wait.
    auto parent = std::make_unique<QWidget>();
    parent->show();
    WNDFilterRules modal;
    // ShowModalWithin blocks until the dialog closes, so this zero-delay timer runs inside its
    // wait, then fills the field and clicks OK to end it.
    QTimer::singleShot(0, &modal, [&modal] {
        modal.txtCondition->setText(QStringLiteral("logo.png"));
        modal.OKBut->click();
    });
    modal.ShowModalWithin(parent.get());
    EXPECT_TRUE(modal.OK);
    EXPECT_EQ(modal.txtCondition->text(), QStringLiteral("logo.png"));
}

TEST(FilterRulesDialog, AnOpenListTakesEscapeAndReturnBeforeTheDialog)
{
    WNDFilterRules d;
    d.txtCondition->setText(QStringLiteral("x"));
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // Keys as the window system delivers them: to an open list's window, or
    // else to the dialog's.
    auto press = [](WNDFilterRules &dialog, Qt::Key key) {
        QWidget *popup = QApplication::activePopupWidget();
        QWindow *target = popup ? popup->windowHandle() : dialog.windowHandle();
        ASSERT_NE(target, nullptr);
        if (!popup)
            QApplication::setActiveWindow(&dialog);
        QTest::keyClick(target, key);
        QApplication::processEvents();
    };

    // Escape closes the open list, not the dialog.
    d.popFilter->setFocus();
    d.popFilter->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    press(d, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.txtCondition->text(), QStringLiteral("x"));

    // Return chooses the list's item and leaves the dialog open.
    d.popCondition->setFocus();
    d.popCondition->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    press(d, Qt::Key_Down);
    press(d, Qt::Key_Return);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(d.popCondition->currentIndex(), 1);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.OK);

    // With the list closed, Return presses OK from the text field...
    d.txtCondition->setFocus();
    press(d, Qt::Key_Return);
    EXPECT_TRUE(d.OK);
    EXPECT_FALSE(d.isVisible());

    // ...and Escape presses Cancel from a closed list.
    WNDFilterRules e;
    e.txtCondition->setText(QStringLiteral("y"));
    e.show();
    QApplication::setActiveWindow(&e);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
    e.popFilter->setFocus();
    press(e, Qt::Key_Escape);
    EXPECT_FALSE(e.isVisible());
    EXPECT_FALSE(e.OK);
    EXPECT_TRUE(e.txtCondition->text().isEmpty());
}

TEST(AboutWindowTest, ShortAndLongFormsAndTheirTexts)
{
    AboutWindow *w = AboutWindow::Instance();
    EXPECT_EQ(AboutWindow::Instance(), w);
    EXPECT_EQ(w->StatAppName->text(), QApplication::applicationName());
    EXPECT_EQ(w->StatAppVersion->text(), QStringLiteral("Version ") + AppCommands::LongVersion());
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_TRUE(w->StatAppCopyright->text().endsWith(year + QStringLiteral(". All Rights Reserved")));

    ASSERT_TRUE(AppCommands::_HelpAbout_Action());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->EditAppCredits->isVisible());
    EXPECT_EQ(w->StatAppCopyright->y(), 132);
    EXPECT_EQ(w->height(), 200);
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMinimizeButtonHint);

    w->Show(true);
    EXPECT_TRUE(w->EditAppCredits->isVisible());
    EXPECT_EQ(w->EditAppCredits->y(), 132);
    EXPECT_EQ(w->StatAppCopyright->y(), 280);
    EXPECT_EQ(w->height(), 326);
    EXPECT_FALSE(w->EditAppCredits->toPlainText().contains(QLatin1Char('<')));
    EXPECT_TRUE(w->EditAppCredits->toPlainText().contains(QStringLiteral("osmundsoft")));

    // Closing returns false and deletes the window later. Posting the deferred deletes runs that
    // deletion without an event loop, after which Existing() is null.
    EXPECT_FALSE(w->_FileCloseWindow_Action());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(AboutWindow::Existing(), nullptr);
}

// Tags match in either case. "<>" and the span vanish, and the font tag sets the point size. The
// plain text is "aboldplainitxybign". A cursor's charFormat describes the character before its
// position, hence pos + 1. For example, 14 is the "b" of "big", at size 20. With false, the text
// is kept literally.
TEST(AboutWindowTest, CreditTagsBecomeStyles)
{
    AboutWindow *w = AboutWindow::Instance();
    w->SetCreditsFieldText(QStringLiteral("a<B>bold</b>plain<i>it</I><>x<span class=\"q\">y<font size=\"20\">big</font>n"),
                           true);
    QTextEdit *area = w->EditAppCredits;
    EXPECT_EQ(area->toPlainText(), QStringLiteral("aboldplainitxybign"));
    auto formatAt = [area](int pos) {
        QTextCursor c(area->document());
        c.setPosition(pos + 1);
        return c.charFormat();
    };
    EXPECT_EQ(formatAt(1).fontWeight(), QFont::Bold);        // "b" of bold
    EXPECT_NE(formatAt(5).fontWeight(), QFont::Bold);        // "p" of plain
    EXPECT_TRUE(formatAt(10).fontItalic());                  // "i" of it
    EXPECT_FALSE(formatAt(12).fontItalic());                 // "x"
    EXPECT_EQ(formatAt(14).fontPointSize(), 20);             // "b" of big
    EXPECT_NE(formatAt(17).fontPointSize(), 20);             // "n"
    EXPECT_EQ(area->textCursor().position(), 0);

    w->SetCreditsFieldText(QStringLiteral("<b>kept</b>"), false);
    EXPECT_EQ(area->toPlainText(), QStringLiteral("<b>kept</b>"));
    delete w;
}

TEST(ApplicationCommands, TheManualOpensOrItsAbsenceIsExplained)
{
    QList<QUrl> opened;
    // Records the URLs it is asked to open instead of launching anything, and reports success.
    AppCommands::OpenWithDesktop = [&opened](const QUrl &url) {
        opened << url;
        return true;
    };
    Prompts prompts;

    // The build lays the manual out beside the executables.
    ASSERT_TRUE(QFileInfo::exists(AppCommands::ManualFile().path())) << AppCommands::ManualFile().path().toStdString();
    // The command returns false whether or not the manual is found.
    EXPECT_FALSE(AppCommands::_HelpTrevalonHelp_Action());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("Resources/Trevalon Manual.html")));
    EXPECT_TRUE(prompts.shown.isEmpty());

    // Without it: the message names the program where the text has "^0".
    const QString elsewhere = testenv::makeDir(QStringLiteral("bin"));
    // An empty folder stands in as the executable's folder, so the manual is not found there. The
    // empty string afterwards restores the default.
    App::instance().SetExecutableFolder(elsewhere);
    EXPECT_FALSE(AppCommands::_HelpTrevalonHelp_Action());
    App::instance().SetExecutableFolder(QString());
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].headline, kCommonStrings::kCantFindHelp());
    EXPECT_EQ(prompts.shown[0].explanation,
              mLocalization::ReplacePlaceholders(kCommonStrings::kCantFindHelpExpl(),
                                                 {App::instance().ExecutableFile().name()}));
    EXPECT_FALSE(prompts.shown[0].explanation.contains(QStringLiteral("^0")));
    AppCommands::OpenWithDesktop = nullptr;
}

// Loads the default conditions when none are loaded yet, and sends the default save folder to a
// test folder. A second Preferences command reuses the open window: it is the same object, and the
// unchecked box keeps its state.
TEST(ApplicationCommands, PreferencesOpensOneWindow)
{
    if (mConditions::Conditions().empty())
        mConditions::LoadDefaultConditions();
    WNDPreferences::DefaultSaveFolder = [] { return std::optional<FolderItem>(FolderItem(testenv::makeDir("Out"))); };
    EXPECT_FALSE(AppCommands::_EditPreferences_Action());
    WNDPreferences *first = WNDPreferences::Existing();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    first->chkOptimizePNG->setChecked(false);
    AppCommands::_EditPreferences_Action();
    EXPECT_EQ(WNDPreferences::Existing(), first);
    EXPECT_FALSE(first->chkOptimizePNG->isChecked());
    delete first;
}

}  // namespace

// Messages from code without widgets carry file names and system reasons: a
// name that looks like markup is shown as the characters it holds.
TEST(ApplicationCommands, MessagesFromBelowTheWindowsShowTheirTextAsWritten)
{
    // ShowMessage waits in a modal box, so a 10 ms timer finds it, reads the headline's and the
    // informative label's text formats, and accepts it to end the wait. The label is found by the
    // object name Qt's message box gives it.
    Qt::TextFormat headline = Qt::AutoText, explanation = Qt::AutoText;
    QString shownHeadline;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        headline = box->textFormat();
        shownHeadline = box->text();
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            explanation = label->textFormat();
        box->accept();
    });
    poll.start(10);
    TrevalonApplication::ShowMessage({QStringLiteral("<b>index</b>.html could not be read."),
                                      QStringLiteral("<font color=red>Permission denied</font>")});
    EXPECT_EQ(shownHeadline, QStringLiteral("<b>index</b>.html could not be read."));
    EXPECT_EQ(headline, Qt::PlainText);
    EXPECT_EQ(explanation, Qt::PlainText);
}

// Each key is tried on each kind of window. A window counts as closed when it is hidden or has
// been deleted, which nulls the QPointer. A window still alive is deleted so that the next round
// opens a fresh one.
TEST(WindowKeysTest, EscapeAndCtrlWCloseEveryWindowOfTheKindAlike)
{
    MenuBar1::Shared();
    const struct
    {
        const char *what;
        std::function<QWidget *()> open;
    } windows[] = {
        {"Preferences", [] { return static_cast<QWidget *>(WNDPreferences::Instance()); }},
        {"About",
         [] {
             AboutWindow::Instance()->Show(true);
             return static_cast<QWidget *>(AboutWindow::Existing());
         }},
        {"HTML Errors",
         [] {
             WNDListErrors *w = WNDListErrors::Instance();
             // A single warning line, so that the errors window has something to show.
             w->LoadErrors(QStringLiteral("line 3 column 1 - Warning: <img> lacks \"alt\" attribute\n"));
             return static_cast<QWidget *>(w);
         }},
        {"comparison", [] { return static_cast<QWidget *>(WNDPreviewResults::Instance()); }},
    };
    const struct
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{"Escape", Qt::Key_Escape, Qt::NoModifier}, {"Ctrl+W", Qt::Key_W, Qt::ControlModifier}};
    for (const auto &k : keys) {
        for (const auto &c : windows) {
            QPointer<QWidget> w = c.open();
            ASSERT_TRUE(w) << c.what;
            w->activateWindow();
            QApplication::setActiveWindow(w);
            ASSERT_TRUE(QTest::qWaitForWindowActive(w)) << c.what;
            // The key goes where the user's typing goes: the focused control.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : w.data();
            QTest::keyClick(target, k.key, k.modifiers);
            EXPECT_TRUE(testenv::waitFor([&] { return w.isNull() || !w->isVisible(); }, 10000))
                << c.what << " stays open after " << k.name;
            if (w)
                delete w.data();
        }
    }
}
