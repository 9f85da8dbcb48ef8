#pragma once

#include "core/JsonCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUuid>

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

    // Nothing imported yet: the history wanted reaches seven calendar days
    // (local time) back from `now`, and the oldest imported date is `now`.
    [[nodiscard]] static ImportProgress fresh(const QUuid& accountId, const QDateTime& now);

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Every key but "lastRefreshed" is required; throws JsonDecodeError.
    [[nodiscard]] static ImportProgress fromJson(const QJsonObject& object,
                                                 DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

[[nodiscard]] size_t qHash(const ImportProgress::DateRange& range, size_t seed = 0);
[[nodiscard]] size_t qHash(const ImportProgress& progress, size_t seed = 0);

} // namespace qm
