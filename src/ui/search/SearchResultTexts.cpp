#include "ui/search/SearchResultTexts.h"

#include "models/EmailAddress.h"
#include "services/content/HTMLText.h"
#include "ui/common/LineText.h"
#include "ui/common/PreviewText.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace qm::SearchResultTexts {

namespace {

constexpr qsizetype previewLength = 200;

// The percentage as a 64-bit integer; NaN has none and shows as 0.
qint64 truncatedPercent(double score)
{
    const double percent = score / 10.0 * 100.0;
    if (std::isnan(percent))
        return 0;
    // 2^63 is exactly representable; anything at or past it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (percent >= limit)
        return std::numeric_limits<qint64>::max();
    if (percent <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(percent);
}

} // namespace

QString relevanceText(double score)
{
    return QString::number(truncatedPercent(score)) + u'%';
}

QString senderText(const EmailAddress& from)
{
    return LineText::personName(from);
}

QString previewText(const QString& body, std::optional<BodyFormat> format)
{
    return PreviewText::cut(HTMLText::bodyText(body, format), previewLength);
}

} // namespace qm::SearchResultTexts
