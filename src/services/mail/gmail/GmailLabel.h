#pragma once

#include "core/DateCoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

namespace qm {

// One Gmail label, system or user.
struct GmailLabel
{
    QString id;
    // The full name; the program's own start with "Quillmarsh-" or "QM-".
    QString name;
    // "system" or "user"; never used in a decision.
    std::optional<QString> type;

    [[nodiscard]] static GmailLabel fromJson(const QJsonObject& object, DateCoding = {});
};

// The body of the label listing, {"labels": [...]}.
struct GmailLabelsResponse
{
    QList<GmailLabel> labels;

    [[nodiscard]] static GmailLabelsResponse fromJson(const QJsonObject& object, DateCoding = {});
    // Throws JsonDecodeError for bytes that are not such a listing.
    [[nodiscard]] static GmailLabelsResponse decode(const QByteArray& data);
};

} // namespace qm
