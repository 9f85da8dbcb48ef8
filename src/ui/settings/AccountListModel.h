#pragma once

#include "models/EmailAccount.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AccountsState;

// The connected mailboxes as rows, in the state's order, following each of
// its changes: a new list is one reset, an added, changed or removed account
// the insert, change or removal of its row. Main thread only.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        AccountIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        EmailRole,
        ProviderSymbolRole,
    };
    Q_ENUM(Role)

    // Over the screens' application state.
    explicit AccountListModel(QObject* parent = nullptr);
    // `accounts` must outlive the model.
    explicit AccountListModel(AccountsState& accounts, QObject* parent = nullptr);

    // The icon of a row: Office 365 and Gmail each have their own.
    [[nodiscard]] static QString providerSymbol(EmailProvider provider);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(m_rows.size()); }

Q_SIGNALS:
    void countChanged();

private:
    void reset();
    void insert(int index);
    void update(int index);
    void remove(int index);

    QPointer<AccountsState> m_accounts;
    QList<EmailAccount> m_rows;
};

} // namespace qm
