#pragma once

#include "core/EnumTable.h"
#include "models/EmailProvider.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace qm {

class ApplicationPasswordService;
class Keychain;

// The kind of a per-account token item; its raw text is the item-name suffix.
enum class TokenType { refreshToken };

template <>
struct EnumTraits<TokenType>
{
    static constexpr std::array entries{EnumEntry<TokenType>{TokenType::refreshToken, u"refreshToken"}};
};

// The application's secrets other than the master key, as keyring items under
// "com.quillmarsh.app", each sealed under the master key: one refresh token
// per account (item "<ACCOUNT-UUID>.refreshToken", the id in upper case) and
// the Gemini API key (item "gemini_api_key").
//
// A token is kept with the provider that issued it ({"provider", "token"}
// as JSON, sealed) and handed out only for an account of that provider: a
// token of another provider's account stays in the keyring, and the account
// reads as having none, so it signs in again instead of sending the token to
// a provider that did not issue it. An item of an earlier version holds the
// bare token; it names no provider and is read as it is.
//
// While the application is locked, saves and loads fail with the key
// service's `notUnlocked`; deletes still work. An absent item is never an
// error. Under the test host nothing is ever written: saves and deletes
// succeed, loads find nothing.
//
// Every save and delete of the Gemini key that reaches the keyring is
// announced, so that what holds a copy of the key follows at once.
//
// Operations run on the main thread (see `Keychain`). Token operations throw
// `KeychainError`; the Gemini-key operations throw `Error` of domain
// "KeychainService" with the keyring status as code; key-service and cipher
// failures come through unchanged.
class KeychainService : public QObject
{
    Q_OBJECT

public:
    // Waits without blocking a thread.
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    static constexpr QStringView geminiApiKeyAccount = u"gemini_api_key";
    static constexpr std::chrono::milliseconds firstRetryDelay{100};

    // An empty `sleeper` sleeps on a timer.
    KeychainService(Keychain& keychain, ApplicationPasswordService& passwords, bool isTestEnvironment,
                    Sleeper sleeper = {});

    // The application context's instance (see SharedDefault).
    [[nodiscard]] static KeychainService& shared();

    // The item name of an account's token.
    [[nodiscard]] static QString itemAccount(const QUuid& accountId, TokenType type);

    // Replaces the account's token in place, kept with `issuer`, the
    // provider of the account; a failed save keeps the old one.
    [[nodiscard]] QCoro::Task<void> saveToken(QString token, QUuid accountId, TokenType type, EmailProvider issuer);
    // Like `saveToken`, retrying a duplicate-item failure up to `maxRetries`
    // attempts in all (at least one), waiting 100 ms, then 200 ms, 400 ms ...
    // Any other failure ends it at once. Callers pass 3.
    [[nodiscard]] QCoro::Task<void> saveTokenWithRetry(QString token, QUuid accountId, TokenType type,
                                                       EmailProvider issuer, int maxRetries);
    // The same, waiting on `wait` rather than on the service's own sleeper.
    [[nodiscard]] QCoro::Task<void> saveTokenWithRetry(QString token, QUuid accountId, TokenType type,
                                                       EmailProvider issuer, int maxRetries, Sleeper wait);
    // The token of the account of `provider`. None when there is no item,
    // only one of an earlier version that needs interaction, or one that
    // another provider issued (logged).
    [[nodiscard]] QCoro::Task<std::optional<QString>> loadToken(QUuid accountId, TokenType type,
                                                                EmailProvider provider);
    [[nodiscard]] QCoro::Task<void> deleteToken(QUuid accountId, TokenType type);

    // Removes items that earlier versions left unencrypted or behind an
    // access prompt; returns how many it deleted. Never fails: where the
    // keyring cannot be listed it finds none.
    [[nodiscard]] QCoro::Task<int> deleteOldFormatTokens();

    [[nodiscard]] QCoro::Task<void> saveGeminiAPIKey(QString key);
    [[nodiscard]] QCoro::Task<std::optional<QString>> loadGeminiAPIKey();
    [[nodiscard]] QCoro::Task<void> deleteGeminiAPIKey();

Q_SIGNALS:
    // The keyring now holds `key` as the Gemini key; none after a delete.
    void geminiAPIKeyChanged(const std::optional<QString>& key);

private:
    // Whether the item of `account` is one an earlier version left behind.
    [[nodiscard]] QCoro::Task<bool> isOldFormat(QString account);

    Keychain& m_keychain;
    ApplicationPasswordService& m_passwords;
    const bool m_isTestEnvironment;
    Sleeper m_sleep;
};

} // namespace qm
