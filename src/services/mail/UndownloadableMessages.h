#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace qm {

class SettingsStore;
struct FetchWindow;

// The listed messages that could not be downloaded (their reply damaged, or
// larger than any reply is taken), by account and message id, each with the version of the
// message the provider named (Gmail's history id, Graph's change key): a
// listing that meets one again with the same version leaves it out without
// asking for it, and one whose version changed is asked for again.
//
// Kept in the settings under "undownloadableMessages", so that a restart does
// not pay for them again either. Small and bounded: an entry is forgotten
// when its message is read after all, when the provider says it is gone, when
// a whole listing of its folder over its received date no longer lists it,
// and 30 days after it was recorded (then its message is asked for once
// more); a record dated in the future counts as recorded now. Past 500
// entries the oldest go, never the one just recorded. Main thread only.
class UndownloadableMessages : public QObject
{
    Q_OBJECT

public:
    static constexpr QStringView settingsKey = u"undownloadableMessages";
    static constexpr qsizetype capacity = 500;
    static constexpr qint64 lifetimeDays = 30;

    // The folder whose listings met the message (Gmail lists the sent mail
    // outside the inbox on its own); a listing forgets only its folder's.
    enum class Folder { inbox, sent };

    struct Entry
    {
        QString version;
        // None when the provider did not say.
        std::optional<QDateTime> receivedDate;
        Folder folder = Folder::inbox;
        QDateTime recordedAt;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // `settings`: where the entries are kept; none keeps them in memory.
    // Stored entries that cannot be read are logged and dropped.
    UndownloadableMessages(SettingsStore* settings, Clock clock, QObject* parent = nullptr);

    // The message's entry while it lives.
    [[nodiscard]] std::optional<Entry> find(const QUuid& accountId, const QString& messageId) const;
    // The account's living entries of `folder` received within `window`, or
    // at a time the provider did not say.
    [[nodiscard]] QHash<QString, Entry> within(const QUuid& accountId, Folder folder, const FetchWindow& window) const;
    // How many living entries the accounts have.
    [[nodiscard]] int count(const QList<QUuid>& accountIds) const;

    // Records the message now; replaces its entry.
    void remember(const QUuid& accountId, const QString& messageId, Entry entry);
    void forget(const QUuid& accountId, const QString& messageId);
    // After a listing of `folder` read to its end over `window`: its entries
    // received within the window that the listing did not name are gone from
    // the folder.
    void forgetUnlisted(const QUuid& accountId, Folder folder, const FetchWindow& window, const QSet<QString>& listed);

Q_SIGNALS:
    // Entries were recorded or forgotten.
    void changed();

private:
    // An account and a message id.
    using Key = std::pair<QUuid, QString>;

    [[nodiscard]] bool isLiving(const Entry& entry) const;
    // Dates the entries recorded after now as recorded now; true when any was.
    bool dateFutureEntries();
    void dropDead();
    void load();
    // Dates future entries now, drops what no longer lives and the oldest
    // past the capacity but `justRecorded`, then keeps.
    void save(const std::optional<Key>& justRecorded = std::nullopt);

    SettingsStore* m_settings;
    Clock m_clock;
    QHash<QUuid, QHash<QString, Entry>> m_entries;
};

} // namespace qm
