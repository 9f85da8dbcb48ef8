#pragma once

#include "core/Clock.h"

#include "models/EmailKey.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace qm {

class AccountsState;
class DatabaseService;
class DurableCategoryWriteBack;
class MailState;
class Preferences;
class ProcessingState;
class RefreshTokenPersistence;
struct Email;

// The user moves many messages into one category at once: each loaded
// message, found by (id, account), takes the category and is learned as a
// manual correction; the stored rows change in one transaction with the
// records of their write-backs, the settings are saved once, and the
// providers hear of it in the background, one message at a time, account by
// account, as one of the state's writing runs. No task is created or
// deleted. Failures are logged and change nothing back. Main thread only.
class BulkRecategorisation : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        MailState& mail;
        Preferences& preferences;
        AccountsState& accounts;
        ProcessingState& processing;
    };
    struct Services
    {
        // Every write-back goes through it.
        DurableCategoryWriteBack& writeBack;
        DatabaseService& database;
        RefreshTokenPersistence& refreshTokens;
        Clock clock;
    };

    BulkRecategorisation(Parts parts, Services services, QObject* parent = nullptr);

    // The local pass, at once; then the write-back, which outlives the
    // caller. Returns how many messages changed.
    qsizetype recategorize(const QList<Email>& emails, const QString& category);

Q_SIGNALS:
    // The write-back of a run ended: `written` messages reached their provider.
    void writeBackFinished(qsizetype written, qsizetype accounts);

private:
    [[nodiscard]] QList<Email> changeLoadedMail(const QList<Email>& emails, const QString& category);
    // The records of the provider writes, by message.
    using Revisions = QHash<EmailKey, qint64>;

    // The rows take the category, and the write of each message that has an
    // account is recorded with them, in one transaction.
    [[nodiscard]] Revisions storeRows(const QList<Email>& changed);
    [[nodiscard]] QCoro::Task<void> writeBack(QList<Email> changed, Revisions revisions);

    Parts m_parts;
    Services m_services;
};

} // namespace qm
