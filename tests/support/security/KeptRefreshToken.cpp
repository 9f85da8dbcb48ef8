#include "security/KeptRefreshToken.h"

#include "platform/MemoryKeychain.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qm::test {

std::optional<KeptRefreshToken> KeptRefreshToken::read(const MemoryKeychain& keychain,
                                                       const ApplicationPasswordService& passwords,
                                                       const QUuid& accountId)
{
    const std::optional<QByteArray> sealed =
        keychain.item(KeychainService::itemAccount(accountId, TokenType::refreshToken));
    if (!sealed)
        return std::nullopt;
    const QString text = passwords.decryptToken(*sealed);
    const QJsonObject tied = QJsonDocument::fromJson(text.toUtf8()).object();
    if (!tied.value(u"token"_s).isString())
        return KeptRefreshToken{text, std::nullopt};
    return KeptRefreshToken{tied.value(u"token"_s).toString(), tied.value(u"provider"_s).toString()};
}

} // namespace qm::test
