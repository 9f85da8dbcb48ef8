#pragma once

#include "core/DateCoding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

namespace qm {

// One Outlook master category.
struct Office365Category
{
    QString displayName;
    // A colour preset name such as "preset4".
    std::optional<QString> color;
    // Graph's id: the only key a single category can be addressed by.
    std::optional<QString> id;

    [[nodiscard]] static Office365Category fromJson(const QJsonObject& object, DateCoding = {});
    // The body of a master-category listing, {"value": [...]}; throws JsonDecodeError.
    [[nodiscard]] static QList<Office365Category> decodeList(const QByteArray& data);
};

} // namespace qm
