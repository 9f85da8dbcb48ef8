#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/CancelToken.h"
#include "platform/Sleeper.h"
#include "services/mail/AccountSession.h"
#include "services/mail/ActionStates.h"
#include "services/mail/BulkActionResult.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/RateLimitRetry.h"
#include "services/mail/gmail/GmailActionState.h"
#include "services/mail/gmail/GmailMailboxActions.h"
#include "services/mail/graph/Office365ActionState.h"
#include "services/mail/graph/Office365MailboxActions.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>

namespace qm {

class AccessTokens;

// Archive, spam, delete (to the provider's trash), mark read and mark unread
// at the message's provider, for one message or for many across accounts.
// Renews a missing, expiry-less or expired access token (through
// AccessTokens) before the first request, and a token the provider refuses
// once before sending the request again; hands every renewed account back;
// keeps nothing between calls.
class MailboxActions
{
public:
    MailboxActions(const ProviderHttp& http, AccessTokens& tokens, Sleeper sleeper);

    // Performs the action on one message with one request (sent once more
    // when the token is refused, see below). Completes with
    // the renewed account when the session's account was renewed (here or,
    // with newer tokens known, elsewhere), else with none; the session's
    // `onAccountUpdate` hears of the renewal at once, also when the request
    // then fails, so a rotated refresh token is never lost. A message the
    // provider no longer knows (404) counts as done. Throws
    // AuthenticationError `networkUnavailable` (renewal found no network),
    // `tokenExpired` (renewal failed otherwise, or 401 / 403 to a renewed token),
    // `noAccessToken`; after a refusal the renewal's error unchanged;
    // EmailFetchError with the refused status as code (-1 "Invalid URL" for
    // an id that forms no request); the transport's NetworkError unchanged.
    [[nodiscard]] QCoro::Task<std::optional<EmailAccount>> performBulkAction(BulkEmailAction action, Email email,
                                                                             AccountSession session) const;

    // Performs the action on many messages, account by account in ascending
    // order of the account id's upper-case text, with provider batches:
    // Gmail batchModify (1000 ids) or trash batches (100 ids), Graph JSON
    // batches (20 ids); batches answered 429 wait and repeat up to three
    // times. Never throws: every message id ends among the successful or the
    // failed ids. Messages of an account missing from `accounts`, or whose
    // token cannot be renewed, fail; the run goes on with the next account.
    // Accounts that come with newer tokens than given are among
    // `refreshedAccounts`.
    // A cancelled run sends nothing more (the token is checked before each
    // account and each request, and wakes a rate-limit wait) and still
    // completes normally: the messages whose batch was answered keep that
    // answer's outcome; the batch whose wait was cut short and every message
    // not yet attempted are among the failed ids, in the usual order; the
    // request the program's end aborted in flight is among the unanswered
    // messages; no token is renewed after the cancel; `refreshedAccounts`,
    // `authErrorAccount` and `networkError` tell what happened before it.
    // `listener` hears of every provider request (a batch, or one message
    // where Gmail refused a batch) as it goes out, and of its successes as
    // soon as it is answered, so that a caller can record them and show them
    // before the next request, which a quit or a kill may cut off and a retry
    // may follow minutes later.
    [[nodiscard]] QCoro::Task<BulkActionResult> performBulkActionBatch(BulkEmailAction action, QList<Email> emails,
                                                                       QList<EmailAccount> accounts,
                                                                       CancelToken cancel = {},
                                                                       BulkBatchListener listener = {}) const;

    // Asks each message's mailbox whether it already stands as `action`
    // leaves it: read or unread, or out of the inbox for archive, spam and
    // delete; a message the mailbox no longer knows stands so. Sends no
    // action. Renews a token as the actions do. Never throws: the messages
    // of an account missing from `accounts`, whose token cannot be renewed
    // (`authErrorAccount` for a sign-in to give again), or whose check fails
    // or is cancelled are unknown.
    [[nodiscard]] QCoro::Task<ActionStates> checkBulkActionApplied(BulkEmailAction action, QList<EmailKey> emails,
                                                                   QList<EmailAccount> accounts,
                                                                   CancelToken cancel = {}) const;

    // The ids of each account's messages (by `providerAccountId`), in input
    // order: a batch sends ids alone, and a copy of every message would cost
    // the main thread.
    [[nodiscard]] static QHash<QUuid, QStringList> groupIdsByAccount(const QList<Email>& emails);

    [[nodiscard]] const GmailMailboxActions& gmail() const { return m_gmail; }
    [[nodiscard]] const Office365MailboxActions& office365() const { return m_office365; }

private:
    [[nodiscard]] QCoro::Task<BatchActionOutcome> performProviderBatch(BulkEmailAction action, QStringList emailIds,
                                                                       AccountSession session, CancelToken cancel,
                                                                       BatchListener listener) const;

    [[nodiscard]] QCoro::Task<ActionStateMap> checkAccount(BulkEmailAction action, QStringList emailIds,
                                                           AccountSession session) const;

    AccessTokens& m_tokens;
    RateLimitRetry m_retry;
    GmailMailboxActions m_gmail;
    Office365MailboxActions m_office365;
    GmailActionState m_gmailState;
    Office365ActionState m_office365State;
};

} // namespace qm
