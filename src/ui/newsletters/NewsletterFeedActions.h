#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "ui/common/ActionAlert.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace qm {

class AppContext;
class BackgroundReassessment;
class MailState;
class MessageActions;
class ReadStatusChange;
class TaskState;
struct BulkActionResult;

// The newsletter feed's actions: on one newsletter from its card (archive,
// read toggle, labels, category, task) and on the feed's selection from the
// toolbar (archive, spam, delete, mark read, recategorise, re-assess), with
// the confirmations they ask first and the "Error" alert, one on screen at a
// time.
//
// The selection is the feed's: the bulk actions act on, and the dialogs
// count, only the selected newsletters still listed in the feed, as
// `Selection::selected` gives them. A provider run (archive, spam, delete)
// hides its rows at once and takes everything it needs when its button is
// pressed, the archive's choice to keep or delete tasks included, so runs in
// flight together never mix their choices. A run clears the selection when
// it ends and does its state work even if this object has gone; going
// cancels the provider runs under way, which stop "Interrupted" and are
// offered for resume. Failures
// show the network text, raise the sign-in prompt, or show the action's own
// text. Main thread only.
class NewsletterFeedActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Newsletters tab")

    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(QVariantList alertButtons READ alertButtons NOTIFY alertChanged)
    Q_PROPERTY(bool isPerformingAction READ isPerformingAction NOTIFY busyChanged)

public:
    using Alert = ActionAlert::Kind;

    struct Dependencies
    {
        MailState& mail;
        TaskState& tasks;
        ReadStatusChange& readStatus;
        BackgroundReassessment& reassessment;
        MessageActions& actions;
    };
    // The feed's selection, read when needed.
    struct Selection
    {
        // The selected newsletters listed in the feed now, in its order.
        std::function<QList<Email>()> selected;
        std::function<int()> count;
        // Empties the selection and forgets the last selected row.
        std::function<void()> clear;
    };

    [[nodiscard]] static Dependencies dependenciesOf(const AppContext& context);

    // Each dependency must outlive this object and the runs it starts.
    NewsletterFeedActions(Dependencies dependencies, Selection selection, QObject* parent = nullptr);
    ~NewsletterFeedActions() override;

    [[nodiscard]] Alert alert() const { return m_alert.kind(); }
    [[nodiscard]] QString alertTitle() const;
    [[nodiscard]] QString alertMessage() const;
    // Each button as {text, role}, role one of "cancel", "default" and
    // "destructive", in the order shown.
    [[nodiscard]] QVariantList alertButtons() const;
    [[nodiscard]] bool isPerformingAction() const { return m_isPerformingAction; }
    [[nodiscard]] const std::optional<QString>& errorAlert() const { return m_alert.errorText(); }
    // The choice the next bulk archive takes.
    [[nodiscard]] bool keepTaskAfterArchive() const { return m_alert.archiveTask().keepTasks(); }

    // Presses the alert's button at `index` of `alertButtons`.
    Q_INVOKABLE void answerAlert(int index);

    // The toolbar.
    Q_INVOKABLE void bulkMarkAsRead();
    // Asks "Archive Newsletters", or whether to keep the active tasks of the
    // selection; nothing without a selection.
    Q_INVOKABLE void requestBulkArchive();
    Q_INVOKABLE void requestReassess();
    Q_INVOKABLE void requestSpam();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void bulkRecategorize(const QString& category);

    // A card's actions on the loaded newsletter (id, account).
    Q_INVOKABLE void archiveSingleEmail(const QString& id, const QString& accountId);
    Q_INVOKABLE void toggleReadStatus(const QString& id, const QString& accountId);
    Q_INVOKABLE void recategorizeNewsletter(const QString& id, const QString& accountId, const QString& category);
    Q_INVOKABLE void createTaskFromNewsletter(const QString& id, const QString& accountId);
    // The label editor's choice: the labels' raw texts and the custom
    // labels' ids, saved as the user's correction.
    Q_INVOKABLE void updateNewsletterLabels(const QString& id, const QString& accountId,
                                            const QStringList& secondaryLabels, const QStringList& customLabelIds);

    // The archive of one newsletter, its task kept with the message's subject
    // and sender or deleted.
    void performArchiveSingleEmail(const Email& email, bool keepTask);
    // The confirmed bulk actions.
    void bulkArchive();
    void bulkMarkAsSpam();
    void bulkDelete();
    void bulkReassess();

Q_SIGNALS:
    void alertChanged();
    void busyChanged();
    // A single archive, a provider run or a mark read ended, whatever its outcome.
    void actionFinished();

private:
    // What a provider run takes when its button is pressed.
    struct Run
    {
        BulkEmailAction action;
        QList<Email> emails;
        bool keepTasks = true;
        int activeTaskCount = 0;
    };

    [[nodiscard]] std::optional<Email> listedNewsletter(const QString& id, const QString& accountId) const;
    [[nodiscard]] int selectionCount() const;
    void setPerformingAction(bool performing);
    void clearSelection();

    void startRun(BulkEmailAction action);
    QCoro::Task<void> runProviderAction(Run run);
    void reportRun(const Run& run, const BulkActionResult& result, bool promptedForSignIn, bool heldForResume);
    QCoro::Task<void> runArchiveSingleEmail(Email email, bool keepTask);
    QCoro::Task<void> runToggleRead(Email email);
    QCoro::Task<void> runMarkAsRead(QList<Email> emails);

    Dependencies m_deps;
    Selection m_selection;
    ActionAlert m_alert;
    bool m_isPerformingAction = false;
    // Cancels the provider runs started here.
    CancelToken m_runsCancel;
};

} // namespace qm
