#pragma once

#include <QString>

class QDate;
class QLocale;
class QTime;

namespace qm {

// A date in the locale's medium style, which Qt does not have: the locale's
// long format without the weekday and with abbreviated month names
// ("Mar 10, 2025" in American English, "10. März 2025" in German).
[[nodiscard]] QString mediumDate(const QDate& date, const QLocale& locale);
// A time of day in the locale's short style, to the minute: the short format
// of some locales (the C locale's "HH:mm:ss") carries the seconds, which a
// date in a list never shows ("14:05", "2:05 PM").
[[nodiscard]] QString shortTime(const QTime& time, const QLocale& locale);

} // namespace qm
