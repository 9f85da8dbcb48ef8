#include "models/ImportProgress.h"

#include "models/RecordHash.h"

namespace qm {

QJsonObject ImportProgress::DateRange::toJson(DateCoding dates) const
{
    return JsonWriter(dates).set(u"start", start).set(u"end", end).object();
}

ImportProgress::DateRange ImportProgress::DateRange::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    return {r.date(u"start"), r.date(u"end")};
}

ImportProgress ImportProgress::fresh(const QUuid& accountId, const QDateTime& now)
{
    // Calendar days, so that a daylight-saving change keeps the wall-clock time.
    const QDateTime weekAgo = now.toLocalTime().addDays(-7);
    ImportProgress progress;
    progress.accountId = accountId;
    progress.importFromDate = weekAgo.isValid() ? weekAgo : now;
    progress.oldestImportedDate = now;
    return progress;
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
