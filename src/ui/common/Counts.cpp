/*
 * Lets QML pages use the program's shared countText through a stateless singleton.
 */
#include "ui/common/Counts.h"

#include "core/CountText.h"

namespace qm {

Counts::Counts(QObject* parent)
    : QObject(parent)
{
}

QString Counts::text(qint64 count, const QString& singular, const QString& plural)
{
    return countText(count, singular, plural);
}

} // namespace qm
