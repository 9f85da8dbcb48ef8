#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace qm {

// The last whole second of `date`'s calendar day in `zone` (the start of the
// next day minus one second, not Qt's 23:59:59.999). The date itself when the
// day has no representable end.
[[nodiscard]] QDateTime endOfDay(const QDateTime& date, const QTimeZone& zone = QTimeZone::systemTimeZone());

// Every date and time the user reads, in one style, the locale's (the
// system's unless told): its medium date, which Qt does not have, made of its
// long date without the weekday and with abbreviated month names ("Mar 10,
// 2025" in American English, "10 Mar 2025" in British, "10. März 2025" in
// German); and its short time, to the minute ("2:05 PM", "14:05"), since the
// short format of some locales (the C locale's "HH:mm:ss") carries seconds.
// A date and time is the date, a space and the time. An instant is read on
// the local clock, unless a zone is given. No date reads as an empty text.
// In the locale's style rather than one fixed American English ("Mar 10,
// 2025 2:05 PM") everywhere: the date fields the user types into, the backup
// calendar and the desktop around the program all follow the locale, and a
// fixed 12-hour English date among them read as another program's, or in a
// day-month-year country as a date to puzzle over.
[[nodiscard]] QString shownDate(const QDate& date, const QLocale& locale = QLocale());
[[nodiscard]] QString shownDate(const QDateTime& at, const QLocale& locale = QLocale());
[[nodiscard]] QString shownTime(const QTime& time, const QLocale& locale = QLocale());
[[nodiscard]] QString shownDateTime(const QDateTime& at, const QLocale& locale = QLocale());
[[nodiscard]] QString shownDateTime(const QDateTime& at, const QTimeZone& zone, const QLocale& locale = QLocale());

} // namespace qm
