#include "models/ImportProgress.h"

#include "models/RecordHash.h"

#include <QTimeZone>

#include <algorithm>

namespace qm {

QDateTime ImportProgress::addCalendarDays(const QDateTime& instant, qint64 days, const QTimeZone& zone)
{
    const QDateTime moved = instant.toTimeZone(zone).addDays(days);
    return moved.isValid() ? moved.toUTC() : instant;
}

qint64 ImportProgress::wholeDays(const QDateTime& from, const QDateTime& to, const QTimeZone& zone)
{
    const QDateTime start = from.toTimeZone(zone);
    if (!start.isValid() || !to.isValid())
        return 0;
    qint64 days = start.date().daysTo(to.toTimeZone(zone).date());
    while (days > 0 && addCalendarDays(from, days, zone) > to)
        --days;
    while (days < 0 && addCalendarDays(from, days, zone) < to)
        ++days;
    return days;
}

QJsonObject ImportProgress::DateRange::toJson(DateCoding dates) const
{
    return JsonWriter(dates).set(u"start", start).set(u"end", end).object();
}

ImportProgress::DateRange ImportProgress::DateRange::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    return {r.date(u"start"), r.date(u"end")};
}

ImportProgress ImportProgress::fresh(const QUuid& accountId, const QDateTime& now, const QTimeZone& zone,
                                     const std::optional<QDateTime>& importFromDate)
{
    ImportProgress progress;
    progress.accountId = accountId;
    progress.importFromDate = importFromDate.value_or(addCalendarDays(now, -7, zone));
    progress.oldestImportedDate = now;
    return progress;
}

void ImportProgress::recordImport(const QDateTime& from, const QDateTime& to, const QTimeZone& zone)
{
    if (from < oldestImportedDate)
        oldestImportedDate = from;
    importedRanges.append({from, to});
    mergeOverlappingRanges(zone);
}

std::optional<ImportProgress::DateRange> ImportProgress::nextImportRange(int chunkSize, const QTimeZone& zone) const
{
    if (chunkSize < 1 || isComplete())
        return std::nullopt;
    const QDateTime end = oldestImportedDate;
    const QDateTime start = std::max(addCalendarDays(end, -chunkSize, zone), importFromDate);
    return DateRange{start, end};
}

double ImportProgress::progressPercentage(const QDateTime& now, const QTimeZone& zone) const
{
    const qint64 total = wholeDays(importFromDate, now, zone);
    if (total < 1)
        return 1.0;
    const double share = double(wholeDays(oldestImportedDate, now, zone)) / double(total);
    return std::clamp(share, 0.0, 1.0);
}

qint64 ImportProgress::remainingDays(const QTimeZone& zone) const
{
    return std::max<qint64>(0, wholeDays(importFromDate, oldestImportedDate, zone));
}

void ImportProgress::mergeOverlappingRanges(const QTimeZone& zone)
{
    if (importedRanges.size() < 2)
        return;
    std::stable_sort(importedRanges.begin(), importedRanges.end(),
                     [](const DateRange& a, const DateRange& b) { return a.start < b.start; });
    QList<DateRange> merged;
    DateRange current = importedRanges.first();
    for (qsizetype i = 1; i < importedRanges.size(); ++i) {
        const DateRange& next = importedRanges.at(i);
        if (current.isAdjacent(next, zone)) {
            current.start = std::min(current.start, next.start);
            current.end = std::max(current.end, next.end);
        } else {
            merged.append(current);
            current = next;
        }
    }
    merged.append(current);
    importedRanges = merged;
}

bool ImportProgress::DateRange::isAdjacent(const DateRange& other, const QTimeZone& zone) const
{
    return addCalendarDays(end, 1, zone) >= other.start && addCalendarDays(start, -1, zone) <= other.end;
}

QJsonObject ImportProgress::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"accountId", accountId)
        .set(u"importFromDate", importFromDate)
        .set(u"oldestImportedDate", oldestImportedDate)
        .set(u"importedRanges", importedRanges)
        .set(u"lastRefreshed", lastRefreshed)
        .set(u"smartImportEnabled", smartImportEnabled)
        .object();
}

ImportProgress ImportProgress::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    ImportProgress progress;
    progress.accountId = r.uuid(u"accountId");
    progress.importFromDate = r.date(u"importFromDate");
    progress.oldestImportedDate = r.date(u"oldestImportedDate");
    progress.importedRanges = r.recordList<DateRange>(u"importedRanges");
    progress.lastRefreshed = r.optionalDate(u"lastRefreshed");
    progress.smartImportEnabled = r.boolean(u"smartImportEnabled");
    return progress;
}

size_t qHash(const ImportProgress::DateRange& range, size_t seed)
{
    return hashFields(seed, range.start, range.end);
}

size_t qHash(const ImportProgress& p, size_t seed)
{
    return hashFields(seed, p.accountId, p.importFromDate, p.oldestImportedDate, p.importedRanges, p.lastRefreshed,
                      p.smartImportEnabled);
}

} // namespace qm
