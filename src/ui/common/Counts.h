#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The program's one way of writing counts, for the texts a page puts
// together itself: plain digits, the noun singular for exactly one.
class Counts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Counts(QObject* parent = nullptr);

    // "1 task", "3 tasks".
    Q_INVOKABLE static QString text(qint64 count, const QString& singular, const QString& plural);
};

} // namespace qm
