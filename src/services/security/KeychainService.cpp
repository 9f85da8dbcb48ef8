/*
 * Saves a secret by sealing its text with the key service and writing the result to the keyring,
 * and loads it by reading and then unsealing. Tokens take one more step: the provider is packed in
 * before sealing and checked after unsealing. A retry layer sits on top of the token save, and a
 * clean-up pass removes listed items it judges to be in an old format. Changes of the Gemini key
 * are signalled once the keyring has accepted them. With the test flag set, the operations return
 * before touching the keyring or the key service.
 */
#include "services/security/KeychainService.h"

#include "core/AppLogger.h"
#include "core/SharedDefault.h"
#include "core/Utf8.h"
#include "platform/Keychain.h"
#include "platform/Sleeper.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

Error geminiError(qint32 code, const QString& message)
{
    return Error(u"KeychainService"_s, code, message);
}

QString geminiItem()
{
    return KeychainService::geminiApiKeyAccount.toString();
}

// Counts what a reader sees as characters: a letter followed by a combining accent is two code
// units but counts once. The finder returns -1 past the end, which stops the loop, so empty text
// gives 0.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// A refresh token stored in the clear by an earlier version: a JSON web token
// ("eyJ" is the encoded start of a JSON object) or any longer text.
bool looksLikePlainToken(const QByteArray& bytes)
{
    const auto text = Utf8::decode(bytes);
    if (!text)
        return false;
    // The marker may stand anywhere in the text. Without it, 20 characters are still too few and
    // 21 are enough.
    return text->contains(u"eyJ"_s) || characterCount(*text) > 20;
}

// The member names must match those `tokenFor()` looks up, or a new item would be taken for an
// earlier version's and its whole JSON returned as the token.
QString tiedToken(const QString& token, EmailProvider issuer)
{
    const QJsonObject tied{{u"provider"_s, enumToString(issuer)}, {u"token"_s, token}};
    return QString::fromUtf8(QJsonDocument(tied).toJson(QJsonDocument::Compact));
}

// The kept token when the account's provider issued it, or when the item
// of an earlier version names no provider.
std::optional<QString> tokenFor(const QString& kept, const QString& item, EmailProvider provider)
{
    // A bare token does not parse as a JSON object, which leaves `tied` empty and both values
    // undefined; the kept text is then returned whole.
    const QJsonObject tied = QJsonDocument::fromJson(kept.toUtf8()).object();
    const QJsonValue token = tied.value(u"token"_s);
    const QJsonValue issuer = tied.value(u"provider"_s);
    if (!token.isString() || !issuer.isString())
        return kept;
    if (issuer.toString() == enumToString(provider))
        return token.toString();
    AppLogger::auth().error(u"Token of another provider for this %1 account, not used: %2"_s,
                            pub(enumToString(provider)), item);
    return std::nullopt;
}

} // namespace

// An empty `sleeper` is replaced here, so `m_sleep` can be called without a check. The helper is
// written `qm::Sleeper` because inside this class plain `Sleeper` means the function type.
KeychainService::KeychainService(Keychain& keychain, ApplicationPasswordService& passwords, bool isTestEnvironment,
                                 Sleeper sleeper)
    : m_keychain(keychain)
    , m_passwords(passwords)
    , m_isTestEnvironment(isTestEnvironment)
    , m_sleep(sleeper ? std::move(sleeper)
                      : [](std::chrono::milliseconds delay) { return qm::Sleeper::cancellableSleep(delay, {}); })
{
}

KeychainService& KeychainService::shared()
{
    return SharedDefault<KeychainService>::get();
}

// Save, load and delete all take the name from here; a different letter case or separator would
// name a different item.
QString KeychainService::itemAccount(const QUuid& accountId, TokenType type)
{
    return accountId.toString(QUuid::WithoutBraces).toUpper() + u'.' + enumToString(type);
}

// Parameters are taken by value because the coroutine keeps its own copies while suspended; a
// reference could outlive the caller's object.
QCoro::Task<void> KeychainService::saveToken(QString token, QUuid accountId, TokenType type, EmailProvider issuer)
{
    if (m_isTestEnvironment)
        co_return;
    // Sealing comes first, so a locked application throws before the keyring is touched.
    const QByteArray sealed = m_passwords.encryptToken(tiedToken(token, issuer));
    // Written in place rather than deleted and added again, so a failed write
    // leaves the previous token readable.
    const KeychainStatus status = co_await m_keychain.write(itemAccount(accountId, type), sealed);
    if (status != KeychainStatus::success)
        throw KeychainError(KeychainError::Code::saveFailed, statusCode(status));
}

// Not a coroutine itself: it returns the other overload's task, which gets its own copy of
// `m_sleep`.
QCoro::Task<void> KeychainService::saveTokenWithRetry(QString token, QUuid accountId, TokenType type,
                                                      EmailProvider issuer, int maxRetries)
{
    return saveTokenWithRetry(std::move(token), accountId, type, issuer, maxRetries, m_sleep);
}

QCoro::Task<void> KeychainService::saveTokenWithRetry(QString token, QUuid accountId, TokenType type,
                                                      EmailProvider issuer, int maxRetries, Sleeper wait)
{
    const int attempts = std::max(maxRetries, 1);
    std::chrono::milliseconds delay = firstRetryDelay;
    for (int attempt = 1;; ++attempt) {
        // C++ forbids `co_await` inside a catch handler, so the handlers only record the failure
        // and the wait happens after them.
        std::exception_ptr failure;
        qint32 status = 0;
        try {
            co_await saveToken(token, accountId, type, issuer);
            co_return;
        } catch (const KeychainError& error) {
            // This handler must precede the one for Error, its base class. `code()` of
            // KeychainError returns the enum, hence the qualified call for the base's number when
            // there is no status.
            failure = std::current_exception();
            status = error.status().value_or(error.Error::code());
        } catch (const Error& error) {
            failure = std::current_exception();
            status = error.code();
        }
        // Tested before the wait, so the last attempt fails without delay. With `maxRetries` 3 and
        // a duplicate each time: fail, wait 100 ms, fail, wait 200 ms, fail, rethrow. The rethrown
        // exception keeps its original type.
        if (status != statusCode(KeychainStatus::duplicateItem) || attempt >= attempts)
            std::rethrow_exception(failure);
        AppLogger::auth().error(u"Keychain save attempt %1 failed (status %2), retrying in %3ms"_s, attempt, status,
                                static_cast<qint64>(delay.count()));
        co_await wait(delay);
        delay *= 2;
    }
}

QCoro::Task<std::optional<QString>> KeychainService::loadToken(QUuid accountId, TokenType type, EmailProvider provider)
{
    if (m_isTestEnvironment)
        co_return std::nullopt;
    const QString account = itemAccount(accountId, type);
    // With interaction forbidden, an item that would need a prompt is reported as
    // interactionNotAllowed, which is handled below as no token.
    const KeychainReadResult result = co_await m_keychain.read(account, KeychainInteraction::forbidden);
    switch (result.status) {
    case KeychainStatus::interactionNotAllowed:
        AppLogger::auth().error(u"Token requires authentication (old format), skipping: %1"_s, account);
        co_return std::nullopt;
    case KeychainStatus::itemNotFound:
        co_return std::nullopt;
    case KeychainStatus::success:
        // The provider is inside the sealed data, so it can be compared only after decryption; a
        // decryption error leaves this method unchanged.
        if (!result.data.isEmpty())
            co_return tokenFor(m_passwords.decryptToken(result.data), account, provider);
        break;
    default:
        break;
    }
    // Reached by the statuses not named above and by an empty item, whose error then carries the
    // success status.
    throw KeychainError(KeychainError::Code::loadFailed, statusCode(result.status));
}

QCoro::Task<void> KeychainService::deleteToken(QUuid accountId, TokenType type)
{
    if (m_isTestEnvironment)
        co_return;
    const KeychainStatus status = co_await m_keychain.remove(itemAccount(accountId, type));
    // An absent item counts as deleted, so a repeated delete succeeds.
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound)
        throw KeychainError(KeychainError::Code::deleteFailed, statusCode(status));
}

QCoro::Task<int> KeychainService::deleteOldFormatTokens()
{
    if (m_isTestEnvironment)
        co_return 0;
    const KeychainListResult listing = co_await m_keychain.accounts();
    switch (listing.status) {
    case KeychainStatus::success:
        break;
    case KeychainStatus::itemNotFound:
        AppLogger::auth().info(u"No keychain tokens found"_s);
        co_return 0;
    case KeychainStatus::unimplemented:
        // The Secret Service offers no listing by service; tokens of earlier
        // versions cannot be found, so there are none to remove.
        AppLogger::auth().info(u"Keyring cannot list items, skipping old format token check"_s);
        co_return 0;
    default:
        AppLogger::auth().error(u"Failed to query keychain for tokens: %1"_s, statusCode(listing.status));
        co_return 0;
    }

    int deleted = 0;
    for (const QString& account : listing.accounts) {
        // The master key must not reach the format check: if its item needed a prompt it would be
        // judged old and deleted, and every sealed secret lost with it. The Gemini key's item is
        // not exempt.
        if (account.isEmpty() || account == ApplicationPasswordService::masterKeyAccount)
            continue;
        const bool oldFormat = co_await isOldFormat(account);
        if (!oldFormat)
            continue;
        const KeychainStatus removed = co_await m_keychain.remove(account);
        // An item that could not be removed is left out of the count, and the loop goes on with
        // the next.
        if (removed != KeychainStatus::success)
            continue;
        AppLogger::auth().info(u"Deleted old format token: %1"_s, account);
        ++deleted;
    }
    if (deleted > 0)
        AppLogger::auth().info(u"Deleted %1 old format tokens"_s, deleted);
    else
        AppLogger::auth().info(u"No old format tokens found, all tokens are current"_s);
    co_return deleted;
}

// Decides in order: an item behind a prompt is old, an unreadable or empty one is kept, one that
// decrypts is current, and the rest go by the plain-text rule.
QCoro::Task<bool> KeychainService::isOldFormat(QString account)
{
    const KeychainReadResult result = co_await m_keychain.read(account, KeychainInteraction::forbidden);
    if (result.status == KeychainStatus::interactionNotAllowed) {
        AppLogger::auth().info(u"Token requires auth (old ACL format): %1"_s, account);
        co_return true;
    }
    if (result.status != KeychainStatus::success || result.data.isEmpty())
        co_return false;
    // Only whether decryption succeeds matters. The cipher authenticates its input, so bytes not
    // sealed under this key make it throw.
    try {
        (void)m_passwords.decryptToken(result.data);
        AppLogger::auth().debug(u"Token is new format (encrypted), keeping: %1"_s, account);
        co_return false;
    } catch (const std::exception&) {
        // Locked, or not sealed under this key: only the plain-text rule decides.
    }
    // Ciphertext seldom forms valid UTF-8, so a sealed item is kept even when the application is
    // locked and cannot decrypt it.
    if (!looksLikePlainToken(result.data))
        co_return false;
    AppLogger::auth().info(u"Token is old format (unencrypted), deleting: %1"_s, account);
    co_return true;
}

QCoro::Task<void> KeychainService::saveGeminiAPIKey(QString key)
{
    if (m_isTestEnvironment)
        co_return;
    const QByteArray sealed = m_passwords.encryptToken(key);
    const KeychainStatus status = co_await m_keychain.write(geminiItem(), sealed);
    if (status != KeychainStatus::success) {
        AppLogger::auth().error(u"Failed to save Gemini API key: %1"_s, statusCode(status));
        throw geminiError(statusCode(status), u"Failed to save Gemini API key"_s);
    }
    AppLogger::auth().info(u"Gemini API key saved successfully"_s);
    // Sent after the write has succeeded, so listeners do not switch to a key the keyring refused.
    // They receive the plain key, not the sealed bytes.
    Q_EMIT geminiAPIKeyChanged(key);
}

QCoro::Task<std::optional<QString>> KeychainService::loadGeminiAPIKey()
{
    if (m_isTestEnvironment)
        co_return std::nullopt;
    const KeychainReadResult result = co_await m_keychain.read(geminiItem(), KeychainInteraction::forbidden);
    if (result.status == KeychainStatus::itemNotFound)
        co_return std::nullopt;
    if (result.status != KeychainStatus::success) {
        AppLogger::auth().error(u"Failed to load Gemini API key: %1"_s, statusCode(result.status));
        throw geminiError(statusCode(result.status), u"Failed to load Gemini API key"_s);
    }
    // An absent item reads as no key, but one that exists without data is an error.
    if (result.data.isEmpty())
        throw geminiError(-1, u"Invalid data format for Gemini API key"_s);
    QString key = m_passwords.decryptToken(result.data);
    AppLogger::auth().debug(u"Gemini API key loaded successfully"_s);
    co_return key;
}

QCoro::Task<void> KeychainService::deleteGeminiAPIKey()
{
    if (m_isTestEnvironment)
        co_return;
    const KeychainStatus status = co_await m_keychain.remove(geminiItem());
    if (status != KeychainStatus::success && status != KeychainStatus::itemNotFound) {
        AppLogger::auth().error(u"Failed to delete Gemini API key: %1"_s, statusCode(status));
        throw geminiError(statusCode(status), u"Failed to delete Gemini API key"_s);
    }
    AppLogger::auth().info(u"Gemini API key deleted successfully"_s);
    // Also sent when there was no item to delete, since itemNotFound passes the check above.
    Q_EMIT geminiAPIKeyChanged(std::nullopt);
}

} // namespace qm
