#pragma once

#include "core/Clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace qm {

class AccountsState;
class DatabaseService;
class DurableCategoryWriteBack;
class MailState;
class Preferences;
class RefreshTokenPersistence;
class TaskService;
class TaskState;
struct Email;
struct EmailAccount;

// The user moves a message to another category by hand: the loaded message
// and its stored row change at once, the categorisation learns a manual
// correction, the message's task follows the "Tasks" category (any letter
// case), and the provider hears of it in the background. The stored row is
// written as well as the category cache, because the cache keeps only the
// newest messages and a correction must survive a reload. Nothing fails to
// the caller; failures are logged and change nothing back. Messages are
// matched by (id, account). Main thread only.
class EmailRecategorisation : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        MailState& mail;
        TaskState& tasks;
        Preferences& preferences;
        AccountsState& accounts;
    };
    struct Services
    {
        TaskService& taskService;
        // Every write-back goes through it.
        DurableCategoryWriteBack& writeBack;
        DatabaseService& database;
        RefreshTokenPersistence& refreshTokens;
        Clock clock;
    };

    EmailRecategorisation(Parts parts, Services services, QObject* parent = nullptr);

    void recategorizeEmail(const Email& email, const QString& category);

Q_SIGNALS:
    // The provider write-back of a change ended, successfully or not.
    void writeBackFinished();

private:
    void followTasks(const Email& email, bool intoTasks, bool wasInTasks);
    // The write recorded as `revision`, when the message has an account.
    void startWriteBack(const Email& email, const std::optional<EmailAccount>& account, std::optional<qint64> revision);
    [[nodiscard]] QCoro::Task<void> writeBack(Email email, EmailAccount account, std::optional<qint64> revision);

    Parts m_parts;
    Services m_services;
};

} // namespace qm
