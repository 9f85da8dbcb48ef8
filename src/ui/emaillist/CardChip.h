#pragma once

#include <QColor>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// One chip of a message card: its symbol, its text and the colour it is
// tinted with. A count (of a conversation's messages) keeps its text grey.
class CardChip
{
    Q_GADGET
    QML_VALUE_TYPE(cardChip)
    Q_PROPERTY(QString symbol MEMBER symbol FINAL)
    Q_PROPERTY(QString text MEMBER text FINAL)
    Q_PROPERTY(QColor color MEMBER color FINAL)
    Q_PROPERTY(bool isCount MEMBER isCount FINAL)

public:
    QString symbol;
    QString text;
    QColor color;
    bool isCount = false;

    friend bool operator==(const CardChip&, const CardChip&) = default;
};

} // namespace qm
