#pragma once

#include "fakes/MailServiceRig.h"
#include "fakes/RecordingSleeper.h"
#include "state/AccountsRig.h"

#include "services/store/BulkOperationDatabaseService.h"
#include "state/accounts/AuthErrorTriage.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/ReadStatusChange.h"

#include <functional>

namespace qm::test {

// Bulk runs as the program wires them: the provider side of MailServiceRig
// (Graph, Gmail and the identity platform on their fakes), the state, store
// file and keychain of a started program from AccountsRig, the bulk record
// store on that file, and retry waits in virtual time on the program's clock.
// `beforeWait` runs as each retry wait begins, with the run's token.
struct BulkOperationRig
{
    BulkOperationRig();
    // Ends what is still pending (PendingWork) while every part exists.
    ~BulkOperationRig();

    // Loads and stores the messages, as a started program has them.
    void loadMail(const QList<Email>& emails);
    // Messages `<prefix>0` … of the account, unread, received a day ago.
    [[nodiscard]] static QList<Email> messages(const QString& prefix, int count, const EmailAccount& account);

    // The one record the store holds.
    [[nodiscard]] BulkOperation storedOperation();
    [[nodiscard]] QList<QUuid> offeredIds() const;

    MailServiceRig provider;
    AccountsRig program;
    BulkOperationDatabaseService store{program.database, program.clock.clock()};
    AuthErrorTriage authErrors{*program.state().processing()};
    RecordingSleeper waits{program.clock};
    std::function<void(CancelToken)> beforeWait;
    BulkOperationService bulk;
    ReadStatusChange readStatus;
};

} // namespace qm::test
