#pragma once

#include "models/EmailAccount.h"
#include "services/data/ExportData.h"
#include "services/data/ImportMergeMode.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QUuid>

namespace qm {

// What the account entries of an export document become, decided for the
// whole set against the accounts listed now before anything changes.
//
// An entry goes to the account of its mailbox (address and sign-in address
// ignoring case, and provider) that is listed now or that an earlier entry
// brought; a listed account keeps its id and its sign-in, whatever id the
// entry carries. An entry of a mailbox not there yet becomes a new account,
// signed out, under the entry's id when that id is free (read, held by no
// account listed now, used by no earlier entry), else under a new one. So
// ids stay unique, no listed account changes its id, and no account takes
// the sign-in of another provider's account.
//
// A merge keeps every listed account as it is. A replace lists the accounts
// the entries went to, in the order of the entries, taking each entry's
// display name and instructions, followed by every listed account that an
// entry the document could not read may stand for.
struct ImportedAccounts
{
    // The new account list.
    QList<EmailAccount> accounts;
    // Each document id whose stored data follows its mailbox to another id:
    // the id of an entry that went to an account under another id, when no
    // account listed now holds it and no other entry carries it.
    QHash<QUuid, QUuid> moves;
    // Shared mailboxes whose sign-in address is their own address: left out.
    QStringList leftOut;
    // Addresses of the accounts the entries went to that hold no sign-in
    // (no refresh token) on this machine, each once.
    QStringList needingSignIn;
    // A replace's accounts listed now that the new list leaves out: removed
    // with everything that goes with them.
    QList<EmailAccount> removed;
    // The accounts listed now that stay as they are, as an entry the
    // document could not read may stand for them (a replace keeps them for
    // it), each once.
    QList<EmailAccount> kept;
    // The addresses of the entries that could not be read and name no
    // account listed now or taken from another entry, each once; and how
    // many such entries named no address.
    QStringList unreadable;
    int unreadableUnnamed = 0;

    [[nodiscard]] static ImportedAccounts resolve(const ExportData& data, const QList<EmailAccount>& listed,
                                                  ImportMergeMode mode);

    // Where the document came from, as the user knows it.
    enum class Source { file, backup };

    // What the user is told, one point a line, of what became of the
    // accounts (removed, kept as they were, not taken from the document,
    // left out), each named on a line of its own under the point, and of
    // the other lists' entries that could not be read; empty when nothing
    // needs the user. An entry that went on under the id of its account
    // here needs nothing.
    [[nodiscard]] QString notice(const ExportData::Skipped& skipped, Source source) const;
};

} // namespace qm
