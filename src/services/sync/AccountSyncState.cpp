/*
 * Holds the rules of one account's sync record and its JSON form. Two separate error counts are
 * kept: the sync streak feeds the back-off in canRetryAfterError, and the change-feed streak
 * decides when the feed goes off and comes back. Saving and loading mirror each other through
 * small helpers, so a key or check added to toJson needs its counterpart in fromJson. Nothing here
 * reads a clock; the time comes in as an argument.
 */
#include "services/sync/AccountSyncState.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Cuts the milliseconds off and moves the date to UTC: 10:00:00.900 becomes 10:00:00. Both the
// writer and the reader use it, so a date read back and saved again does not change.
QDateTime wholeSeconds(const QDateTime& date)
{
    return QDateTime::fromSecsSinceEpoch(date.toSecsSinceEpoch(), QTimeZone::utc());
}

// A missing date leaves the key out instead of writing a null; readDate turns the absent key back
// into no date.
void putDate(QJsonObject& object, const QString& key, const std::optional<QDateTime>& date)
{
    if (date)
        object.insert(key, json::formatIso8601(wholeSeconds(*date)));
}

// Absent text is a valid "never", but text that is there and does not parse throws, which makes
// the whole record fail to decode.
std::optional<QDateTime> readDate(const JsonReader& reader, QStringView key)
{
    const auto text = reader.optionalString(key);
    if (!text)
        return std::nullopt;
    const auto date = json::parseIso8601(*text);
    if (!date)
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString());
    return wholeSeconds(*date);
}

// The range is checked before the narrowing cast, so -1 or 3000000000 is refused instead of
// turning into a wrong count.
int readCount(const JsonReader& reader, QStringView key)
{
    const qint64 value = reader.integer(key);
    if (value < 0 || value > std::numeric_limits<int>::max())
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, key.toString());
    return int(value);
}

} // namespace

AccountSyncState::AccountSyncState(QString accountId)
    : accountId(std::move(accountId))
{
}

bool AccountSyncState::canRetryAfterError(const QDateTime& now) const
{
    if (!lastErrorDate || *lastErrorDate > now)
        return true;
    // One error gives 60 s, two 120, three 240; four would give 480 and is cut to 300. The power
    // is computed in floating point, so a very long streak cannot overflow an integer before the
    // cap applies.
    const double backoff = consecutiveErrors == 0 ? 0.0 : std::min(std::pow(2.0, consecutiveErrors - 1) * 60.0, 300.0);
    const double elapsed = double(lastErrorDate->msecsTo(now)) / 1000.0;
    return elapsed >= backoff;
}

void AccountSyncState::recordDeltaError(const QString& /*message*/)
{
    ++consecutiveDeltaErrors;
    if (consecutiveDeltaErrors < maxDeltaErrors)
        return;
    // This method gets no time, so it leaves deltaDisabledDate alone. retryDeltaAfterQuietPeriod
    // reads a missing date as a period that is already over.
    deltaEnabled = false;
    AppLogger::general().error(u"Delta sync disabled after %1 consecutive errors for account %2"_s,
                               consecutiveDeltaErrors, accountId);
}

bool AccountSyncState::retryDeltaAfterQuietPeriod(const QDateTime& now)
{
    // An unset date must be tested first, since the later terms dereference it. With a date, 86399
    // s is still too short and 86400 s is enough.
    const bool quietLongEnough = !deltaDisabledDate || *deltaDisabledDate > now
                                 || deltaDisabledDate->secsTo(now) >= deltaRetryAfterSeconds;
    if (deltaEnabled || !quietLongEnough)
        return false;
    deltaEnabled = true;
    // Clearing the date keeps the rule that a feed that is on has none. The error count stays, so
    // a count of 3 becomes 4 at the next failure and passes the limit at once.
    deltaDisabledDate.reset();
    return true;
}

// Ends the back-off only; the change-feed error count and switch are untouched.
void AccountSyncState::clearErrors()
{
    consecutiveErrors = 0;
    lastError.reset();
    lastErrorDate.reset();
}

QJsonObject AccountSyncState::toJson() const
{
    QJsonObject object{
        {u"accountId"_s, accountId},
        {u"consecutiveErrors"_s, consecutiveErrors},
        {u"isEnabled"_s, isEnabled},
        {u"deltaEnabled"_s, deltaEnabled},
        {u"consecutiveDeltaErrors"_s, consecutiveDeltaErrors},
    };
    putDate(object, u"lastIncrementalSync"_s, lastIncrementalSync);
    putDate(object, u"lastFullSync"_s, lastFullSync);
    putDate(object, u"lastDeepSync"_s, lastDeepSync);
    if (lastError)
        object.insert(u"lastError"_s, *lastError);
    putDate(object, u"lastErrorDate"_s, lastErrorDate);
    if (office365DeltaLink)
        object.insert(u"office365DeltaLink"_s, *office365DeltaLink);
    if (office365SentItemsDeltaLink)
        object.insert(u"office365SentItemsDeltaLink"_s, *office365SentItemsDeltaLink);
    if (gmailHistoryId)
        object.insert(u"gmailHistoryId"_s, qint64(*gmailHistoryId));
    putDate(object, u"historicalStatusCheckCursor"_s, historicalStatusCheckCursor);
    putDate(object, u"deltaDisabledDate"_s, deltaDisabledDate);
    return object;
}

AccountSyncState AccountSyncState::fromJson(const QJsonObject& object)
{
    const JsonReader reader(object);
    AccountSyncState state(reader.string(u"accountId"));
    state.consecutiveErrors = readCount(reader, u"consecutiveErrors");
    state.isEnabled = reader.boolean(u"isEnabled");
    state.lastIncrementalSync = readDate(reader, u"lastIncrementalSync");
    state.lastFullSync = readDate(reader, u"lastFullSync");
    state.lastDeepSync = readDate(reader, u"lastDeepSync");
    state.lastError = reader.optionalString(u"lastError");
    state.lastErrorDate = readDate(reader, u"lastErrorDate");
    state.office365DeltaLink = reader.optionalString(u"office365DeltaLink");
    state.office365SentItemsDeltaLink = reader.optionalString(u"office365SentItemsDeltaLink");
    if (const auto id = reader.optionalInteger(u"gmailHistoryId")) {
        // A negative number cast to quint64 would become a huge history id, so it is refused.
        if (*id < 0)
            throw JsonDecodeError(JsonDecodeError::Code::invalidValue, u"gmailHistoryId"_s);
        state.gmailHistoryId = quint64(*id);
    }
    state.deltaEnabled = reader.optionalBoolean(u"deltaEnabled").value_or(true);
    // When the key is absent the member keeps its initial 0; when present it must pass the same
    // range check as the other count.
    if (reader.has(u"consecutiveDeltaErrors"))
        state.consecutiveDeltaErrors = readCount(reader, u"consecutiveDeltaErrors");
    state.historicalStatusCheckCursor = readDate(reader, u"historicalStatusCheckCursor");
    state.deltaDisabledDate = readDate(reader, u"deltaDisabledDate");
    return state;
}

} // namespace qm
