#pragma once

#include <QString>

class QDate;
class QLocale;

namespace qm {

// A date in the locale's medium style, which Qt does not have: the locale's
// long format without the weekday and with abbreviated month names
// ("Mar 10, 2025" in American English, "10. März 2025" in German).
[[nodiscard]] QString mediumDate(const QDate& date, const QLocale& locale);

} // namespace qm
