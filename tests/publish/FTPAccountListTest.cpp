/*
 * Drives an FTPAccountList in a shown window with real mouse clicks and key presses.
 * AddRemoveButtons are attached to the list, and a spare QLineEdit stands for the window's account
 * fields. The fixture records every account that AccountSelected reports. It seeds the list with
 * three accounts and a null entry, so each test starts from the rows Zeta, Alpha, Mid with nothing
 * selected. The tests check that the list keeps the given order, that selection switches the
 * Remove button, that Add appends a row and opens its name for editing, that Remove selects the
 * neighbouring row, and that a field loses the focus before the selection moves.
 */
#include "controls/AddRemoveButtons.h"
#include "publish/FTPAccountList.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Builds an account with only a name and, if given, a server; every other field keeps its default.
std::shared_ptr<FTPAccountItem> named(const QString &name, const QString &server = QString())
{
    auto a = std::make_shared<FTPAccountItem>();
    a->Name = name;
    a->server = server;
    return a;
}

// The list with its buttons and a field, in a shown window.
class FTPAccountListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&window);
        list = new FTPAccountList(&window);
        buttons = new AddRemoveButtons(&window);
        field = new QLineEdit(&window);
        layout->addWidget(list);
        layout->addWidget(buttons);
        layout->addWidget(field);
        // The buttons must be attached before any test clicks them; the tests click near the left
        // edge for Add and near the right edge for Remove.
        list->AttachButtons(buttons);
        QObject::connect(list, &FTPAccountList::AccountSelected,
                         [this](std::shared_ptr<FTPAccountItem> a) { selected.push_back(a); });
        window.resize(200, 320);
        window.show();
        // Clicks are placed by widget geometry, so the window must be exposed first; a failure
        // here ends the test before any click.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        a = named(QStringLiteral("Zeta"), QStringLiteral("z.example"));
        b = named(QStringLiteral("Alpha"), QStringLiteral("a.example"));
        c = named(QStringLiteral("Mid"));
        // The null entry is dropped: names() expects three rows and Accounts() returns a, b, c
        // without it, so row 1 is Alpha, account b.
        list->SetAccounts({a, nullptr, b, c});
    }

    void click(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Clicks the centre of the row's first cell, as a user would; the modifiers let a test
        // Control-click.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->CellRect(row, 0).center());
    }
    QStringList names() const
    {
        // Reads the first column from top to bottom, so a comparison checks the order shown.
        QStringList texts;
        for (int row = 0; row < list->ListCount(); ++row)
            texts << list->Cell(row, 0);
        return texts;
    }

    QWidget window;
    FTPAccountList *list = nullptr;
    AddRemoveButtons *buttons = nullptr;
    QLineEdit *field = nullptr;
    std::shared_ptr<FTPAccountItem> a, b, c;
    // Every account AccountSelected reported, in order; the tests read the last one.
    std::vector<std::shared_ptr<FTPAccountItem>> selected;
};

}  // namespace

TEST_F(FTPAccountListTest, ShowsTheAccountsInTheirOrderAndNeverSortsThem)
{
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Mid")}));
    EXPECT_EQ(list->Heading(0), QStringLiteral("FTP Accounts"));
    EXPECT_EQ(list->SelCount(), 0);
    EXPECT_FALSE(buttons->RemoveEnabled());

    QHeaderView *heading = list->header();
    ASSERT_TRUE(heading->isVisible());
    // Clicks 10 pixels into the first heading section, half way down; in a sorting view this would
    // reorder the rows, so Zeta must still come before Alpha afterwards.
    QTest::mouseClick(heading->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(heading->sectionViewportPosition(0) + 10, heading->height() / 2));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Mid")}));
    EXPECT_EQ(list->Accounts(), (FTPAccounts::List{a, b, c}));
}

TEST_F(FTPAccountListTest, SelectingAnAccountReportsItAndEnablesRemove)
{
    // Row 1 holds b, not the null entry, since nulls never become rows.
    click(1);
    EXPECT_EQ(list->SelectedAccount(), b);
    ASSERT_FALSE(selected.empty());
    EXPECT_EQ(selected.back(), b);
    EXPECT_TRUE(buttons->RemoveEnabled());

    // Neither a click below the rows nor a Control-click clears the selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, list->viewport()->height() - 5));
    EXPECT_EQ(list->SelectedAccount(), b);
    // A Control-click on the selected row would deselect it in a multi-selection view; here b must
    // stay selected and Remove enabled.
    click(1, Qt::ControlModifier);
    EXPECT_EQ(list->SelectedAccount(), b);
    EXPECT_TRUE(buttons->RemoveEnabled());
}

TEST_F(FTPAccountListTest, AddAppendsANewAccountAndOpensItsNameForEditing)
{
    click(0);
    std::shared_ptr<FTPAccountItem> added;
    QObject::connect(list, &FTPAccountList::AccountAdded, [&](std::shared_ptr<FTPAccountItem> account) {
        added = account;
        account->server = QStringLiteral("from the fields");  // what the window does
    });
    // The click at (10,10) hits Add; AccountAdded fires during the click, so the handler's server
    // is set before the test reads the account.
    QTest::mouseClick(buttons, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->Name, QStringLiteral("New Account"));
    // A new account starts with port 0, passive mode on and no security.
    EXPECT_EQ(added->port, 0);
    EXPECT_TRUE(added->UsePassive);
    EXPECT_FALSE(added->secure);
    ASSERT_EQ(list->ListCount(), 4);
    EXPECT_EQ(list->Cell(3, 0), QStringLiteral("New Account"));
    EXPECT_EQ(list->AccountAt(3), added);
    // The new account is selected, so that the fields edit it next.
    EXPECT_EQ(list->SelectedAccount(), added);

    // The name is open for typing; leaving the cell renames the account.
    QLineEdit *editor = list->ActiveCell();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("My Server"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Waits up to five seconds for the editor to close; only then must the typed name have reached
    // the account.
    ASSERT_TRUE(QTest::qWaitFor([this] { return list->ActiveCell() == nullptr; }, 5000));
    EXPECT_EQ(added->Name, QStringLiteral("My Server"));

    // A name left empty comes back.
    list->EditCell(3, 0);
    ASSERT_NE(list->ActiveCell(), nullptr);
    list->ActiveCell()->clear();
    // Committing an empty text restores the previous name in both the cell and the account, so a
    // row never ends up without a name.
    list->CommitEdit();
    EXPECT_EQ(list->Cell(3, 0), QStringLiteral("My Server"));
    EXPECT_EQ(added->Name, QStringLiteral("My Server"));

    // A name still being typed when the accounts are taken is kept.
    list->EditCell(3, 0);
    list->ActiveCell()->setText(QStringLiteral("Typed"));
    // Accounts() is read while the editor is still open; the typed text must already be in the
    // last account's Name.
    EXPECT_EQ(list->Accounts().back()->Name, QStringLiteral("Typed"));
}

TEST_F(FTPAccountListTest, RemoveSelectsTheRowThatTakesItsPlace)
{
    // Each case removes one row of Zeta, Alpha, Mid. Removing row 1 moves Mid up into row 1;
    // removing the last row leaves Alpha in row 1; removing row 0 moves Alpha up into row 0. In
    // each case that row is then selected.
    const struct
    {
        int removed;
        QStringList left;
        int selectedRow;  // -1: none
    } cases[] = {
        {1, {QStringLiteral("Zeta"), QStringLiteral("Mid")}, 1},
        {2, {QStringLiteral("Zeta"), QStringLiteral("Alpha")}, 1},
        {0, {QStringLiteral("Alpha"), QStringLiteral("Mid")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.removed);
        // this->c because the loop variable c hides the fixture's account c.
        list->SetAccounts({a, b, this->c});
        click(c.removed);
        // Cleared so that selected.back() shows only what Remove reported.
        selected.clear();
        // The click 10 pixels from the buttons' right edge hits Remove.
        QTest::mouseClick(buttons, Qt::LeftButton, Qt::NoModifier, QPoint(buttons->width() - 10, 10));
        EXPECT_EQ(names(), c.left);
        EXPECT_EQ(list->ListIndex(), c.selectedRow);
        ASSERT_FALSE(selected.empty());
        // Remove must report the newly selected account through AccountSelected, so the fields
        // switch to it.
        EXPECT_EQ(selected.back(), list->AccountAt(c.selectedRow));
        EXPECT_TRUE(buttons->RemoveEnabled());
    }

    // The only row: nothing is left selected and "-" is switched off.
    list->SetAccounts({a});
    click(0);
    // With a single row, Remove leaves nothing to select, so the Remove button is switched off
    // again.
    QTest::mouseClick(buttons, Qt::LeftButton, Qt::NoModifier, QPoint(buttons->width() - 10, 10));
    EXPECT_EQ(list->ListCount(), 0);
    EXPECT_EQ(list->SelectedAccount(), nullptr);
    EXPECT_FALSE(buttons->RemoveEnabled());
    EXPECT_TRUE(list->Accounts().empty());
}

// The window writes its fields into the selected account when a field loses
// the focus; that must happen before another row becomes selected.
TEST_F(FTPAccountListTest, AFieldBeingEditedLosesTheFocusBeforeTheSelectionMoves)
{
    // Stands in for the window: it writes the field into whichever account is selected when
    // editingFinished fires, which happens when the field loses the focus.
    QObject::connect(field, &QLineEdit::editingFinished, [this] {
        if (auto account = list->SelectedAccount())
            account->password = field->text();
    });
    window.activateWindow();
    // Focus changes need an active window; on platforms that never activate one, the test is
    // skipped rather than failed.
    if (!QTest::qWaitForWindowActive(&window))
        GTEST_SKIP() << "the platform does not activate windows";
    click(0);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return field->hasFocus(); }, 5000));
    QTest::keyClicks(field, QStringLiteral("typed"));
    // This click takes the focus from the field; editingFinished must run while a is still
    // selected, so the text lands in a and b stays empty.
    click(1);
    EXPECT_EQ(a->password, QStringLiteral("typed"));
    EXPECT_EQ(b->password, QString());
    EXPECT_EQ(list->SelectedAccount(), b);
}
