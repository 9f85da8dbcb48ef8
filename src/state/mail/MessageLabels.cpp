#include "state/mail/MessageLabels.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/EmailAccount.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/accounts/RefreshTokenPersistence.h"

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
    Email row;
    row.id = key.id;
    row.providerAccountId = key.providerAccountId;
    row.secondaryLabels = labels;
    row.customLabelIds = customLabelIds;
    updateStoredRow(changed.value_or(row));
    if (changed)
        startWriteBack(*changed);
    return changed;
}

std::optional<Email> MessageLabels::updateInMemory(const EmailKey& key, const QList<SecondaryLabel>& labels,
                                                   const QList<QUuid>& customLabelIds)
{
    MailState& mail = m_parts.mail;
    const qsizetype index = mail.indexOf(key.id, key.providerAccountId);
    std::optional<Email> email;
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

void MessageLabels::updateStoredRow(const Email& email)
{
    try {
        if (!m_services.database.updateLabels(email))
            AppLogger::email().debug(u"No stored row for '%1' took its labels"_s, email.subject);
    } catch (const std::exception& failure) {
        AppLogger::email().error(u"Failed to store label change: %1"_s, pub(errorDescription(failure)));
    }
}

void MessageLabels::startWriteBack(const Email& email)
{
    if (!email.category || email.category->isEmpty()) {
        AppLogger::email().info(u"'%1' has no category to carry its labels to the provider"_s, email.subject);
        return;
    }
    const qsizetype accountIndex = m_parts.accounts.indexOf(email.providerAccountId);
    if (accountIndex < 0) {
        AppLogger::email().error(u"No account found for email with providerAccountId: %1"_s,
                                 email.providerAccountId.toString(QUuid::WithoutBraces).toUpper());
        return;
    }
    (void)writeBack(email, *email.category, m_parts.accounts.accounts().at(accountIndex));
}

QCoro::Task<void> MessageLabels::writeBack(Email email, QString category, EmailAccount account)
{
    const QPointer<MessageLabels> self(this);
    const AccountUpdate onUpdate = m_services.refreshTokens.keepRenewedAccount(m_parts.accounts);
    try {
        co_await m_services.writeBack.applyCategory(std::move(email), std::move(category), std::move(account),
                                                    onUpdate);
    } catch (const std::exception& failure) {
        AppLogger::email().error(u"Failed to apply label change to provider: %1"_s, pub(errorDescription(failure)));
    }
    if (self)
        Q_EMIT self->writeBackFinished();
}

} // namespace qm
