#include "services/mail/FetchWindow.h"

namespace qm {

FetchWindow FetchWindow::days(const QDateTime& startDate, const QDateTime& endDate, const QTimeZone& timeZone)
{
    const QDate first = startDate.toTimeZone(timeZone).date();
    const QDate last = endDate.toTimeZone(timeZone).date();
    return {first.startOfDay(timeZone), last.addDays(1).startOfDay(timeZone).addSecs(-1)};
}

} // namespace qm
