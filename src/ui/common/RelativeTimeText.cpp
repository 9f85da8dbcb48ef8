/*
 * Words the time between two moments by the first unit limit it stays under.
 */
#include "ui/common/RelativeTimeText.h"

#include "core/CountText.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

QString relativeTimeText(const QDateTime& then, const QDateTime& now)
{
    // A negative difference becomes 0; divisions below round down, so 119 seconds read "1 min".
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    if (seconds < 60)
        return u"%1 sec"_s.arg(seconds);
    if (seconds < 3600)
        return u"%1 min"_s.arg(seconds / 60);
    if (seconds < 86400)
        return u"%1 hr"_s.arg(seconds / 3600);
    const qint64 days = seconds / 86400;
    return countText(days, u"day", u"days");
}

} // namespace qm
