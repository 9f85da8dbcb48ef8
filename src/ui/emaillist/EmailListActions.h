#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailKey.h"
#include "ui/common/ActionAlert.h"
#include "ui/emaillist/BulkActionSignIn.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace qm {

class BackgroundReassessment;
class MailState;
class MessageActions;
class ProcessingState;
class TaskState;
struct BulkActionResult;

// The email list's actions: on one message from its card (archive, read
// toggle, task) and on the list's selection from the bulk bar (archive, spam,
// delete, mark read, recategorise, re-assess), with the questions they ask
// first, the sign-in a bulk action may need, and the alert a failure ends
// with, one on screen at a time. One action runs at a time; another asked
// for meanwhile is dropped. Main thread only.
class EmailListActions : public QObject
{
    Q_OBJECT

public:
    using Alert = ActionAlert::Kind;

    struct Dependencies
    {
        MailState& mail;
        ProcessingState& processing;
        TaskState& tasks;
        MessageActions& actions;
        BackgroundReassessment& reassessment;
        PreflightTokenRefresh& preflight;
        AccountReauthentication& reauthentication;
    };
    // The list's selection, read when needed.
    struct Selection
    {
        // The selected messages still listed, in the list's order.
        std::function<QList<Email>()> selected;
        // The selected messages the search shows.
        std::function<QList<EmailKey>()> visible;
        // A listed message by its key.
        std::function<std::optional<Email>(const EmailKey&)> listed;
        std::function<void()> clear;
    };

    // Each dependency must outlive this object.
    EmailListActions(Dependencies dependencies, Selection selection, QObject* parent = nullptr);
    ~EmailListActions() override;

    [[nodiscard]] Alert alert() const { return m_alert.kind(); }
    [[nodiscard]] QString alertTitle() const;
    [[nodiscard]] QString alertMessage() const;
    [[nodiscard]] QVariantList alertButtons() const { return m_alert.buttons(); }
    // Presses the alert's button at `index` of `alertButtons`.
    void answerAlert(int index);

    [[nodiscard]] bool isPerformingAction() const { return m_isPerformingAction; }
    [[nodiscard]] const BulkActionSignIn& signIn() const { return m_signIn; }
    [[nodiscard]] const std::optional<QString>& errorAlert() const { return m_alert.errorText(); }
    [[nodiscard]] bool keepTaskAfterArchive() const { return m_alert.archiveTask().keepTasks(); }

    // The bulk bar.
    void markReadSelected();
    void archiveSelected();
    // Asks before spam, delete or re-assessment.
    void ask(Alert question);
    void bulkRecategorize(const QString& category);

    // A card's actions on one listed message.
    void archiveSingleEmail(const EmailKey& key);
    void toggleReadStatus(const EmailKey& key);
    void createTask(const EmailKey& key);

    // The road of a confirmed bulk action; `actionFinished` when a run ends.
    void performBulkAction(BulkEmailAction action);
    void performArchiveSingleEmail(const Email& email, bool keepTask);
    void startReassessment();

Q_SIGNALS:
    void alertChanged();
    void busyChanged();
    // The ids an archive or a bulk run took out of the list.
    void emailsRemoved(const QStringList& ids);
    // A single archive or a bulk run ended, whatever its outcome.
    void actionFinished();

private:
    [[nodiscard]] int selectionCount() const;
    [[nodiscard]] int reassessingInSelection() const;
    [[nodiscard]] QString errorTitle() const;
    void showError(std::optional<BulkEmailAction> action, const QString& text);
    void setPerformingAction(bool performing);

    QCoro::Task<void> runArchiveSingleEmail(Email email, bool keepTask);
    QCoro::Task<void> runToggleRead(Email email);
    void executeBulkAction(const BulkActionSignIn::Request& request);
    QCoro::Task<void> runBulkAction(BulkActionSignIn::Request request);
    // `failuresSpokenFor` when a sign-in prompt or an offer to resume
    // speaks for the failures.
    void reportBulkRun(const BulkActionSignIn::Request& request, const BulkActionResult& result, qsizetype succeeded,
                       bool failuresSpokenFor);

    Dependencies m_deps;
    Selection m_selection;
    ActionAlert m_alert;
    BulkActionSignIn m_signIn;
    std::optional<BulkEmailAction> m_failedAction;
    bool m_isPerformingAction = false;
};

} // namespace qm
