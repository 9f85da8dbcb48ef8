#pragma once

#include "core/DateCoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

namespace qm {

struct GmailMessageRef
{
    QString id;

    [[nodiscard]] static GmailMessageRef fromJson(const QJsonObject& object, DateCoding = {});
};

// One page of the Gmail messages listing.
struct GmailListResponse
{
    // None: no messages on this page.
    std::optional<QList<GmailMessageRef>> messages;
    // None: this is the last page. Opaque.
    std::optional<QString> nextPageToken;

    [[nodiscard]] static GmailListResponse fromJson(const QJsonObject& object, DateCoding = {});
    // Throws JsonDecodeError for bytes that are not such a page.
    [[nodiscard]] static GmailListResponse decode(const QByteArray& data);
};

} // namespace qm
