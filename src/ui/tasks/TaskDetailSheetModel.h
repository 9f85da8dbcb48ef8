#pragma once

#include "core/Clock.h"
#include "models/EmailTask.h"
#include "platform/Endpoints.h"
#include "services/llm/OllamaServiceFactory.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AppState;
class HttpClient;
class KeychainService;
class TaskService;
struct Email;

// The detail sheet of one task: a working copy of its stage, priority, due
// day, waiting details and action summary, written field by field through
// the task service on saving; the guard against closing with unsaved edits;
// the regeneration of the summary by the configured model; Complete and
// Delete.
//
// A due date is a day: it is stored as the last second of the chosen local
// day. A failed save keeps the sheet open with the edits and reports the
// reason; the next save compares with the task as it now stands, so it
// writes only what still differs. Main thread only.
class TaskDetailSheetModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasTask READ hasTask NOTIFY taskChanged)
    Q_PROPERTY(QString taskId READ taskId WRITE setTaskId NOTIFY taskChanged)
    Q_PROPERTY(int selectedStage READ selectedStage WRITE setSelectedStage NOTIFY editsChanged)
    Q_PROPERTY(int selectedPriority READ selectedPriority WRITE setSelectedPriority NOTIFY editsChanged)
    Q_PROPERTY(bool hasDueDate READ hasDueDate WRITE setHasDueDate NOTIFY editsChanged)
    Q_PROPERTY(QDateTime dueDate READ dueDate WRITE setDueDate NOTIFY editsChanged)
    Q_PROPERTY(QString waitingFor READ waitingFor WRITE setWaitingFor NOTIFY editsChanged)
    Q_PROPERTY(QString waitingForEmail READ waitingForEmail WRITE setWaitingForEmail NOTIFY editsChanged)
    Q_PROPERTY(QString actionSummary READ actionSummary WRITE setActionSummary NOTIFY editsChanged)
    Q_PROPERTY(bool showArchiveOption READ showArchiveOption WRITE setShowArchiveOption NOTIFY editsChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY editsChanged)
    Q_PROPERTY(bool showsCompleteAction READ showsCompleteAction NOTIFY taskChanged)
    Q_PROPERTY(bool isRegeneratingActionSummary READ isRegeneratingActionSummary NOTIFY regenerationChanged)
    Q_PROPERTY(QString regenerationError READ regenerationError NOTIFY regenerationChanged)
    Q_PROPERTY(bool canRegenerate READ canRegenerate NOTIFY emailChanged)
    // {kind: "email" | "snapshot" | "missing", subject, from, date}
    Q_PROPERTY(QVariantMap emailSection READ emailSection NOTIFY emailChanged)

public:
    struct Dependencies
    {
        AppState& state;
        TaskService& service;
        // The local model of the settings, for a regeneration.
        OllamaServiceFactory ollama;
        KeychainService& keychain;
        HttpClient& http;
        QUrl geminiEndpoint;
        Clock clock;
        // Whose calendar days the due date is counted in.
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    static constexpr QStringView quotaReachedText = u"Monthly Gemini API quota reached";

    explicit TaskDetailSheetModel(QObject* parent = nullptr);
    TaskDetailSheetModel(Dependencies dependencies, QObject* parent = nullptr);
    ~TaskDetailSheetModel() override;

    // Loads the task with the id afresh; an unknown id binds none. The same
    // task again keeps the edits.
    void setTaskId(const QString& taskId);
    [[nodiscard]] QString taskId() const;
    [[nodiscard]] bool hasTask() const { return m_task.has_value(); }

    [[nodiscard]] int selectedStage() const { return intValue(m_edit.stage); }
    void setSelectedStage(int stage);
    [[nodiscard]] int selectedPriority() const { return static_cast<int>(m_edit.priority); }
    void setSelectedPriority(int priority);
    [[nodiscard]] bool hasDueDate() const { return m_edit.hasDueDate; }
    void setHasDueDate(bool has);
    [[nodiscard]] const QDateTime& dueDate() const { return m_edit.dueDate; }
    void setDueDate(const QDateTime& date);
    [[nodiscard]] const QString& waitingFor() const { return m_edit.waitingFor; }
    void setWaitingFor(const QString& text);
    [[nodiscard]] const QString& waitingForEmail() const { return m_edit.waitingForEmail; }
    void setWaitingForEmail(const QString& text);
    [[nodiscard]] const QString& actionSummary() const { return m_edit.actionSummary; }
    void setActionSummary(const QString& text);
    [[nodiscard]] bool showArchiveOption() const { return m_showArchiveOption; }
    void setShowArchiveOption(bool show);

    [[nodiscard]] bool hasUnsavedChanges() const;
    // Complete Task is offered unless the task is stored as done.
    [[nodiscard]] bool showsCompleteAction() const;
    [[nodiscard]] bool isRegeneratingActionSummary() const { return m_isRegenerating; }
    [[nodiscard]] const QString& regenerationError() const { return m_regenerationError; }
    [[nodiscard]] bool canRegenerate() const;
    [[nodiscard]] QVariantMap emailSection() const;

    // Writes what differs from the task as it stands now, in the order
    // stage, waiting details, priority, due date, summary, stopping at the
    // first refusal. False on a refusal, which `saveFailed` reports.
    Q_INVOKABLE bool saveChanges();
    // "Save & Close" and Ctrl+S: closes only when everything was saved.
    Q_INVOKABLE void saveAndClose();
    // Close, Escape: closes a clean sheet, asks about a dirty one.
    Q_INVOKABLE void requestClose();
    // The unsaved-changes alert: 0 "Save & Close", 1 "Discard Changes", 2 "Cancel".
    Q_INVOKABLE void answerUnsavedChanges(int button);
    Q_INVOKABLE void completeTask();
    Q_INVOKABLE void deleteTask();
    Q_INVOKABLE void regenerateActionSummary();
    // Opens the message's window when the message is still loaded.
    Q_INVOKABLE void viewFullEmail();

Q_SIGNALS:
    void taskChanged();
    void editsChanged();
    void emailChanged();
    void regenerationChanged();
    void closeRequested();
    void unsavedChangesAlertRequested();
    // The text of the "Error" alert.
    void saveFailed(const QString& message);
    void openEmailRequested(const QString& emailId, const QString& accountId);
    // A regeneration ended, for whoever waits on it.
    void regenerationFinished();

private:
    struct Fields
    {
        TaskStage stage = TaskStage::inbox;
        TaskPriority priority = TaskPriority::none;
        bool hasDueDate = false;
        QDateTime dueDate;
        QString waitingFor;
        QString waitingForEmail;
        QString actionSummary;
    };

    [[nodiscard]] Fields fieldsOf(const EmailTask& task) const;
    [[nodiscard]] std::optional<EmailTask> currentTask() const;
    [[nodiscard]] std::optional<Email> email() const;
    [[nodiscard]] bool sameDay(const QDateTime& a, const QDateTime& b) const;
    [[nodiscard]] std::optional<QDateTime> dueDateToSave(const EmailTask& task) const;
    void writeChanges(const EmailTask& task);
    void loadTaskData();
    template <typename Value>
    void edit(Value& field, const Value& value);
    void finishRegeneration(std::optional<QString> summary, const QString& error);
    [[nodiscard]] QCoro::Task<void> regenerate(Email email, std::optional<QString> notes);

    Dependencies m_dependencies;
    std::optional<EmailTask> m_task;
    Fields m_edit;
    Fields m_original;
    bool m_showArchiveOption = true;
    bool m_isRegenerating = false;
    QString m_regenerationError;
};

} // namespace qm
