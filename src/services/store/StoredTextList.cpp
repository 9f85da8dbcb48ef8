#include "services/store/StoredTextList.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace qm::StoredTextList {

namespace {

// Printable ASCII that JSON takes as it stands, as provider message ids are.
bool isPlain(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\'; });
}

} // namespace

QString encode(const QStringList& texts)
{
    if (!std::all_of(texts.cbegin(), texts.cend(), isPlain))
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
    // Written directly: a bulk run stores its id lists before each request,
    // and tens of thousands of ids through a JSON document held the main
    // thread for milliseconds each time.
    qsizetype size = 2;
    for (const QString& text : texts)
        size += text.size() + 3;
    QString stored;
    stored.reserve(size);
    stored.append(u'[');
    for (qsizetype at = 0; at < texts.size(); ++at) {
        if (at > 0)
            stored.append(u',');
        stored.append(u'"').append(texts.at(at)).append(u'"');
    }
    stored.append(u']');
    return stored;
}

std::optional<QJsonArray> decodeArray(const std::optional<QString>& stored)
{
    if (!stored)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

std::optional<QStringList> decode(const std::optional<QString>& stored)
{
    const std::optional<QJsonArray> array = decodeArray(stored);
    if (!array)
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& value : *array) {
        if (!value.isString())
            return std::nullopt;
        texts.append(value.toString());
    }
    return texts;
}

} // namespace qm::StoredTextList
