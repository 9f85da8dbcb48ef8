/*
 * Keeps the History list in step with the stored records by reading them afresh and replacing all
 * rows, never by patching single ones. The tab's appearance, a change of account filter or active
 * operation, a clearing and an ended resume all lead to loadOperations. That hands the rows to the
 * list model and then emits reloaded, on which the derived properties are read again. The minute
 * tick goes past this path, straight to the list model.
 */
#include "ui/history/HistoryViewModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/ProcessingState.h"
#include "state/tasks/TaskState.h"
#include "ui/common/MinuteTick.h"
#include "ui/history/HistoryListModel.h"
#include "ui/state/UiContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Reduces an operation to what the change check compares; no operation is a value of its own, so a
// run's start and end count as changes.
std::optional<std::pair<QUuid, BulkOperationStatus>> idAndStatus(const std::optional<BulkOperation>& operation)
{
    if (!operation)
        return std::nullopt;
    return std::pair(operation->id, operation->status);
}

} // namespace

HistoryViewModel::HistoryViewModel(QObject* parent)
    : HistoryViewModel(Dependencies{UiContext::appContext().appState(),
                                    UiContext::appContext().bulkOperationDatabaseService(),
                                    UiContext::appContext().bulkOperationResume(), UiContext::appContext().clock()},
                       parent)
{
}

// Only the clock is moved out of the dependencies, so the state can still be read for m_active
// after it. Nothing is loaded here: the list stays empty until the first trigger.
HistoryViewModel::HistoryViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(&dependencies.state)
    , m_records(dependencies.records)
    , m_resume(dependencies.resume)
    , m_operations(new HistoryListModel(std::move(dependencies.clock), this))
    , m_active(idAndStatus(dependencies.state.processing()->activeBulkOperation()))
{
    connect(m_state->processing(), &ProcessingState::activeBulkOperationChanged, this,
            &HistoryViewModel::activeOperationChanged);
    connect(m_state->tasks(), &TaskState::historyAccountFilterChanged, this, &HistoryViewModel::loadOperations);
    connect(&MinuteTick::shared(), &MinuteTick::ticked, m_operations, &HistoryListModel::refreshTimes);
}

bool HistoryViewModel::isEmpty() const
{
    return m_operations->operations().isEmpty();
}

bool HistoryViewModel::hasTerminalOperations() const
{
    const QList<BulkOperation>& listed = m_operations->operations();
    return std::any_of(listed.cbegin(), listed.cend(), [](const BulkOperation& o) { return isTerminal(o.status); });
}

void HistoryViewModel::shown()
{
    loadOperations();
}

// Only a change of the run itself or of its status: the progress of a run
// under way does not move the list.
void HistoryViewModel::activeOperationChanged()
{
    const auto active = idAndStatus(m_state->processing()->activeBulkOperation());
    // A run going from 10 to 11 completed messages keeps its id and status, so it compares equal
    // and the records are not read.
    if (active == m_active)
        return;
    m_active = active;
    loadOperations();
}

void HistoryViewModel::loadOperations()
{
    // The pointer turns null once the application state is destroyed.
    if (!m_state)
        return;
    const std::optional<QUuid>& filter = m_state->tasks()->historyAccountFilter();
    QList<BulkOperation> operations;
    try {
        operations = filter ? m_records.fetchOperations(json::uuidText(*filter)) : m_records.fetchAllOperations();
    } catch (const std::exception& error) {
        // A failed read shows an empty list instead of the previous rows, and reloaded is still
        // emitted below.
        AppLogger::general().error(u"Failed to load bulk operations: %1"_s, errorDescription(error));
        operations.clear();
    }
    m_operations->setOperations(operations, m_state->accounts()->accounts());
    Q_EMIT reloaded();
}

void HistoryViewModel::clearHistory()
{
    try {
        m_records.deleteAllTerminalOperations();
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Failed to clear history: %1"_s, errorDescription(error));
        // The rows stay as they were when the deletion fails.
        return;
    }
    loadOperations();
}

void HistoryViewModel::resume(const QString& operationId)
{
    const std::optional<QUuid> id = json::parseUuid(operationId);
    if (!id)
        return;
    // A QCoro task starts at once and runs on after its task object is dropped, so nothing here
    // waits for the resume.
    [[maybe_unused]] QCoro::Task<void> running = runResume(*id);
}

QCoro::Task<void> HistoryViewModel::runResume(QUuid id)
{
    // This object may be destroyed while the coroutine is suspended. The guard lives in the
    // coroutine's frame and is checked before any member is touched again.
    const QPointer<HistoryViewModel> self(this);
    QCoro::Task<void> resuming = m_resume.resume(id);
    co_await resuming;
    if (self)
        loadOperations();
}

} // namespace qm
