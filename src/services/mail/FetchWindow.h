#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace qm {

// The whole days a date-window fetch covers, in the user's time zone: from
// the start of the first day to the last whole second of the last day
// (23:59:59 on an ordinary day). Both bounds are inclusive.
struct FetchWindow
{
    QDateTime start;
    QDateTime end;

    [[nodiscard]] static FetchWindow days(const QDateTime& startDate, const QDateTime& endDate,
                                          const QTimeZone& timeZone);
};

} // namespace qm
