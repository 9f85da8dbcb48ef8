#include "services/store/StoredEmailKeys.h"

#include "core/UuidText.h"
#include "services/store/StoredTextList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace qm::StoredEmailKeys {

namespace {

constexpr QStringView idKey = u"id";
constexpr QStringView accountKey = u"providerAccountId";

std::optional<EmailKey> keyOf(const QJsonValue& value)
{
    const QJsonValue id = value.toObject().value(idKey);
    const QJsonValue account = value.toObject().value(accountKey);
    if (!id.isString() || !account.isString())
        return std::nullopt;
    const std::optional<QUuid> accountId = json::parseUuid(account.toString());
    if (!accountId)
        return std::nullopt;
    return EmailKey{id.toString(), *accountId};
}

} // namespace

QString encode(const QList<EmailKey>& keys)
{
    QJsonArray array;
    for (const EmailKey& key : keys)
        array.append(
            QJsonObject{{idKey.toString(), key.id}, {accountKey.toString(), json::uuidText(key.providerAccountId)}});
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

std::optional<QList<EmailKey>> decode(const std::optional<QString>& stored)
{
    const std::optional<QJsonArray> array = StoredTextList::decodeArray(stored);
    if (!array)
        return std::nullopt;
    QList<EmailKey> keys;
    for (const QJsonValue& value : *array) {
        const std::optional<EmailKey> key = keyOf(value);
        if (!key)
            return std::nullopt;
        keys.append(*key);
    }
    return keys;
}

} // namespace qm::StoredEmailKeys
