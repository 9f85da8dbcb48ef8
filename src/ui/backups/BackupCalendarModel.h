#pragma once

#include "core/Clock.h"
#include "models/BackupMetadata.h"

#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimeZone>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The backups tab's month calendar: 42 days, six weeks from a Sunday, around
// the month shown. Each day of the shown month carries its backups (by the
// local day they were made), drawn as up to three dots and a "+N" for the
// rest; a tap on such a day picks its newest backup. Today comes from the
// clock. The calendar only reads the tab's list and selection. Its cells
// never change in number; a new month or new backups redraw them in place.
class BackupCalendarModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the backups tab's model")
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY monthChanged)
    Q_PROPERTY(QStringList weekdaySymbols READ weekdaySymbols CONSTANT)

public:
    static constexpr int cellCount = 42;
    static constexpr int dotLimit = 3;

    enum Role {
        DayNumberRole = Qt::UserRole,
        IsCurrentMonthRole,
        IsTodayRole,
        IsSelectedRole,
        HasBackupsRole,
        DotColorsRole,
        MoreTextRole,
        AccessibleNameRole,
    };

    // Shows the month of today in `zone`.
    BackupCalendarModel(Clock clock, QTimeZone zone, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The tab's backups, in its order (newest first).
    void setBackups(const QList<BackupMetadata>& backups);
    void setSelected(const std::optional<BackupMetadata>& backup);

    [[nodiscard]] QString monthTitle() const;
    // Sunday first, in the locale's short names.
    [[nodiscard]] QStringList weekdaySymbols() const;
    // The day of the cell, midnight of `zone`'s calendar.
    [[nodiscard]] QDate dateAt(int row) const;
    // The shown month's backups of the cell's day, in the tab's order.
    [[nodiscard]] QList<BackupMetadata> backupsAt(int row) const;

    Q_INVOKABLE void previousMonth();
    Q_INVOKABLE void nextMonth();
    // Back to the month of today.
    Q_INVOKABLE void showCurrentMonth();
    // Picks the newest backup of the cell's day; nothing on a day without.
    Q_INVOKABLE void tap(int row);

Q_SIGNALS:
    void monthChanged();
    // The id (UPPER-case text) of the backup a tap picked.
    void backupChosen(const QString& backupId);

private:
    void showMonth(QDate day);
    void regroup();
    void refreshCells();
    [[nodiscard]] QDate firstCell() const;
    [[nodiscard]] QDate localDay(const QDateTime& at) const;

    Clock m_clock;
    QTimeZone m_zone;
    // Any day of the month shown.
    QDate m_month;
    QList<BackupMetadata> m_backups;
    std::optional<BackupMetadata> m_selected;
    QHash<QDate, QList<BackupMetadata>> m_byDay;
};

} // namespace qm
