#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <optional>

class QByteArray;

namespace qm {

// A JSON document whose top-level object holds long arrays of objects, a file
// of many entries, read in pieces: the document is split at byte level into
// those objects and an outline that stands a small placeholder in for each;
// the outline is parsed, and the objects are parsed on their own, in parallel
// on the worker pool. What it accepts, rejects and yields is exactly what
// QJsonDocument::fromJson does with the whole document; anything the split
// cannot vouch for is parsed whole.
class JsonEntriesDocument
{
public:
    // None when the document is not JSON or its top level is not an object.
    [[nodiscard]] static std::optional<JsonEntriesDocument> parse(const QByteArray& document);

    // The top-level member `key` when it is an array, each of its values as
    // the whole document's parse gives it.
    [[nodiscard]] std::optional<QList<QJsonValue>> array(QStringView key) const;
    // Whether the objects were parsed on their own; a document without any,
    // or one the split could not vouch for, is parsed whole.
    [[nodiscard]] bool isSplit() const { return m_split; }

private:
    JsonEntriesDocument(QJsonObject outline, QList<QJsonObject> entries, bool split);

    QJsonObject m_outline;
    // The objects the outline's placeholders stand for, in the document's order.
    QList<QJsonObject> m_entries;
    bool m_split;
};

} // namespace qm
