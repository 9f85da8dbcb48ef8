#pragma once

#include "core/Clock.h"
#include "models/BulkOperation.h"
#include "ui/history/HistoryListModel.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

namespace qm {

class AppState;
class BulkOperationDatabaseService;
class BulkOperationResume;

// The History tab: the stored bulk operations, of every account or of the
// one the sidebar chose, newest first. The list is read again when the tab
// comes on screen, when the active bulk operation changes its id or status,
// when the account filter changes, after Clear History and after a resume;
// there is no timer, but the relative times move on once a minute. Resume
// goes to partially failed and failed runs. Main thread.
class HistoryViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qm::HistoryListModel* operations READ operations CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY reloaded)
    Q_PROPERTY(bool hasTerminalOperations READ hasTerminalOperations NOTIFY reloaded)

public:
    struct Dependencies
    {
        AppState& state;
        BulkOperationDatabaseService& records;
        BulkOperationResume& resume;
        Clock clock;
    };

    // Over the screens' application context.
    explicit HistoryViewModel(QObject* parent = nullptr);
    explicit HistoryViewModel(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] HistoryListModel* operations() const { return m_operations; }
    [[nodiscard]] bool isEmpty() const;
    // Some listed operation is completed or failed.
    [[nodiscard]] bool hasTerminalOperations() const;

    // The tab came on screen.
    Q_INVOKABLE void shown();
    // Removes the completed and failed operations of every account, and the
    // stale ones; no question asked.
    Q_INVOKABLE void clearHistory();
    // Runs the operation (UPPER-case id text) again, then reads the list.
    Q_INVOKABLE void resume(const QString& operationId);

Q_SIGNALS:
    void reloaded();

private:
    void loadOperations();
    void activeOperationChanged();
    [[nodiscard]] QCoro::Task<void> runResume(QUuid id);

    QPointer<AppState> m_state;
    BulkOperationDatabaseService& m_records;
    BulkOperationResume& m_resume;
    HistoryListModel* m_operations;
    // The active operation's id and status when last seen.
    std::optional<std::pair<QUuid, BulkOperationStatus>> m_active;
};

} // namespace qm
