#pragma once

// The account list "FTP Accounts" of the publishing window: one row per saved
// FTP account, its name shown and edited in place, in the order the user made
// (never sorted). Each row's cell tag holds its account object itself; rows
// without an account do not exist.
//
// Paired with an AddRemoveButtons (AttachButtons): "+" adds a row "New
// Account" at the end, selects it and opens its name for editing, "-" removes the
// selected row and selects the row that takes its place (or the new last
// one). Once a row is selected the user cannot clear the selection.
//
// Events for the window: AccountAdded (fill the new account from the fields)
// and AccountSelected (show the account in the fields). The list takes the
// focus when clicked, so a field being edited loses it, and can write itself
// into the account still selected, before the selection changes.

#include "controls/MegaListbox.h"
#include "core/FTPAccounts.h"

#include <QPointer>

class AddRemoveButtons;

class FTPAccountList : public MegaListbox
{
    Q_OBJECT
public:
    explicit FTPAccountList(QWidget *parent = nullptr);

    // Add and remove through these buttons; the remove half is enabled only
    // while exactly one row is selected.
    void AttachButtons(AddRemoveButtons *buttons);

    // One row per account (null entries left out), in this order, replacing
    // the rows shown; no row is selected.
    void SetAccounts(const FTPAccounts::List &accounts);
    // The rows' accounts in row order, after ending an open name edit.
    FTPAccounts::List Accounts();
    // The account of the selected row; nullptr unless exactly one row is selected.
    std::shared_ptr<FTPAccountItem> SelectedAccount() const;
    std::shared_ptr<FTPAccountItem> AccountAt(int row) const;

    // Adds a new account named "New Account" in a row at the end, raises
    // AccountAdded with it, selects its row (AccountSelected follows) and
    // opens its name for editing.
    std::shared_ptr<FTPAccountItem> AddAccount();
    // Removes the selected row, if exactly one is selected; its account is
    // dropped.
    void RemoveSelectedAccount();

    // Ends an open name edit as if the user had left the cell.
    void CommitEdit();

Q_SIGNALS:
    void AccountAdded(std::shared_ptr<FTPAccountItem> account);
    // After every change of the selection: the selected account, or nullptr
    // when not exactly one row is selected (the fields then keep their text).
    void AccountSelected(std::shared_ptr<FTPAccountItem> account);

protected:
    void Event_Change() override;
    void Event_CellAction(int row, int column) override;
    bool Event_SortColumn(int column) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    void updateRemoveHalf();

    QPointer<AddRemoveButtons> m_buttons;
};
