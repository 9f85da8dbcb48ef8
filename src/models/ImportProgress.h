#pragma once

#include "core/JsonCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUuid>

class QTimeZone;

#include <optional>

namespace qm {

// How far back one account's mail history has been imported.
struct ImportProgress
{
    // A span of received dates that has been imported.
    struct DateRange
    {
        QDateTime start;
        QDateTime end;

        [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
        // Both keys are required; throws JsonDecodeError.
        [[nodiscard]] static DateRange fromJson(const QJsonObject& object,
                                                DateCoding dates = DateCoding::referenceSeconds);

        // Whether `other` overlaps this range or lies within one calendar day
        // (in `zone`) of either end.
        [[nodiscard]] bool isAdjacent(const DateRange& other, const QTimeZone& zone) const;

        friend bool operator==(const DateRange&, const DateRange&) = default;
    };

    QUuid accountId;
    // How far back the user wants the history.
    QDateTime importFromDate;
    // How far back it has been imported so far; the import is unfinished
    // while this is later than `importFromDate`.
    QDateTime oldestImportedDate;
    QList<DateRange> importedRanges;
    std::optional<QDateTime> lastRefreshed;
    bool smartImportEnabled = true;

    // Nothing imported yet, as of `now`: the oldest imported date is `now`;
    // without `importFromDate` the history wanted reaches seven calendar days
    // (in `zone`) back from `now`, at the same wall-clock time.
    [[nodiscard]] static ImportProgress fresh(const QUuid& accountId, const QDateTime& now, const QTimeZone& zone,
                                              const std::optional<QDateTime>& importFromDate = std::nullopt);

    // Notes that `from`..`to` has been imported: the oldest imported date
    // moves back to `from` when that is earlier, and the span joins the
    // ranges, which stay merged and ordered by start.
    void recordImport(const QDateTime& from, const QDateTime& to, const QTimeZone& zone);
    // The next chunk to fetch, ending at the oldest imported date and
    // starting `chunkSize` calendar days earlier, but not before
    // `importFromDate`. None once the import is complete or for a chunk size
    // below 1. Consecutive chunks share their boundary instant, so no mail
    // falls between them.
    [[nodiscard]] std::optional<DateRange> nextImportRange(int chunkSize, const QTimeZone& zone) const;
    // The share of the wanted history imported by `now`, in whole calendar
    // days, within [0, 1]; 1 when less than a day of history is wanted.
    [[nodiscard]] double progressPercentage(const QDateTime& now, const QTimeZone& zone) const;
    // Whole calendar days still to import; never negative.
    [[nodiscard]] qint64 remainingDays(const QTimeZone& zone) const;
    [[nodiscard]] bool isComplete() const { return oldestImportedDate <= importFromDate; }

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Every key but "lastRefreshed" is required; throws JsonDecodeError.
    [[nodiscard]] static ImportProgress fromJson(const QJsonObject& object,
                                                 DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const ImportProgress&, const ImportProgress&) = default;

    // The same wall-clock time `days` calendar days away in `zone`, so that a
    // daylight-saving change makes the step 23 or 25 hours; `instant` itself
    // when the calendar has no such time.
    [[nodiscard]] static QDateTime addCalendarDays(const QDateTime& instant, qint64 days, const QTimeZone& zone);
    // Complete calendar days from `from` to `to` in `zone`, dropping a
    // remaining fraction towards zero; negative when `to` is earlier.
    [[nodiscard]] static qint64 wholeDays(const QDateTime& from, const QDateTime& to, const QTimeZone& zone);

private:
    void mergeOverlappingRanges(const QTimeZone& zone);
};

[[nodiscard]] size_t qHash(const ImportProgress::DateRange& range, size_t seed = 0);
[[nodiscard]] size_t qHash(const ImportProgress& progress, size_t seed = 0);

} // namespace qm
