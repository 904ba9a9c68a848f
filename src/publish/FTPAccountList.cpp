#include "publish/FTPAccountList.h"

#include "controls/AddRemoveButtons.h"

#include <QHeaderView>
#include <QLineEdit>

namespace {

const QString kNewAccountName = QStringLiteral("New Account");

}  // namespace

FTPAccountList::FTPAccountList(QWidget *parent) : MegaListbox(parent)
{
    SetColumnCount(1);
    SetHasHeading(true);
    SetHeading(0, QStringLiteral("FTP Accounts"));
    SetColumnType(0, TypeEditable);
    SetDefaultRowHeight(20);
    SetSelectionType(0);
    UseAlternateRows = true;
    EnableTypeSelection = false;
    setDragEnabled(false);
    setAcceptDrops(false);
    header()->setSectionResizeMode(QHeaderView::Stretch);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
}

void FTPAccountList::AttachButtons(AddRemoveButtons *buttons)
{
    m_buttons = buttons;
    if (!buttons)
        return;
    connect(buttons, &AddRemoveButtons::Open, this, [this] { updateRemoveHalf(); });
    connect(buttons, &AddRemoveButtons::Add, this, [this] { AddAccount(); });
    connect(buttons, &AddRemoveButtons::Remove, this, [this] { RemoveSelectedAccount(); });
    updateRemoveHalf();
}

void FTPAccountList::updateRemoveHalf()
{
    if (m_buttons)
        m_buttons->RemoveEnabled(SelCount() == 1);
}

void FTPAccountList::SetAccounts(const FTPAccounts::List &accounts)
{
    {
        UpdateBatch batch(*this);
        DeleteAllRows();
        for (const auto &account : accounts) {
            if (!account)
                continue;
            AddRow(account->Name);
            SetCellTag(LastIndex(), 0, QVariant::fromValue(account));
        }
    }
    SetListIndex(-1);
    updateRemoveHalf();
}

std::shared_ptr<FTPAccountItem> FTPAccountList::AccountAt(int row) const
{
    if (row < 0 || row >= ListCount())
        return nullptr;
    return CellTag(row, 0).value<std::shared_ptr<FTPAccountItem>>();
}

FTPAccounts::List FTPAccountList::Accounts()
{
    CommitEdit();
    FTPAccounts::List accounts;
    accounts.reserve(static_cast<size_t>(ListCount()));
    for (int row = 0; row < ListCount(); ++row) {
        if (auto account = AccountAt(row))
            accounts.push_back(std::move(account));
    }
    return accounts;
}

std::shared_ptr<FTPAccountItem> FTPAccountList::SelectedAccount() const
{
    return SelCount() == 1 ? AccountAt(ListIndex()) : nullptr;
}

std::shared_ptr<FTPAccountItem> FTPAccountList::AddAccount()
{
    auto account = std::make_shared<FTPAccountItem>();
    account->Name = kNewAccountName;
    AddRow(kNewAccountName);
    const int row = LastIndex();
    SetCellTag(row, 0, QVariant::fromValue(account));
    Q_EMIT AccountAdded(account);
    // The new account is the one the fields edit from now on: what the
    // user types next (its name here, then its server and login) goes into
    // it rather than into no account at all.
    SetListIndex(row);
    EditCell(row, 0);
    if (QLineEdit *editor = ActiveCell())
        editor->selectAll();
    return account;
}

void FTPAccountList::RemoveSelectedAccount()
{
    if (SelCount() != 1)
        return;
    CommitEdit();
    RemoveSingleRow(ListIndex());
    // Removing the only row leaves no selection and so no change of it.
    updateRemoveHalf();
}

void FTPAccountList::CommitEdit()
{
    if (QLineEdit *editor = ActiveCell()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void FTPAccountList::Event_Change()
{
    updateRemoveHalf();
    Q_EMIT AccountSelected(SelectedAccount());
    MegaListbox::Event_Change();
}

void FTPAccountList::Event_CellAction(int row, int column)
{
    const auto account = AccountAt(row);
    if (account && column == 0) {
        // A name left empty is undone: every account keeps a name.
        const QString name = Cell(row, 0);
        if (name.isEmpty())
            SetCell(row, 0, account->Name);
        else
            account->Name = name;
    }
    MegaListbox::Event_CellAction(row, column);
}

bool FTPAccountList::Event_SortColumn(int column)
{
    MegaListbox::Event_SortColumn(column);
    return true;  // the rows keep the order the user gave them
}

QItemSelectionModel::SelectionFlags FTPAccountList::selectionCommand(const QModelIndex &index,
                                                                     const QEvent *event) const
{
    QItemSelectionModel::SelectionFlags command = MegaListbox::selectionCommand(index, event);
    // The user cannot clear the selection (a click below the rows, a
    // Control-click on the selected row); the program still can.
    if (event && SelCount() > 0) {
        const bool clears = !index.isValid() || (command & QItemSelectionModel::Deselect)
            || ((command & QItemSelectionModel::Toggle) && selectionModel()->isSelected(index));
        if (clears)
            return QItemSelectionModel::NoUpdate;
    }
    return command;
}
