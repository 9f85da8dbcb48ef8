#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The key sequences the main window's lists answer, named once: the lists
// bind their shortcuts to these and the tooltips that name a key show them.
class ScreenShortcuts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString archive READ archive CONSTANT)
    Q_PROPERTY(QString editLabels READ editLabels CONSTANT)
    Q_PROPERTY(QString toggleRead READ toggleRead CONSTANT)
    Q_PROPERTY(QString selectAll READ selectAll CONSTANT)
    Q_PROPERTY(QString deselectAll READ deselectAll CONSTANT)
    Q_PROPERTY(QString deleteSelected READ deleteSelected CONSTANT)
    Q_PROPERTY(QString search READ search CONSTANT)

public:
    explicit ScreenShortcuts(QObject* parent = nullptr);

    [[nodiscard]] static QString archive() { return QStringLiteral("Ctrl+E"); }
    [[nodiscard]] static QString editLabels() { return QStringLiteral("Ctrl+L"); }
    [[nodiscard]] static QString toggleRead() { return QStringLiteral("Ctrl+R"); }
    [[nodiscard]] static QString selectAll() { return QStringLiteral("Ctrl+A"); }
    [[nodiscard]] static QString deselectAll() { return QStringLiteral("Ctrl+D"); }
    [[nodiscard]] static QString deleteSelected() { return QStringLiteral("Delete"); }
    [[nodiscard]] static QString search() { return QStringLiteral("Ctrl+F"); }

    // A sequence as this desktop writes it in a tooltip: "Ctrl+E", "Del".
    [[nodiscard]] static QString hint(const QString& sequence);
};

} // namespace qm
