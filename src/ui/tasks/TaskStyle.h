#pragma once

#include <QColor>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The task views' fixed tables for QML: the named colours of the cards, the
// stages' titles, symbols and colours, and a card's outline.
class TaskStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit TaskStyle(QObject* parent = nullptr);

    // A standard named colour ("purple", "green", ...); gray for another name.
    Q_INVOKABLE static QColor namedColor(const QString& name);
    // {title, symbol, color} of a stage (its number, 0 to 4); empty for another number.
    Q_INVOKABLE static QVariantMap stageLook(int stage);
    // {color ("red", "accent" or ""), opacity, width, dashed}.
    Q_INVOKABLE static QVariantMap stroke(bool isOverdue, bool isSelected, bool isFocused);
    // The board's context menu of a task in the column of `stage` (see TaskMenuEntries).
    Q_INVOKABLE static QVariantList menuEntries(int stage, bool isAIDetected);
};

} // namespace qm
