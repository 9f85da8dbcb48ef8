#pragma once

#include "core/Clock.h"
#include "models/BulkOperation.h"
#include "models/EmailAccount.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

namespace qm {

// The stored bulk operations of the History tab, in the order given (newest
// first), known by their id: what each did, on which accounts, how long ago,
// and how far it got. A reload is one reset; the times move on with
// `refreshTimes`.
class HistoryListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        OperationIdRole = Qt::UserRole,
        SymbolNameRole,
        DescriptionRole,
        AccountNamesRole,
        TimeTextRole,
        StatusRole,
        PercentTextRole,
        FailedTextRole,
        CanResumeRole,
    };

    explicit HistoryListModel(Clock clock, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Names each operation's accounts by the address of the listed account
    // with that id, else by the id text.
    void setOperations(const QList<BulkOperation>& operations, const QList<EmailAccount>& accounts);
    [[nodiscard]] const QList<BulkOperation>& operations() const { return m_operations; }
    void refreshTimes();

    // "archivebox" for archive, and so on.
    [[nodiscard]] static QString symbolName(BulkEmailAction action);
    // Completed ids over the total, cut to a whole number; 0 without a total.
    [[nodiscard]] static int percentDone(const BulkOperation& operation);
    // What a run that failed in part or whole says beside its mark: how
    // many of its messages failed ("3 failed"), or "Failed" when it failed
    // before any; "Interrupted" for a run a quit or a cancel cut off;
    // nothing for a run that did not fail.
    [[nodiscard]] static QString failedText(const BulkOperation& operation);
    [[nodiscard]] static QStringList resolveAccountNames(const QStringList& accountIds,
                                                         const QList<EmailAccount>& accounts);

private:
    Clock m_clock;
    QList<BulkOperation> m_operations;
    QList<QStringList> m_accountNames;
};

} // namespace qm
