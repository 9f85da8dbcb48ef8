#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The screens name their symbols as the texts do ("envelope",
// "checkmark.circle.fill"); this table gives the icon of the "breeze" theme
// drawn for each. A symbol without an entry gets the fallback icon, so that a
// missing entry shows as a visible question mark rather than as nothing.
class Icons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr QStringView fallback = u"question";

    explicit Icons(QObject* parent = nullptr);

    // The icon name of `symbol`, or the fallback.
    Q_INVOKABLE static QString name(const QString& symbol);
    // Whether the symbol's icon carries colours of its own and must not be tinted.
    Q_INVOKABLE static bool isColoured(const QString& symbol);
    // Every symbol the table knows.
    [[nodiscard]] static QStringList symbols();
};

} // namespace qm
