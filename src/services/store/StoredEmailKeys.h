#pragma once

#include "models/EmailKey.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm {

// A list of messages by (id, account) in its stored form: a JSON array of
// {"id", "providerAccountId"} objects, the account as UPPER-case UUID text.
namespace StoredEmailKeys {

[[nodiscard]] QString encode(const QList<EmailKey>& keys);
// None for a missing value and for anything but an array of such objects.
[[nodiscard]] std::optional<QList<EmailKey>> decode(const std::optional<QString>& stored);

} // namespace StoredEmailKeys

} // namespace qm
