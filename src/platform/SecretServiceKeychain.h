#pragma once

#include "platform/Keychain.h"

namespace qm {

// The user's keyring reached through QtKeychain: the Secret Service (GNOME
// Keyring, KeePassXC, ...) or KWallet, whichever the desktop offers. A locked
// keyring may make the service show its own unlock prompt, so calls can take
// as long as the user does. An item in a keyring that stays locked is
// reported as refused (`authFailed`), never as missing. The backend cannot
// list items and never reports items that need interaction: every read may prompt.
class SecretServiceKeychain : public Keychain
{
public:
    SecretServiceKeychain() = default;

    [[nodiscard]] QCoro::Task<KeychainReadResult> read(QString account, KeychainInteraction interaction) override;
    [[nodiscard]] QCoro::Task<KeychainStatus> write(QString account, QByteArray data) override;
    [[nodiscard]] QCoro::Task<KeychainStatus> remove(QString account) override;
    [[nodiscard]] QCoro::Task<KeychainListResult> accounts() override;
};

} // namespace qm
