/*
 * Converts between the text of a date field and an instant, always by way of the local calendar
 * day. parse() finds the day with typedDay() and hands it to onDay(), which adds the clock time of
 * the reference. No state is kept.
 */
#include "ui/common/DateFieldFormat.h"

#include "core/DateTexts.h"

#include <QLocale>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QDate typedDay(const QString& text)
{
    const QString typed = text.trimmed();
    static const QRegularExpression iso(u"^\\d{4}-\\d{2}-\\d{2}$"_s);
    // Text shaped like an ISO date is settled here: "2025-02-30" gives an invalid day and is never
    // tried as a locale date.
    if (iso.match(typed).hasMatch())
        return QDate::fromString(typed, Qt::ISODate);
    const QLocale locale;
    for (const QDate& date : {locale.toDate(typed, QLocale::ShortFormat), locale.toDate(typed, QLocale::LongFormat)}) {
        if (date.isValid())
            return date;
    }
    // The medium style the field shows has no format of Qt's own: compare
    // with the medium text of the days of the year it names.
    static const QRegularExpression yearPattern(u"\\b(\\d{4})\\b"_s);
    // The comparison below needs a four-digit year to know which days to write out, so "Mar 10"
    // alone names no day.
    const QRegularExpressionMatch year = yearPattern.match(typed);
    if (!year.hasMatch())
        return {};
    for (QDate day(year.captured(1).toInt(), 1, 1); day.year() == year.captured(1).toInt(); day = day.addDays(1)) {
        // Comparing with shownDate() itself means that whatever text() shows can be read back, in
        // any letter case.
        if (shownDate(day, locale).compare(typed, Qt::CaseInsensitive) == 0)
            return day;
    }
    return {};
}

} // namespace

DateFieldFormat::DateFieldFormat(QObject* parent)
    : QObject(parent)
{
}

QString DateFieldFormat::text(const QDateTime& date)
{
    return date.isValid() ? shownDate(date) : QString();
}

QDateTime DateFieldFormat::parse(const QString& text, const QDateTime& reference)
{
    const QDate day = typedDay(text);
    return day.isValid() ? onDay(reference, day.year(), day.month(), day.day()) : QDateTime();
}

QDateTime DateFieldFormat::onDay(const QDateTime& reference, int year, int month, int day)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    // A reference of 14:30 local time keeps 14:30 on the new day; without a valid reference the
    // day starts at midnight.
    const QTime time = reference.isValid() ? reference.toLocalTime().time() : QTime(0, 0);
    return QDateTime(date, time);
}

bool DateFieldFormat::isAfterDay(const QDateTime& date, const QDateTime& limit)
{
    // Comparing dates, not instants, makes 23:00 on the limit's own day not later.
    return limit.isValid() && date.toLocalTime().date() > limit.toLocalTime().date();
}

int DateFieldFormat::year(const QDateTime& date)
{
    return date.toLocalTime().date().year();
}

int DateFieldFormat::month(const QDateTime& date)
{
    return date.toLocalTime().date().month();
}

int DateFieldFormat::day(const QDateTime& date)
{
    return date.toLocalTime().date().day();
}

} // namespace qm
