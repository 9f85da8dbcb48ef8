#pragma once

#include "state/accounts/ReauthReason.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace qm {

class AccountsState;
class DurableCategoryWriteBack;
class ProcessingState;
struct EmailAccount;

// Decides from the error texts of a background pass whether an account has
// lost its sign-in, and if so asks the user to sign in again through
// `ProcessingState::pendingReauthAccount`. The sync engine's results carry
// only texts, never error values. A missing network never raises the prompt.
// The accounts found so are marked as needing sign-in until they work again,
// and a background pass prompts once for each, not at every pass.
// Main thread only.
class AuthErrorTriage
{
public:
    // One account's outcome of a pass: its id as the engine writes it
    // (upper-case UUID text), the error text, none when it did not fail, and
    // whether it succeeded (a skipped account neither failed nor succeeded).
    struct AccountError
    {
        QString accountId;
        std::optional<QString> error;
        bool succeeded = false;
    };

    enum class Verdict { none, network, authentication };

    // Lower-case phrases that mark a failure as a missing network; they
    // outweigh any authentication phrase in the same text.
    static constexpr std::array<QStringView, 3> networkPhrases{u"no network connection", u"will retry when online",
                                                               u"network unavailable"};

    explicit AuthErrorTriage(ProcessingState& processing);

    // What an error text says, ignoring case. The authentication phrases are
    // those of `AuthenticationError::authenticationPhrases`, found anywhere
    // in the text, except the status codes "401" and "403", which count only
    // as whole words outside any longer number ("HTTP 401", not "14010").
    [[nodiscard]] static Verdict classify(const QString& errorText);
    // Why an authentication failure asks the user to sign in: a missing
    // permission when the text holds `AuthenticationError`'s description of
    // one, else an ended sign-in.
    [[nodiscard]] static ReauthReason reasonFor(const QString& errorText);

    // Clears the mark of every account that succeeded. Then walks `results`
    // in order and prompts for the first known account whose error is an
    // authentication failure and that is not marked yet, marking it and
    // replacing any account already waiting; the pairs after it are not
    // looked at. An id that no account of `accounts` has is logged and passed
    // over. Never clears the prompt.
    void checkSyncResultsForAuthErrors(const QList<AccountError>& results, const QList<EmailAccount>& accounts);

    // An operation already knows that `account` must sign in again: marks it
    // and prompts for the copy of `accounts` with its id, which holds the
    // newest tokens, replacing any account waiting (the user acts now, so a
    // marked account is asked for again). An account no longer listed
    // (removed while the operation ran) is logged and passed over.
    void promptForSignIn(const EmailAccount& account, const QList<EmailAccount>& accounts,
                         ReauthReason reason = ReauthReason::signInEnded);

    // Treats each refusal of pending write-backs by an account's sign-in (the
    // only sign of one that may read its mailbox but not change it) as a
    // background pass's failure of that account, among `accounts`. Both
    // outlive this object.
    void followWriteBacks(DurableCategoryWriteBack& writeBack, AccountsState& accounts);

private:
    ProcessingState& m_processing;
};

} // namespace qm
