#pragma once

#include <QString>
#include <QStringList>

namespace qm {

class AccountsState;
struct EmailAccount;
class ProcessingState;

// What the last sync left for the user to do about the accounts, in the one
// set of words the status line, the sidebar and the toolbar share, so that
// none of them calls an account fine while another says it is not.
class AccountAttention
{
public:
    // The listed accounts' addresses, in list order: those whose sign-in was
    // refused, and those whose last sync failed otherwise.
    struct Addresses
    {
        QStringList needingSignIn;
        QStringList failingSync;
    };

    [[nodiscard]] static Addresses of(const AccountsState& accounts, const ProcessingState& processing);

    // The first of the two that applies, "b@example.com needs attention:
    // sign in again", or for several "2 accounts need attention: …"; empty
    // when every account is fine.
    [[nodiscard]] static QString text(const Addresses& addresses);
    // The same for one account, named by its address; empty when it is fine.
    [[nodiscard]] static QString forAccount(const EmailAccount& account, const ProcessingState& processing);

    enum class Need { signIn, syncFailed };
    // For a line that must stay short whatever the addresses: the accounts
    // counted ("An account needs attention: sign in again", "2 accounts
    // need attention: …"); empty for none.
    [[nodiscard]] static QString summary(Need need, qsizetype count);
    // Each account's own text, one a line, in the order given.
    [[nodiscard]] static QString lines(Need need, const QStringList& addresses);
};

} // namespace qm
