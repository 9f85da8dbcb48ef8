#pragma once

#include "ui/emaillist/CardChip.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// What a message card draws besides the message's own fields: the category
// colour, the chips in order, the account tag ("Gmail", "Office 365" or empty),
// whether the message is being re-assessed and whether it has a task. A card
// whose message its list no longer holds draws the defaults.
class CardDetails
{
    Q_GADGET
    QML_VALUE_TYPE(cardDetails)
    Q_PROPERTY(QColor categoryColor MEMBER categoryColor FINAL)
    Q_PROPERTY(QList<qm::CardChip> chips MEMBER chips FINAL)
    Q_PROPERTY(QString accountTag MEMBER accountTag FINAL)
    Q_PROPERTY(bool isReassessing MEMBER isReassessing FINAL)
    Q_PROPERTY(bool hasTask MEMBER hasTask FINAL)

public:
    QColor categoryColor = QColor::fromString("gray");
    QList<CardChip> chips;
    QString accountTag;
    bool isReassessing = false;
    bool hasTask = false;

    friend bool operator==(const CardDetails&, const CardDetails&) = default;
};

} // namespace qm
