#include "services/store/StoredTextList.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qm::StoredTextList {

QString encode(const QStringList& texts)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
}

std::optional<QStringList> decode(const std::optional<QString>& stored)
{
    if (!stored)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        texts.append(value.toString());
    }
    return texts;
}

} // namespace qm::StoredTextList
