#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// What a date-only field shows and reads: the local date in the locale's
// medium style, a typed date read back, and a chosen day that keeps the
// local clock time of the date it replaces. Dates are instants; only their
// local calendar day is shown or changed.
class DateFieldFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit DateFieldFormat(QObject* parent = nullptr);

    // "Mar 10, 2025" in American English; empty for no date.
    Q_INVOKABLE static QString text(const QDateTime& date);
    // `reference` moved to the day the text names, at the same local clock
    // time. The text may be an ISO date ("2025-03-10") or the locale's medium,
    // short or long date. An invalid date when it names no day.
    Q_INVOKABLE static QDateTime parse(const QString& text, const QDateTime& reference);
    // `reference` moved to that local day, at the same local clock time; an
    // invalid date for a day that does not exist.
    Q_INVOKABLE static QDateTime onDay(const QDateTime& reference, int year, int month, int day);
    // Whether `date` falls on a later local day than `limit`; never for an
    // invalid limit.
    Q_INVOKABLE static bool isAfterDay(const QDateTime& date, const QDateTime& limit);
    // The local calendar day of `date`, as the month grid counts: {year, month (1-12), day}.
    Q_INVOKABLE static int year(const QDateTime& date);
    Q_INVOKABLE static int month(const QDateTime& date);
    Q_INVOKABLE static int day(const QDateTime& date);
};

} // namespace qm
