#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace qm {

// The background sync's bookkeeping for one account: when it last synced in
// each mode, its error streak, its change-feed positions and the cursor of
// the historical status check. Plain value; the engine keeps one per account
// under the account id text and persists them all together.
struct AccountSyncState
{
    // The change feed goes off after this many failures in a row.
    static constexpr int maxDeltaErrors = 3;
    // A feed that went off is tried again after this long: its failures may
    // have been passing ones, and the date window never brings sent items.
    static constexpr qint64 deltaRetryAfterSeconds = 24 * 60 * 60;

    QString accountId;
    std::optional<QDateTime> lastIncrementalSync;
    std::optional<QDateTime> lastFullSync;
    std::optional<QDateTime> lastDeepSync;
    int consecutiveErrors = 0;
    std::optional<QString> lastError;
    std::optional<QDateTime> lastErrorDate;
    bool isEnabled = true;
    std::optional<QString> office365DeltaLink;
    std::optional<QString> office365SentItemsDeltaLink;
    std::optional<quint64> gmailHistoryId;
    bool deltaEnabled = true;
    int consecutiveDeltaErrors = 0;
    std::optional<QDateTime> historicalStatusCheckCursor;
    // When the change feed last went off; none while it is on, and none in
    // records written before the feed was ever retried.
    std::optional<QDateTime> deltaDisabledDate;

    AccountSyncState() = default;
    explicit AccountSyncState(QString accountId);

    // Whether the back-off after the last failure is over at `now`: 60 s
    // after one failure, doubling per further failure, at most 300 s. A
    // failure dated after `now` (a clock that ran ahead) holds nothing back.
    [[nodiscard]] bool canRetryAfterError(const QDateTime& now) const;
    // Counts one change-feed failure; the third in a row (and every later
    // one) turns the feed off and is logged. The message is not kept.
    void recordDeltaError(const QString& message);
    // Turns the feed back on when it has been off for the retry period at
    // `now` (an off feed with no date, or dated after `now`, has been off for
    // longer than anyone knows). The failure count stays, so one more failure turns it off
    // again for another period. Whether it turned the feed on.
    bool retryDeltaAfterQuietPeriod(const QDateTime& now);
    // Clears the error streak after a successful run.
    void clearErrors();

    // Optional members only when they hold a value; dates as ISO-8601 text in
    // whole seconds.
    [[nodiscard]] QJsonObject toJson() const;
    // `accountId`, `consecutiveErrors` and `isEnabled` are required; an
    // absent `deltaEnabled` reads as true. Throws JsonDecodeError.
    [[nodiscard]] static AccountSyncState fromJson(const QJsonObject& object);

    friend bool operator==(const AccountSyncState&, const AccountSyncState&) = default;
};

} // namespace qm
