#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace qm {

// The last whole second of `date`'s calendar day in `zone` (the start of the
// next day minus one second, not Qt's 23:59:59.999). The date itself when the
// day has no representable end.
[[nodiscard]] QDateTime endOfDay(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The fixed English renderings of message and task dates in local time,
// whatever the user's locale: "Mar 5, 2025 2:07 PM" and "Mar 5, 2025".
[[nodiscard]] QString emailDateString(const QDateTime& date);
[[nodiscard]] QString taskDateString(const QDateTime& date);

} // namespace qm
