#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace qm::test {

// `object` with member `key` set to `value`, or removed when `value` is
// undefined: the one edit every "bad document" table row makes.
[[nodiscard]] inline QJsonObject withMember(QJsonObject object, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace qm::test
