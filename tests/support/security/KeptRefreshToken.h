#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace qm {
class ApplicationPasswordService;
class MemoryKeychain;
} // namespace qm

namespace qm::test {

// A refresh token as the keychain keeps it: the token and the provider it is
// tied to (none for an item of an earlier version, which holds the bare token).
struct KeptRefreshToken
{
    QString token;
    std::optional<QString> provider;

    // The item of the account, opened with the master key; none without one.
    [[nodiscard]] static std::optional<KeptRefreshToken> read(const MemoryKeychain& keychain,
                                                              const ApplicationPasswordService& passwords,
                                                              const QUuid& accountId);
};

} // namespace qm::test
