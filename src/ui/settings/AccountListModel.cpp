/*
 * Mirrors the account list of AccountsState in a copy of its own, so that rows change exactly
 * between the model's begin and end calls. Each signal of the state is answered by one slot that
 * applies the same change at the same index. The copy stays in step only if the signals arrive one
 * by one, in the order of the changes.
 */
#include "ui/settings/AccountListModel.h"

#include "app/AppContext.h"
#include "core/UuidText.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "ui/state/UiContext.h"

using namespace Qt::StringLiterals;

namespace qm {

AccountListModel::AccountListModel(QObject* parent)
    : AccountListModel(*UiContext::appContext().appState().accounts(), parent)
{
}

AccountListModel::AccountListModel(AccountsState& accounts, QObject* parent)
    : QAbstractListModel(parent)
    , m_accounts(&accounts)
    , m_rows(accounts.accounts())
{
    connect(&accounts, &AccountsState::accountsReset, this, &AccountListModel::reset);
    connect(&accounts, &AccountsState::accountInserted, this, &AccountListModel::insert);
    connect(&accounts, &AccountsState::accountUpdated, this, &AccountListModel::update);
    connect(&accounts, &AccountsState::accountRemoved, this, &AccountListModel::remove);
}

QString AccountListModel::providerSymbol(EmailProvider provider)
{
    return provider == EmailProvider::office365 ? u"envelope.badge"_s : u"envelope"_s;
}

int AccountListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AccountListModel::data(const QModelIndex& index, int role) const
{
    // An invalid or foreign index gives an empty value here instead of an out-of-range read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EmailAccount& account = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return account.displayName;
    case AccountIdRole:
        return json::uuidText(account.id);
    case EmailRole:
        return account.email;
    case ProviderSymbolRole:
        return providerSymbol(account.provider);
    default:
        return {};
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    // This replaces the default names, so QML reaches the display name as "displayName";
    // Qt::DisplayRole has no name of its own here.
    return {
        {AccountIdRole, "accountId"},
        {DisplayNameRole, "displayName"},
        {EmailRole, "email"},
        {ProviderSymbolRole, "providerSymbol"},
    };
}

void AccountListModel::reset()
{
    beginResetModel();
    m_rows = m_accounts->accounts();
    endResetModel();
    Q_EMIT countChanged();
}

// The state must already hold the new account at this index, since the row is read from there. The
// begin call takes an inclusive first and last row, so passing index twice means one row.
void AccountListModel::insert(int index)
{
    beginInsertRows({}, index, index);
    m_rows.insert(index, m_accounts->accounts().at(index));
    endInsertRows();
    Q_EMIT countChanged();
}

void AccountListModel::update(int index)
{
    m_rows[index] = m_accounts->accounts().at(index);
    // The parameter hides QAbstractListModel::index, hence the explicit this. Listing no roles in
    // dataChanged tells views that all of them may have changed.
    const QModelIndex changed = this->index(index);
    Q_EMIT dataChanged(changed, changed);
}

// Works by position on the copy alone, because the state may no longer hold the removed account.
void AccountListModel::remove(int index)
{
    beginRemoveRows({}, index, index);
    m_rows.removeAt(index);
    endRemoveRows();
    Q_EMIT countChanged();
}

} // namespace qm
