#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailKey.h"
#include "models/EmailTask.h"
#include "models/SecondaryLabel.h"
#include "platform/CancelToken.h"
#include "services/mail/BulkActionResult.h"
#include "state/bulk/BulkResultHandler.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qm {

class AccountsState;
class BulkOperationService;
class DatabaseService;
class EmailFetchService;
class EmailRecategorisation;
class MailState;
class MessageLabels;
class Preferences;
class ProcessingState;
class ReadStatusChange;
class RefreshTokenPersistence;
class TaskService;
class TaskState;

// The actions on messages that the email list, the newsletter feed, the
// message window and the task list share: the archive of one message with
// its task kept or deleted, the read toggle, labels, category, a new task,
// and a provider run over a selection. Each does the whole state work, also
// when the screen that asked has gone meanwhile, and hands a failure back for
// the screen to word: a screen keeps only its own texts and what it shows
// next. `what` names the message in the log lines ("email", "newsletter").
// Main thread only; every part and service must outlive it.
class MessageActions
{
public:
    struct Parts
    {
        MailState& mail;
        AccountsState& accounts;
        ProcessingState& processing;
        TaskState& tasks;
        Preferences& preferences;
    };
    struct Services
    {
        TaskService& taskService;
        EmailFetchService& fetch;
        DatabaseService& database;
        BulkOperationService& bulk;
        BulkResultHandler& bulkResults;
        ReadStatusChange& readStatus;
        EmailRecategorisation& recategorisation;
        MessageLabels& labels;
        RefreshTokenPersistence& refreshTokens;
    };

    // How an action on one message failed.
    struct Failure
    {
        enum class Kind { noAccount, network, signIn, other };
        Kind kind = Kind::other;
        QString description;
        // The message's account, when it is still connected.
        std::optional<EmailAccount> account;
    };

    // What a provider run over a selection did.
    struct Run
    {
        BulkActionResult result;
        BulkResultHandler::Outcome outcome;
    };

    // Learned examples kept per category after a label correction.
    static constexpr qint64 labelEditExamples = 10;
    static constexpr QStringView networkErrorText = u"No network connection. Please check your internet and try again.";

    MessageActions(Parts parts, Services services);

    // The task of the message that an archive asks about first: one not done.
    [[nodiscard]] std::optional<EmailTask> activeTaskOf(const Email& email) const;

    // Hides the message, archives it at its provider, then removes it from
    // the loaded mail, the caches and the store, keeps its task (with the
    // message's subject and sender) or deletes it, and takes over a renewed
    // account. A failure shows the message again.
    [[nodiscard]] QCoro::Task<std::optional<Failure>> archive(Email email, bool keepTask, QString what);
    [[nodiscard]] QCoro::Task<std::optional<Failure>> toggleRead(Email email);
    // What a screen shows for a failure: the network text; nothing when the
    // failure raised the sign-in prompt instead; else `otherText`.
    std::optional<QString> reportFailure(const Failure& failure, const QString& otherText) const;

    // The error's description when the task could not be made.
    std::optional<QString> createTask(const Email& email, const QString& what) const;
    void moveToCategory(const Email& email, const QString& category) const;
    // The label editor's choice as labels: raw texts and ids that name
    // nothing are left out.
    struct LabelChoice
    {
        QList<SecondaryLabel> labels;
        QList<QUuid> customLabelIds;
    };
    [[nodiscard]] static LabelChoice labelChoiceOf(const QStringList& labels, const QStringList& customLabelIds);
    // The label editor's choice (the labels' raw texts, the custom labels'
    // ids) for the loaded message (id, account), learned as the user's
    // correction. Nothing when the message is not loaded.
    void updateLabels(const EmailKey& key, const QStringList& labels, const QStringList& customLabelIds,
                      const QString& what) const;
    void updateLabels(const EmailKey& key, const QList<SecondaryLabel>& labels, const QList<QUuid>& customLabelIds,
                      const QString& what) const;

    // A provider run over the selection: hides the messages it removes,
    // runs it as a recorded bulk operation and has the state follow its
    // result.
    [[nodiscard]] QCoro::Task<Run> runBulk(BulkEmailAction action, QList<Email> emails, bool keepTasks,
                                           CancelToken cancel = {});

private:
    bool promptForSignIn(const Failure& failure) const;
    void setHidden(const EmailKey& key, bool hidden) const;
    void finishArchive(const Email& email, bool keepTask, const QString& what,
                       const std::optional<EmailAccount>& refreshed) const;
    [[nodiscard]] Failure failureOf(const std::exception_ptr& failure, const Email& email) const;

    Parts m_parts;
    Services m_services;
};

} // namespace qm
