#pragma once

#include <QDateTime>
#include <QString>

namespace qm {

// How long ago `then` was at `now`, in the largest whole unit: "42 sec",
// "5 min", "3 hr", "1 day", "2 days". A time still to come reads "0 sec".
[[nodiscard]] QString relativeTimeText(const QDateTime& then, const QDateTime& now);

} // namespace qm
