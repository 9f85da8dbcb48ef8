#include "state/bulk/BulkRecategorisation.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"

#include <QPointer>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

BulkRecategorisation::BulkRecategorisation(Parts parts, Services services, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
    , m_services(std::move(services))
{
}

qsizetype BulkRecategorisation::recategorize(const QList<Email>& emails, const QString& category)
{
    const QList<Email> changed = changeLoadedMail(emails, category);
    Revisions revisions;
    if (!changed.isEmpty()) {
        revisions = storeRows(changed);
        m_parts.preferences.saveSettings();
        AppLogger::ui().info(u"Batch recategorized %1 emails to '%2' [MANUAL CORRECTIONS]"_s, changed.size(), category);
    }
    (void)writeBack(changed, std::move(revisions));
    return changed.size();
}

QList<Email> BulkRecategorisation::changeLoadedMail(const QList<Email>& emails, const QString& category)
{
    MailState& mail = m_parts.mail;
    CategoryLearning learning = m_parts.preferences.categoryLearning();
    QList<Email> changed;
    for (const Email& email : emails) {
        const qsizetype index = mail.indexOf(email.id, email.providerAccountId);
        if (index < 0)
            continue;
        Email moved = mail.emails().at(index);
        moved.category = category;
        mail.updateEmail(moved);
        learning.addExample(category, email, true, CategoryLearning::learnedCap, m_services.clock.now());
        mail.cacheCategorizedEmail(moved);
        changed.append(moved);
    }
    if (!changed.isEmpty())
        m_parts.preferences.setCategoryLearning(learning);
    return changed;
}

BulkRecategorisation::Revisions BulkRecategorisation::storeRows(const QList<Email>& changed)
{
    QList<Email> writtenBack;
    for (const Email& email : changed) {
        if (m_parts.accounts.indexOf(email.providerAccountId) >= 0)
            writtenBack.append(email);
    }
    Revisions revisions;
    try {
        const QList<qint64> recorded = m_services.writeBack.store().recordWithRows(
            writtenBack, [this, &changed] { m_services.database.updateCategories(changed); });
        for (qsizetype i = 0; i < writtenBack.size(); ++i)
            revisions.insert(writtenBack.at(i).key(), recorded.at(i));
    } catch (const std::exception& failure) {
        AppLogger::email().error(u"Failed to store category changes: %1"_s, errorDescription(failure));
    }
    return revisions;
}

QCoro::Task<void> BulkRecategorisation::writeBack(QList<Email> changed, Revisions revisions)
{
    const QPointer<BulkRecategorisation> self(this);
    QList<QUuid> accountOrder;
    QHash<QUuid, QList<Email>> groups;
    for (const Email& email : changed) {
        if (!groups.contains(email.providerAccountId))
            accountOrder.append(email.providerAccountId);
        groups[email.providerAccountId].append(email);
    }
    // Stopped, the writes not yet made stay recorded for a later pass.
    const WritingRuns::Run writing = m_parts.processing.writingRuns().start();
    qsizetype written = 0;
    for (const QUuid& accountId : accountOrder) {
        if (!self)
            co_return;
        if (writing.isStopped())
            break;
        const QList<Email> group = groups.value(accountId);
        const qsizetype index = m_parts.accounts.indexOf(accountId);
        if (index < 0) {
            AppLogger::email().error(u"No account found for providerAccountId: %1 - skipping %2 emails"_s,
                                     accountId.toString(QUuid::WithoutBraces).toUpper(), group.size());
            continue;
        }
        // Read once; a renewal during the group serves the rest of it, so that
        // its tokens are reported and kept once, not again for every message.
        EmailAccount account = m_parts.accounts.accounts().at(index);
        const auto renewed = std::make_shared<std::optional<EmailAccount>>();
        const AccountUpdate keep = m_services.refreshTokens.keepRenewedAccount(m_parts.accounts);
        const AccountUpdate onUpdate = [keep, renewed](const EmailAccount& update) {
            *renewed = update;
            keep(update);
        };
        for (const Email& email : group) {
            if (writing.isStopped())
                break;
            try {
                const auto recorded = revisions.constFind(email.key());
                const std::optional<qint64> revision = recorded == revisions.cend() ? std::nullopt
                                                                                    : std::optional(*recorded);
                co_await m_services.writeBack.applyRecorded(email, account, onUpdate, revision, writing.token());
                ++written;
            } catch (const std::exception& failure) {
                AppLogger::email().error(u"Failed to sync category to provider for '%1': %2"_s, email.subject,
                                         errorDescription(failure));
            }
            if (!self)
                co_return;
            if (*renewed)
                account = *std::exchange(*renewed, std::nullopt);
        }
    }
    AppLogger::ui().info(u"Completed provider sync for %1 recategorized emails across %2 account(s)"_s, written,
                         accountOrder.size());
    Q_EMIT self->writeBackFinished(written, accountOrder.size());
}

} // namespace qm
