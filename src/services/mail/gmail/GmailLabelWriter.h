#pragma once

#include "services/mail/AccountSession.h"
#include "services/mail/AccountTurns.h"
#include "services/mail/KeptAccountLists.h"
#include "services/mail/ProviderHttp.h"
#include "services/mail/gmail/GmailLabel.h"
#include "services/mail/gmail/GmailLabels.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>

namespace qm {

class GmailLabelCache;

// Finds Gmail user labels by exact name and creates the missing ones. Names
// match case-sensitively, canonically equivalent texts counting as equal.
// The account's labels are listed once and kept for the run of the program
// (KeptAccountLists), the labels created here added to them; a name the
// kept list lacks is looked up in a fresh listing before it is created, so a
// label made meanwhile by another path is found. Each request renews a
// refused (401 or 403) access token once through the session (which hands
// the renewed account on) and is repeated.
class GmailLabelWriter
{
public:
    // A label's id and the account's labels as the lookup saw them, the
    // label included.
    struct Resolved
    {
        QString id;
        QList<GmailLabel> labels;
    };

    // `names`, the label names the mail fetch reads messages with, learns
    // every label listed or made here: a message given a label just made
    // must not read as lacking it.
    GmailLabelWriter(const ProviderHttp& http, const GmailLabels& labels, GmailLabelCache& names);

    // Creates a user label shown in the label list and on messages, and
    // completes with its id. Throws AuthenticationError `noAccessToken` (no
    // request), `authenticationFailed` (refused again after the renewal);
    // the renewal's own error; EmailFetchError with the status as code for
    // an answer outside 200-299 ("Failed to create Gmail label (HTTP
    // <status>)"); JsonDecodeError for an answer that is no label; NetworkError.
    [[nodiscard]] QCoro::Task<QString> create(QString label, AccountSession session) const;

    // The id of the first label named `label`, in the provider's order,
    // created when there is none. A creation refused with 409 (another
    // write-back created the label in the meantime) lists the labels again
    // and takes the one now there; without one the 409 error stands. A
    // creation after a renewal inside the listing uses the renewed account.
    // Look-ups of one account run one after another, so that writes started
    // together list and create a label once. The listing's and the
    // creation's errors unchanged.
    [[nodiscard]] QCoro::Task<Resolved> resolve(QString label, AccountSession session) const;
    [[nodiscard]] QCoro::Task<QString> getOrCreate(QString label, AccountSession session) const;

    // Lists the account's labels afresh with the session's access token as
    // it is, never renewing it, and keeps them: true when Gmail answered
    // with them, false when it refused or failed otherwise. Throws
    // CancellationError once the session's operation was stopped.
    [[nodiscard]] QCoro::Task<bool> relist(AccountSession session) const;
    // True when the account's labels come from a kept list.
    [[nodiscard]] bool keepsLabels(const QUuid& accountId) const;
    // Keeps a listing of the account's labels made elsewhere (the refresh of
    // the label names, a check of the account) in place of the kept list.
    void remember(const QList<GmailLabel>& labels, const QUuid& accountId) const;
    // Drops the account's kept list, as after a write that met a label the
    // account no longer has: the next lookup lists afresh.
    void forgetLabels(const QUuid& accountId) const;

    [[nodiscard]] static std::optional<GmailLabel> find(const QList<GmailLabel>& labels, const QString& name);

private:
    // The account's labels, from the kept list when there is one.
    [[nodiscard]] QCoro::Task<QList<GmailLabel>> listedLabels(AccountSession session, bool fresh) const;

    const ProviderHttp& m_http;
    const GmailLabels& m_labels;
    GmailLabelCache& m_names;
    KeptAccountLists<GmailLabel> m_kept;
    // One look-up of an account's labels at a time.
    AccountTurns m_turns;
};

} // namespace qm
