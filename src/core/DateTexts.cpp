#include "core/DateTexts.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace qm {

QDateTime endOfDay(const QDateTime& date, const QTimeZone& zone)
{
    const QDate day = date.toTimeZone(zone).date();
    const QDateTime nextStart = day.addDays(1).startOfDay(zone);
    if (!nextStart.isValid())
        return date;
    return nextStart.addSecs(-1);
}

QString emailDateString(const QDateTime& date)
{
    return QLocale::c().toString(date.toLocalTime(), u"MMM d, yyyy h:mm AP"_s);
}

QString taskDateString(const QDateTime& date)
{
    return QLocale::c().toString(date.toLocalTime(), u"MMM d, yyyy"_s);
}

} // namespace qm
