#include "core/CountText.h"

namespace qm {

QString numberText(qint64 value)
{
    return QString::number(value);
}

QString countNoun(qint64 count, QStringView singular, QStringView plural)
{
    return (count == 1 ? singular : plural).toString();
}

QString countText(qint64 count, QStringView singular, QStringView plural)
{
    return numberText(count) + u' ' + countNoun(count, singular, plural);
}

} // namespace qm
