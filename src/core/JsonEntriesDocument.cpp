#include "core/JsonEntriesDocument.h"

#include "core/WorkerPool.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent>

#include <algorithm>
#include <cstring>
#include <utility>

namespace qm {

namespace {

// Qt's parser refuses a document with more containers open at once.
constexpr int nestingLimit = 1024;

// The document with each object of its top-level arrays replaced by a
// placeholder naming it, and those objects' text, in order.
struct Split
{
    QByteArray outline;
    QList<QByteArrayView> entries;
};

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

qsizetype find(QByteArrayView text, char byte, qsizetype from, qsizetype to)
{
    const auto* found = static_cast<const char*>(std::memchr(text.data() + from, byte, size_t(to - from)));
    return found ? found - text.data() : to;
}

// Just past the closing quote of the string whose text starts at `at`. None
// when it never closes, or holds a \u escape that Qt's parser would refuse
// (its four digits might be taken for the closing quote).
std::optional<qsizetype> endOfString(QByteArrayView text, qsizetype at)
{
    const qsizetype size = text.size();
    qsizetype quote = -1;
    while (at < size) {
        if (quote < at) {
            quote = find(text, '"', at, size);
            if (quote == size)
                return std::nullopt;
        }
        const qsizetype escape = find(text, '\\', at, quote);
        if (escape == quote)
            return quote + 1;
        at = escape + 1;
        if (at < size && text[at] == 'u') {
            if (size - at < 5 || !std::all_of(text.data() + at + 1, text.data() + at + 5, isHexDigit))
                return std::nullopt;
            at += 4;
        }
        ++at;
    }
    return std::nullopt;
}

QByteArray placeholder(qsizetype index)
{
    return QByteArrayLiteral(R"({"":)") + QByteArray::number(index) + '}';
}

// None when the document does not split cleanly: then it is parsed whole,
// which finds out what is wrong with it as before.
std::optional<Split> split(const QByteArray& document)
{
    const QByteArrayView text(document);
    Split split;
    qsizetype copied = 0;
    qsizetype entryStart = -1;
    int depth = 0;
    bool topLevelObject = false;
    bool memberArray = false;
    for (qsizetype at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '"') {
            const std::optional<qsizetype> end = endOfString(text, at + 1);
            if (!end)
                return std::nullopt;
            at = *end;
            continue;
        }
        if (c == '{' || c == '[') {
            if (depth == 2 && c == '{' && topLevelObject && memberArray)
                entryStart = at;
            if (++depth > nestingLimit)
                return std::nullopt;
            topLevelObject = depth == 1 ? c == '{' : topLevelObject;
            memberArray = depth == 2 ? c == '[' : memberArray;
        } else if (c == '}' || c == ']') {
            if (--depth < 0)
                return std::nullopt;
            if (depth == 2 && entryStart >= 0) {
                split.outline.append(text.sliced(copied, entryStart - copied))
                    .append(placeholder(split.entries.size()));
                split.entries.append(text.sliced(entryStart, at + 1 - entryStart));
                copied = at + 1;
                entryStart = -1;
            }
        }
        ++at;
    }
    if (depth != 0 || split.entries.isEmpty())
        return std::nullopt;
    split.outline.append(text.sliced(copied));
    return split;
}

std::optional<QJsonObject> parseEntry(QByteArrayView entry)
{
    const QJsonDocument parsed = QJsonDocument::fromJson(QByteArray::fromRawData(entry.data(), entry.size()));
    return parsed.isObject() ? std::optional(parsed.object()) : std::nullopt;
}

} // namespace

JsonEntriesDocument::JsonEntriesDocument(QJsonObject outline, QList<QJsonObject> entries, bool split)
    : m_outline(std::move(outline))
    , m_entries(std::move(entries))
    , m_split(split)
{
}

std::optional<JsonEntriesDocument> JsonEntriesDocument::parse(const QByteArray& document)
{
    const std::optional<Split> pieces = split(document);
    const QJsonDocument outline = QJsonDocument::fromJson(pieces ? pieces->outline : document);
    if (!outline.isObject())
        return std::nullopt;
    if (!pieces)
        return JsonEntriesDocument(outline.object(), {}, false);
    const auto parsed =
        QtConcurrent::blockingMapped<QList<std::optional<QJsonObject>>>(&workerPool(), pieces->entries, parseEntry);
    QList<QJsonObject> entries;
    entries.reserve(parsed.size());
    for (const std::optional<QJsonObject>& entry : parsed) {
        if (!entry)
            return std::nullopt;
        entries.append(*entry);
    }
    return JsonEntriesDocument(outline.object(), std::move(entries), true);
}

std::optional<QList<QJsonValue>> JsonEntriesDocument::array(QStringView key) const
{
    const QJsonValue member = m_outline.value(key);
    if (!member.isArray())
        return std::nullopt;
    const QJsonArray values = member.toArray();
    QList<QJsonValue> result;
    result.reserve(values.size());
    for (const QJsonValue& value : values) {
        // Every object of a top-level array stands for one parsed on its own.
        if (m_split && value.isObject())
            result.append(m_entries.at(value.toObject().value(u"").toInteger()));
        else
            result.append(value);
    }
    return result;
}

} // namespace qm
