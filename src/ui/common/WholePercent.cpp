#include "ui/common/WholePercent.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qm {

int wholePercent(double fraction)
{
    if (std::isnan(fraction))
        return 0;
    constexpr double representationSlack = 1e-9;
    return int(std::clamp(fraction, 0.0, 1.0) * 100.0 + representationSlack);
}

QString wholePercentText(double fraction)
{
    return QString::number(wholePercent(fraction)) + u'%';
}

} // namespace qm
