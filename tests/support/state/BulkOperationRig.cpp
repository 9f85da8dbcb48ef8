#include "state/BulkOperationRig.h"

#include "platform/PendingWork.h"

#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/ProcessingState.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

Sleeper hookedSleeper(const RecordingSleeper& waits, const std::function<void(CancelToken)>& beforeWait)
{
    return Sleeper([sleeper = waits.sleeper(), &beforeWait](std::chrono::milliseconds duration, CancelToken cancel) {
        if (beforeWait)
            beforeWait(cancel);
        return sleeper.sleep(duration, std::move(cancel));
    });
}

} // namespace

BulkOperationRig::BulkOperationRig()
    : bulk(BulkOperationService::Parts{*program.state().mail(), *program.state().accounts(),
                                       *program.state().processing()},
           BulkOperationService::Services{store, provider.service, program.refreshTokens, authErrors,
                                          hookedSleeper(waits, beforeWait), program.clock.clock()})
    , readStatus(*program.state().mail(), *program.state().accounts(), *program.state().processing(), provider.service,
                 program.database, program.refreshTokens, bulk)
{
}

BulkOperationRig::~BulkOperationRig()
{
    PendingWork::finishAll();
}

void BulkOperationRig::loadMail(const QList<Email>& emails)
{
    QSet<QUuid> accounts;
    for (const Email& email : emails)
        accounts.insert(email.providerAccountId);
    program.database.setActiveAccountIds(accounts);
    for (const Email& email : emails)
        program.database.saveEmail(email);
    program.state().mail()->setEmails(emails);
}

QList<Email> BulkOperationRig::messages(const QString& prefix, int count, const EmailAccount& account)
{
    QList<Email> emails;
    for (int i = 0; i < count; ++i) {
        Email email;
        email.id = prefix + QString::number(i);
        email.providerAccountId = account.id;
        email.subject = u"Message %1"_s.arg(i);
        email.receivedDate = AccountsRig::start.addDays(-1).addSecs(-i);
        emails.append(email);
    }
    return emails;
}

BulkOperation BulkOperationRig::storedOperation()
{
    const QList<BulkOperation> all = store.fetchAllOperations();
    if (all.size() != 1)
        qFatal("expected one stored bulk operation, found %lld", qlonglong(all.size()));
    return all.constFirst();
}

QList<QUuid> BulkOperationRig::offeredIds() const
{
    QList<QUuid> ids;
    for (const BulkOperation& operation : program.appState->processing()->pendingBulkOperations())
        ids.append(operation.id);
    return ids;
}

} // namespace qm::test
