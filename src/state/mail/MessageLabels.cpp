/*
 * Applies a label edit in three places in order: memory, the stored row, then the provider. The
 * first two finish before save returns, while the provider call runs on as a detached coroutine
 * and ends with writeBackFinished. The revision obtained when storing the row is passed on to that
 * call.
 */
#include "state/mail/MessageLabels.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/EmailAccount.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace qm {

MessageLabels::MessageLabels(Parts parts, Services services, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_services(services)
{
}

std::optional<Email> MessageLabels::save(const EmailKey& key, const QList<SecondaryLabel>& labels,
                                         const QList<QUuid>& customLabelIds)
{
    const std::optional<Email> changed = updateInMemory(key, labels, customLabelIds);
    // Stands in when the message is neither loaded nor cached. It holds just the key and the
    // labels, so the store step can still run, but nothing goes to the provider.
    Email row;
    row.id = key.id;
    row.providerAccountId = key.providerAccountId;
    row.secondaryLabels = labels;
    row.customLabelIds = customLabelIds;
    const std::optional<EmailAccount> account = changed ? writeBackAccount(*changed) : std::nullopt;
    const std::optional<qint64> revision = updateStoredRow(changed.value_or(row), account.has_value());
    // A QCoro task starts at once and keeps running after its handle is dropped, so save does not
    // wait for the provider.
    if (account)
        (void)writeBack(*changed, *account, revision);
    return changed;
}

std::optional<Email> MessageLabels::updateInMemory(const EmailKey& key, const QList<SecondaryLabel>& labels,
                                                   const QList<QUuid>& customLabelIds)
{
    MailState& mail = m_parts.mail;
    const qsizetype index = mail.indexOf(key.id, key.providerAccountId);
    std::optional<Email> email;
    // The loaded copy wins over the cached one. Either way the edited copy goes into the cache, so
    // the two agree afterwards.
    if (index >= 0)
        email = mail.emails().at(index);
    else if (const auto cached = mail.categorizedEmails().constFind(key); cached != mail.categorizedEmails().cend())
        email = *cached;
    if (!email)
        return std::nullopt;
    email->secondaryLabels = labels;
    email->customLabelIds = customLabelIds;
    if (index >= 0)
        mail.updateEmail(*email);
    mail.cacheCategorizedEmail(*email);
    return email;
}

std::optional<qint64> MessageLabels::updateStoredRow(const Email& email, bool writesBack)
{
    try {
        // The callback holds email by reference, so it is valid only during this call. A row that
        // took no labels is just logged, while an exception leaves the revision empty.
        return m_services.writeBack.keep(email, writesBack, [this, &email] {
            if (!m_services.database.updateLabels(email))
                AppLogger::email().debug(u"No stored row for '%1' took its labels"_s, email.subject);
        });
    } catch (const std::exception& failure) {
        AppLogger::email().error(u"Failed to store label change: %1"_s, pub(errorDescription(failure)));
        return std::nullopt;
    }
}

std::optional<EmailAccount> MessageLabels::writeBackAccount(const Email& email) const
{
    // A missing and an empty category count the same: the labels stay local.
    if (!email.category || email.category->isEmpty()) {
        AppLogger::email().info(u"'%1' has no category to carry its labels to the provider"_s, email.subject);
        return std::nullopt;
    }
    std::optional<EmailAccount> account = m_parts.accounts.account(email.providerAccountId);
    if (!account)
        AppLogger::email().error(u"No account found for email with providerAccountId: %1"_s,
                                 email.providerAccountId.toString(QUuid::WithoutBraces).toUpper());
    return account;
}

QCoro::Task<void> MessageLabels::writeBack(Email email, EmailAccount account, std::optional<qint64> revision)
{
    // This object may be destroyed during the await, so only the guarded pointer is used
    // afterwards. The signal follows a logged failure too and does not prove success.
    const QPointer<MessageLabels> self(this);
    const AccountUpdate onUpdate = m_services.refreshTokens.keepRenewedAccount(m_parts.accounts);
    try {
        co_await m_services.writeBack.applyRecorded(std::move(email), std::move(account), onUpdate, revision);
    } catch (const std::exception& failure) {
        AppLogger::email().error(u"Failed to apply label change to provider: %1"_s, pub(errorDescription(failure)));
    }
    if (self)
        Q_EMIT self->writeBackFinished();
}

} // namespace qm
