/*
 * Backs the task detail sheet: it copies a task into editable fields, tells whether they differ
 * from what was loaded, and writes the differences back through the task service. `setTaskId`
 * fills `m_task`, `m_edit` and `m_original`; the field setters touch `m_edit` alone until
 * `saveChanges`, which looks the task up again and compares with its current state. Closing,
 * completing and deleting end in `closeRequested`, which leaves the closing to the listener. A
 * regenerated summary arrives from a coroutine and lands in `m_edit` like typed text.
 */
#include "ui/tasks/TaskDetailSheetModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/DateTexts.h"
#include "core/Error.h"
#include "core/UuidText.h"
#include "models/Email.h"
#include "platform/HttpClient.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/GeminiService.h"
#include "services/llm/LLMProviderType.h"
#include "services/llm/OllamaService.h"
#include "services/security/KeychainService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailSelectors.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/common/DateFieldFormat.h"
#include "ui/common/LineText.h"
#include "ui/state/UiContext.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

TaskDetailSheetModel::Dependencies sheetDependencies()
{
    const AppContext& context = UiContext::appContext();
    return {context.appState(),
            context.taskService(),
            context.ollamaServiceFactory(),
            context.keychainService(),
            context.httpClient(),
            context.endpoints().gemini,
            context.clock()};
}

// The fields hold "" where the task holds no value. Mapping back before a comparison or a store
// keeps an untouched empty field from counting as a change.
std::optional<QString> unlessEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The model the settings choose: Gemini with a stored key, within the
// monthly quota, else the configured local server. A Gemini call that fails
// gives its reservation back.
QCoro::Task<QString> askModel(TaskDetailSheetModel::Dependencies deps, Email email, std::optional<QString> notes)
{
    Preferences& preferences = *deps.state.preferences();
    std::optional<QString> key;
    if (preferences.llmProviderType() == LLMProviderType::gemini) {
        // A keychain that cannot be read counts as holding no key, so the request goes to the
        // local server instead of failing.
        try {
            key = co_await deps.keychain.loadGeminiAPIKey();
        } catch (const std::exception&) {
            key.reset();
        }
    }
    if (!key || key->isEmpty()) {
        const OllamaService ollama = deps.ollama();
        QString summary = co_await ollama.regenerateActionSummary(std::move(email), std::move(notes));
        co_return summary;
    }
    GeminiQuotaService& quota = preferences.geminiQuota();
    // Asked after the key, so a request served locally never meets the quota. The throw lies
    // outside the try below, so a refused call gives nothing back; its text ends up as the sheet's
    // regeneration error.
    if (!quota.canMakeGeminiCall())
        throw Error(u"TaskDetailSheet"_s, 1, TaskDetailSheetModel::quotaReachedText.toString());
    GeminiServiceOptions options;
    options.endpoint = deps.geminiEndpoint;
    options.clock = deps.clock;
    GeminiService gemini(deps.http, *key, preferences.geminiRateLimiter(), options);
    QString summary;
    try {
        summary = co_await gemini.regenerateActionSummary(std::move(email), std::move(notes));
    } catch (...) {
        quota.releaseGeminiQuota();
        throw;
    }
    co_return summary;
}

} // namespace

TaskDetailSheetModel::TaskDetailSheetModel(QObject* parent)
    : TaskDetailSheetModel(sheetDependencies(), parent)
{
}

TaskDetailSheetModel::TaskDetailSheetModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // Both signals are passed on so that QML reads the getters again. They do not reload `m_task`
    // or the fields, so a change made elsewhere leaves the user's edits standing.
    connect(m_dependencies.state.mail(), &MailState::emailsChanged, this, &TaskDetailSheetModel::emailChanged);
    connect(m_dependencies.state.tasks(), &TaskState::tasksChanged, this, &TaskDetailSheetModel::taskChanged);
}

TaskDetailSheetModel::~TaskDetailSheetModel() = default;

// An id already shown is ignored, which keeps edits in progress when QML sets it again. Text that
// is no UUID, or an id no task has, clears the sheet: `m_task` becomes empty and the fields return
// to their defaults. Signals go out after `m_task` is replaced, so listeners read the new task.
void TaskDetailSheetModel::setTaskId(const QString& taskId)
{
    const std::optional<QUuid> id = json::parseUuid(taskId);
    if (m_task && id == m_task->id)
        return;
    const TaskState& tasks = *m_dependencies.state.tasks();
    const qsizetype at = id ? tasks.indexOf(*id) : -1;
    m_task = at >= 0 ? std::optional(tasks.tasks().at(at)) : std::nullopt;
    loadTaskData();
    Q_EMIT taskChanged();
    Q_EMIT emailChanged();
}

QString TaskDetailSheetModel::taskId() const
{
    return m_task ? json::uuidText(m_task->id) : QString();
}

// Signals just on a real change, so a bound control that writes the same value back does not set
// off another round of updates.
template <typename Value>
void TaskDetailSheetModel::edit(Value& field, const Value& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT editsChanged();
}

void TaskDetailSheetModel::setSelectedStage(int stage)
{
    if (const std::optional<TaskStage> value = taskStageFromIntValue(stage))
        edit(m_edit.stage, *value);
}

void TaskDetailSheetModel::setSelectedPriority(int priority)
{
    // Checked before the cast, so a number below 0 or above `urgent` never becomes a priority.
    if (priority >= 0 && priority <= static_cast<int>(TaskPriority::urgent))
        edit(m_edit.priority, static_cast<TaskPriority>(priority));
}

void TaskDetailSheetModel::setHasDueDate(bool has)
{
    edit(m_edit.hasDueDate, has);
}

void TaskDetailSheetModel::setDueDate(const QDateTime& date)
{
    if (date.isValid())
        edit(m_edit.dueDate, date);
}

void TaskDetailSheetModel::setWaitingFor(const QString& text)
{
    edit(m_edit.waitingFor, text);
}

void TaskDetailSheetModel::setWaitingForEmail(const QString& text)
{
    edit(m_edit.waitingForEmail, text);
}

void TaskDetailSheetModel::setActionSummary(const QString& text)
{
    edit(m_edit.actionSummary, text);
}

void TaskDetailSheetModel::setShowArchiveOption(bool show)
{
    edit(m_showArchiveOption, show);
}

bool TaskDetailSheetModel::hasUnsavedChanges() const
{
    if (!m_task)
        return false;
    const Fields& a = m_edit;
    const Fields& b = m_original;
    if (a.stage != b.stage || a.priority != b.priority || a.hasDueDate != b.hasDueDate)
        return true;
    // The switches are equal by now, so dates matter just when both are on, and then by day:
    // moving 09:00 to 17:00 on the same day is no change, nor is a day picked while the switch is
    // off.
    if (a.hasDueDate && !sameDay(a.dueDate, b.dueDate))
        return true;
    return a.waitingFor != b.waitingFor || a.waitingForEmail != b.waitingForEmail || a.actionSummary != b.actionSummary;
}

bool TaskDetailSheetModel::showsCompleteAction() const
{
    // Asks for the current task, as the copy in `m_task` may still show an older stage.
    const std::optional<EmailTask> task = currentTask();
    return task && task->stage != TaskStage::done;
}

bool TaskDetailSheetModel::canRegenerate() const
{
    return email().has_value();
}

QVariantMap TaskDetailSheetModel::emailSection() const
{
    if (!m_task)
        return {{u"kind"_s, u"missing"_s}};
    if (const std::optional<Email> found = email()) {
        return {{u"kind"_s, u"email"_s},
                {u"subject"_s, LineText::oneLine(found->subject)},
                {u"from"_s, LineText::personName(found->from)},
                // As the sheet's own date field writes a day: one form for one kind of date.
                {u"date"_s, DateFieldFormat::text(found->receivedDate)}};
    }
    if (m_task->emailSubject) {
        return {{u"kind"_s, u"snapshot"_s},
                {u"subject"_s, LineText::oneLine(*m_task->emailSubject)},
                {u"from"_s, LineText::personName(EmailAddress{m_task->emailSenderName,
                                                              m_task->emailSenderAddress.value_or(QString())})}};
    }
    return {{u"kind"_s, u"missing"_s}};
}

// True lets the sheet close, and a task that is gone by now counts as success because nothing is
// left to save. After a failure `m_original` stays as it was, so edits still show as unsaved and
// can be tried again.
bool TaskDetailSheetModel::saveChanges()
{
    const std::optional<EmailTask> task = currentTask();
    if (!task)
        return true;
    try {
        writeChanges(*task);
    } catch (const std::exception& failure) {
        const QString reason = errorDescription(failure);
        AppLogger::ui().error(u"Failed to save task changes: %1"_s, reason);
        Q_EMIT saveFailed(u"Failed to save task changes: "_s + reason);
        return false;
    }
    m_original = m_edit;
    Q_EMIT editsChanged();
    return true;
}

// Each field is compared with the task as just looked up, and the service is called for those that
// differ. The first call that throws skips the rest; a retry then leaves out what is already
// stored.
void TaskDetailSheetModel::writeChanges(const EmailTask& task)
{
    TaskService& service = m_dependencies.service;
    TaskState& tasks = *m_dependencies.state.tasks();
    const Fields& e = m_edit;
    if (e.stage != task.stage) {
        // Waiting details travel with a move into waiting; a move to another stage passes none,
        // even when the fields still hold text. The branch below serves a task that was waiting
        // already.
        const bool waiting = e.stage == TaskStage::waiting;
        service.moveTask(task.id, e.stage, waiting ? unlessEmpty(e.waitingFor) : std::nullopt,
                         waiting ? unlessEmpty(e.waitingForEmail) : std::nullopt, tasks);
    } else if (e.stage == TaskStage::waiting
               && (unlessEmpty(e.waitingFor) != task.waitingFor
                   || unlessEmpty(e.waitingForEmail) != task.waitingForEmail)) {
        service.updateWaitingDetails(task.id, unlessEmpty(e.waitingFor), unlessEmpty(e.waitingForEmail), tasks);
    }
    if (e.priority != task.priority)
        service.updatePriority(task.id, e.priority, tasks);
    if (const std::optional<QDateTime> due = dueDateToSave(task); due != task.dueDate)
        service.updateDueDate(task.id, due, tasks);
    if (const std::optional<QString> summary = unlessEmpty(e.actionSummary); summary != task.actionSummary)
        service.updateActionSummary(task.id, summary, tasks);
}

// The stored instant stays while its day is the chosen one; another day is
// stored as its last second, so a task due today is not overdue today.
std::optional<QDateTime> TaskDetailSheetModel::dueDateToSave(const EmailTask& task) const
{
    if (!m_edit.hasDueDate)
        return std::nullopt;
    // With 3 May 15:00 stored and 3 May 09:00 chosen, 15:00 is kept and the caller sees no
    // difference. With 4 May chosen, the end of 4 May in the sheet's zone is returned.
    if (task.dueDate && sameDay(*task.dueDate, m_edit.dueDate))
        return task.dueDate;
    return endOfDay(m_edit.dueDate, m_dependencies.timeZone);
}

void TaskDetailSheetModel::saveAndClose()
{
    if (saveChanges())
        Q_EMIT closeRequested();
}

void TaskDetailSheetModel::requestClose()
{
    if (hasUnsavedChanges())
        Q_EMIT unsavedChangesAlertRequested();
    else
        Q_EMIT closeRequested();
}

// Button 0 closes if the save succeeds, 1 closes without saving, and another number leaves the
// sheet open with its edits.
void TaskDetailSheetModel::answerUnsavedChanges(int button)
{
    if (button == 0)
        saveAndClose();
    else if (button == 1)
        Q_EMIT closeRequested();
}

// Acts on the stored task by its id; edits in the fields are not written first. If the service
// throws, the sheet stays open.
void TaskDetailSheetModel::completeTask()
{
    if (!m_task)
        return;
    AppState& app = m_dependencies.state;
    try {
        m_dependencies.service.completeTask(m_task->id, m_showArchiveOption, *app.tasks(), *app.mail(), *app.accounts(),
                                            *app.processing());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to complete task: %1"_s, errorDescription(failure));
        return;
    }
    Q_EMIT closeRequested();
}

void TaskDetailSheetModel::deleteTask()
{
    if (!m_task)
        return;
    AppState& app = m_dependencies.state;
    try {
        m_dependencies.service.deleteTask(m_task->id, false, *app.tasks(), *app.preferences(), app.mail()->emails());
    } catch (const std::exception& failure) {
        AppLogger::ui().error(u"Failed to delete task: %1"_s, errorDescription(failure));
        return;
    }
    Q_EMIT closeRequested();
}

void TaskDetailSheetModel::regenerateActionSummary()
{
    const std::optional<Email> found = email();
    if (!found || m_isRegenerating)
        return;
    // Set before the coroutine starts, because that runs at once up to its first wait, and a
    // second request must already find the flag.
    m_isRegenerating = true;
    m_regenerationError.clear();
    Q_EMIT regenerationChanged();
    (void)regenerate(*found, unlessEmpty(m_edit.actionSummary));
}

// Arguments are values and the dependencies are copied, since the sheet may be destroyed during
// the wait; after it, members may be reached just through the guarded pointer. The caller drops
// the returned task, which does not stop the coroutine, so failures are caught and logged here.
QCoro::Task<void> TaskDetailSheetModel::regenerate(Email email, std::optional<QString> notes)
{
    const QPointer<TaskDetailSheetModel> self(this);
    const Dependencies deps = m_dependencies;
    std::optional<QString> summary;
    QString error;
    try {
        summary = co_await askModel(deps, std::move(email), std::move(notes));
    } catch (const std::exception& failure) {
        error = errorDescription(failure);
    }
    if (!summary)
        AppLogger::llm().error(u"Failed to regenerate action summary: %1"_s, error);
    // A sheet closed meanwhile shows nothing, so nothing changes.
    if (self)
        finishRegeneration(std::move(summary), error);
}

// The new summary replaces the text in the field and counts as an unsaved edit if it differs from
// the loaded one. The flag is cleared before the signals, so listeners find the sheet ready for
// another request.
void TaskDetailSheetModel::finishRegeneration(std::optional<QString> summary, const QString& error)
{
    m_isRegenerating = false;
    if (summary)
        setActionSummary(*summary);
    else
        m_regenerationError = u"Failed to regenerate: "_s + error;
    Q_EMIT regenerationChanged();
    Q_EMIT regenerationFinished();
}

void TaskDetailSheetModel::viewFullEmail()
{
    if (const std::optional<Email> found = email())
        Q_EMIT openEmailRequested(found->id, found->providerAccountId.toString(QUuid::WithoutBraces));
}

// Missing values get a form the controls can show: empty text, and the current time as a starting
// date while `hasDueDate` is false.
TaskDetailSheetModel::Fields TaskDetailSheetModel::fieldsOf(const EmailTask& task) const
{
    return {task.stage,
            task.priority,
            task.dueDate.has_value(),
            task.dueDate.value_or(m_dependencies.clock.now()),
            task.waitingFor.value_or(QString()),
            task.waitingForEmail.value_or(QString()),
            task.actionSummary.value_or(QString())};
}

std::optional<EmailTask> TaskDetailSheetModel::currentTask() const
{
    if (!m_task)
        return std::nullopt;
    const TaskState& tasks = *m_dependencies.state.tasks();
    const qsizetype at = tasks.indexOf(m_task->id);
    return at >= 0 ? std::optional(tasks.tasks().at(at)) : std::nullopt;
}

std::optional<Email> TaskDetailSheetModel::email() const
{
    if (!m_task)
        return std::nullopt;
    const MailState& mail = *m_dependencies.state.mail();
    const qsizetype at = mail.indexOf(m_task->emailId, m_task->providerAccountId);
    return at >= 0 ? std::optional(mail.emails().at(at)) : std::nullopt;
}

// The day depends on the zone: 23:30 UTC on 1 May and 00:30 UTC on 2 May differ in UTC, but both
// fall on 2 May at UTC+2.
bool TaskDetailSheetModel::sameDay(const QDateTime& a, const QDateTime& b) const
{
    const QTimeZone& zone = m_dependencies.timeZone;
    return a.toTimeZone(zone).date() == b.toTimeZone(zone).date();
}

void TaskDetailSheetModel::loadTaskData()
{
    m_edit = m_task ? fieldsOf(*m_task) : Fields{};
    // Both copies start equal, so a newly loaded task has no unsaved changes.
    m_original = m_edit;
    m_regenerationError.clear();
    Q_EMIT editsChanged();
    Q_EMIT regenerationChanged();
}

} // namespace qm
