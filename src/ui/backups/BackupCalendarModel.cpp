/*
 * Maps the 42 cells of a month grid to days and answers the views' questions about each of them.
 * Nothing is stored per cell: a row's day is the first cell's day plus the row, and the first cell
 * follows from m_month. New backups and a new month both run regroup, which rebuilds the per-day
 * lists, and then refreshCells, which makes the views read data again. Every moment becomes a day
 * through localDay, so grouping, selection and today agree on one time zone.
 */
#include "ui/backups/BackupCalendarModel.h"

#include "core/CountText.h"
#include "core/DateTexts.h"
#include "core/UuidText.h"
#include "ui/common/BackupTypeStyle.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

// localDay reads m_zone, so m_clock and m_zone must stay declared before m_month, as members are
// initialised in the order of their declaration.
BackupCalendarModel::BackupCalendarModel(Clock clock, QTimeZone zone, QObject* parent)
    : QAbstractListModel(parent)
    , m_clock(std::move(clock))
    , m_zone(std::move(zone))
    , m_month(localDay(m_clock.now()))
{
}

int BackupCalendarModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : cellCount;
}

QVariant BackupCalendarModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const QDate day = dateAt(index.row());
    // A day without an entry gives an empty list. Days of the neighbouring months have no entry,
    // so their cells show no dots even when backups were made then.
    const QList<BackupMetadata> backups = m_byDay.value(day);
    switch (role) {
    case DayNumberRole:
        return day.day();
    case IsCurrentMonthRole:
        return day.year() == m_month.year() && day.month() == m_month.month();
    case IsTodayRole:
        return day == localDay(m_clock.now());
    case IsSelectedRole:
        return m_selected && localDay(m_selected->createdAt) == day;
    case HasBackupsRole:
        return !backups.isEmpty();
    case DotColorsRole: {
        QVariantList colors;
        for (const BackupMetadata& backup : backups.mid(0, dotLimit))
            colors.append(BackupTypeStyle::color(backup.type));
        return colors;
    }
    case MoreTextRole:
        // Five backups give three dots and "+2"; exactly three give an empty text.
        return backups.size() > dotLimit ? u"+"_s + numberText(backups.size() - dotLimit) : QString();
    case AccessibleNameRole: {
        const QString date = shownDate(day);
        return backups.isEmpty() ? date : date + u", "_s + countText(backups.size(), u"backup", u"backups");
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> BackupCalendarModel::roleNames() const
{
    return {
        {DayNumberRole, "dayNumber"},   {IsCurrentMonthRole, "isCurrentMonth"}, {IsTodayRole, "isToday"},
        {IsSelectedRole, "isSelected"}, {HasBackupsRole, "hasBackups"},         {DotColorsRole, "dotColors"},
        {MoreTextRole, "moreText"},     {AccessibleNameRole, "accessibleName"},
    };
}

void BackupCalendarModel::setBackups(const QList<BackupMetadata>& backups)
{
    m_backups = backups;
    regroup();
    refreshCells();
}

// The grid always has its 42 cells: a change redraws them in place, so the
// views keep their delegates.
void BackupCalendarModel::refreshCells()
{
    Q_EMIT dataChanged(index(0), index(cellCount - 1));
}

void BackupCalendarModel::setSelected(const std::optional<BackupMetadata>& backup)
{
    if (backup == m_selected)
        return;
    m_selected = backup;
    // The old and the new day may both need a redraw, so the whole grid is announced, limited to
    // the one role that changed.
    Q_EMIT dataChanged(index(0), index(cellCount - 1), {IsSelectedRole});
}

QString BackupCalendarModel::monthTitle() const
{
    return QLocale().toString(m_month, u"MMMM yyyy"_s);
}

QStringList BackupCalendarModel::weekdaySymbols() const
{
    const QLocale locale;
    QStringList symbols{locale.dayName(Qt::Sunday, QLocale::ShortFormat)};
    for (int day = Qt::Monday; day <= Qt::Saturday; ++day)
        symbols.append(locale.dayName(day, QLocale::ShortFormat));
    return symbols;
}

QDate BackupCalendarModel::dateAt(int row) const
{
    // Whole days, by the calendar: a day with a clock change is still one cell.
    return firstCell().addDays(row);
}

QList<BackupMetadata> BackupCalendarModel::backupsAt(int row) const
{
    return m_byDay.value(dateAt(row));
}

void BackupCalendarModel::previousMonth()
{
    // addMonths shortens a day the target month lacks: 31 March becomes 28 or 29 February. That
    // does no harm, as only the year and month of m_month are used.
    showMonth(m_month.addMonths(-1));
}

void BackupCalendarModel::nextMonth()
{
    showMonth(m_month.addMonths(1));
}

void BackupCalendarModel::showCurrentMonth()
{
    showMonth(localDay(m_clock.now()));
}

void BackupCalendarModel::tap(int row)
{
    if (row < 0 || row >= cellCount)
        return;
    QList<BackupMetadata> backups = backupsAt(row);
    if (backups.isEmpty())
        return;
    // Stable: of two made at the same moment, the one first in the tab's list.
    std::stable_sort(backups.begin(), backups.end(),
                     [](const BackupMetadata& a, const BackupMetadata& b) { return a.createdAt > b.createdAt; });
    Q_EMIT backupChosen(json::uuidText(backups.constFirst().id));
}

void BackupCalendarModel::showMonth(QDate day)
{
    if (!day.isValid())
        return;
    // Compared before m_month is overwritten; afterwards the two would always match and the title
    // would never be announced.
    const bool sameMonth = day.year() == m_month.year() && day.month() == m_month.month();
    m_month = day;
    regroup();
    refreshCells();
    if (!sameMonth)
        Q_EMIT monthChanged();
}

void BackupCalendarModel::regroup()
{
    m_byDay.clear();
    for (const BackupMetadata& backup : std::as_const(m_backups)) {
        const QDate day = localDay(backup.createdAt);
        // With March shown, a backup of 1 April is left out even where the grid has a cell for
        // that day.
        if (day.year() == m_month.year() && day.month() == m_month.month())
            m_byDay[day].append(backup);
    }
}

QDate BackupCalendarModel::firstCell() const
{
    // A month starting on a Wednesday (3) goes back three days to its Sunday. At most six leading
    // days and 31 of the month make 37, so 42 cells always hold it.
    const QDate first(m_month.year(), m_month.month(), 1);
    // Sunday (7) leads with no day of the month before; Saturday (6) with six.
    return first.addDays(-(first.dayOfWeek() % 7));
}

QDate BackupCalendarModel::localDay(const QDateTime& at) const
{
    // The zone decides the day: 23:30 UTC on the 4th is already the 5th one hour further east.
    return at.toTimeZone(m_zone).date();
}

} // namespace qm
