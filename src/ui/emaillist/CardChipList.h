#pragma once

#include "ui/emaillist/CardChip.h"

#include <QList>
#include <QtQml/qqml.h>

namespace qm {

// A card's chips reach QML as a list it can index and hand to a Repeater.
class CardChipList
{
    Q_GADGET
    QML_FOREIGN(QList<qm::CardChip>)
    QML_ANONYMOUS
    QML_SEQUENTIAL_CONTAINER(qm::CardChip)
};

} // namespace qm
