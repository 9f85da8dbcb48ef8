#pragma once

#include "models/Email.h"
#include "models/EmailKey.h"
#include "models/SecondaryLabel.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

namespace qm {

class AccountsState;
class DatabaseService;
class DurableCategoryWriteBack;
class MailState;
class RefreshTokenPersistence;
struct EmailAccount;

// The user gives one message (id, account) its secondary and custom labels
// by hand. The loaded message, its entry in the categorised-mail cache and
// its stored row take them at once; the row is changed in place and never
// written whole, because the loaded copy's read and inbox state may be older
// than the row's and a row deleted meanwhile must stay deleted. The provider
// hears of the secondary labels in the background through the durable
// write-back, together with the message's category, which the write-back
// needs to carry them; a message without a category has nothing to write
// them with. Custom labels are the program's own and stay here. Nothing
// fails to the caller; failures are logged. Main thread only.
class MessageLabels : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        MailState& mail;
        AccountsState& accounts;
    };
    struct Services
    {
        DurableCategoryWriteBack& writeBack;
        DatabaseService& database;
        RefreshTokenPersistence& refreshTokens;
    };

    MessageLabels(Parts parts, Services services, QObject* parent = nullptr);

    // Gives the message its labels everywhere it is held. Returns the
    // message as it now stands in memory (the loaded copy, else the cached
    // one), or none when neither holds it; its stored row changes either way.
    std::optional<Email> save(const EmailKey& key, const QList<SecondaryLabel>& labels,
                              const QList<QUuid>& customLabelIds);

Q_SIGNALS:
    // The provider write-back of a save ended, successfully or not.
    void writeBackFinished();

private:
    [[nodiscard]] std::optional<Email> updateInMemory(const EmailKey& key, const QList<SecondaryLabel>& labels,
                                                      const QList<QUuid>& customLabelIds);
    // The row takes the labels; with `writesBack` the record of the write
    // goes with it (DurableCategoryWriteBack::keep). The record's revision.
    std::optional<qint64> updateStoredRow(const Email& email, bool writesBack);
    // The account to write the message's labels to; none, after logging,
    // when it has no category to carry them or no account.
    [[nodiscard]] std::optional<EmailAccount> writeBackAccount(const Email& email) const;
    [[nodiscard]] QCoro::Task<void> writeBack(Email email, EmailAccount account, std::optional<qint64> revision);

    Parts m_parts;
    Services m_services;
};

} // namespace qm
