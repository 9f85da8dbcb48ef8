#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The all-accounts rows of the fetch options: each account's name, provider
// and import progress, in the user's order. A new list of the same accounts
// in the same order changes the rows it differs in; any other list resets.
class AccountImportListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the fetch options")

public:
    struct Row
    {
        QUuid accountId;
        QString displayName;
        bool isGmail = false;
        bool isComplete = false;
        double fraction = 0;
        qint64 remainingDays = 0;

        friend bool operator==(const Row&, const Row&) = default;
    };

    enum Role {
        AccountIdRole = Qt::UserRole,
        DisplayNameRole,
        IsGmailRole,
        IsCompleteRole,
        FractionRole,
        // The whole percentage as digits, without "%".
        PercentRole,
        // "Complete", or the remaining days as "<n> days remaining" for every n.
        RemainingTextRole,
    };

    explicit AccountImportListModel(QObject* parent = nullptr);

    void setRows(const QList<Row>& rows);
    [[nodiscard]] const QList<Row>& rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    [[nodiscard]] bool sameAccounts(const QList<Row>& rows) const;

    QList<Row> m_rows;
};

} // namespace qm
