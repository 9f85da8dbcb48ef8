#include "services/mail/UndownloadableMessages.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"
#include "services/mail/FetchWindow.h"

#include <QJsonDocument>

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QJsonObject entryJson(const UndownloadableMessages::Entry& entry)
{
    QJsonObject object{{u"version"_s, entry.version}, {u"recorded"_s, json::formatIso8601(entry.recordedAt)}};
    if (entry.receivedDate)
        object.insert(u"received"_s, json::formatIso8601(*entry.receivedDate));
    if (entry.folder == UndownloadableMessages::Folder::sent)
        object.insert(u"sent"_s, true);
    return object;
}

UndownloadableMessages::Entry entryOf(const QJsonValue& value)
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::Code::wrongType, u"entry"_s);
    const JsonReader reader(value.toObject(), DateCoding::iso8601);
    UndownloadableMessages::Entry entry;
    entry.version = reader.string("version");
    entry.recordedAt = reader.date("recorded");
    entry.receivedDate = reader.optionalDate("received");
    entry.folder = reader.optionalBoolean("sent").value_or(false) ? UndownloadableMessages::Folder::sent
                                                                  : UndownloadableMessages::Folder::inbox;
    return entry;
}

bool isWithin(const QDateTime& date, const FetchWindow& window)
{
    return date >= window.start && date <= window.end;
}

} // namespace

UndownloadableMessages::UndownloadableMessages(SettingsStore* settings, Clock clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(std::move(clock))
{
    load();
}

bool UndownloadableMessages::isLiving(const Entry& entry) const
{
    return entry.recordedAt.addDays(lifetimeDays) > m_clock.now();
}

bool UndownloadableMessages::dateFutureEntries()
{
    const QDateTime now = m_clock.now();
    bool dated = false;
    for (QHash<QString, Entry>& entries : m_entries) {
        for (Entry& entry : entries) {
            if (entry.recordedAt > now) {
                entry.recordedAt = now;
                dated = true;
            }
        }
    }
    return dated;
}

std::optional<UndownloadableMessages::Entry> UndownloadableMessages::find(const QUuid& accountId,
                                                                          const QString& messageId) const
{
    const auto entries = m_entries.constFind(accountId);
    if (entries == m_entries.cend())
        return std::nullopt;
    const auto entry = entries->constFind(messageId);
    if (entry == entries->cend() || !isLiving(*entry))
        return std::nullopt;
    return *entry;
}

QHash<QString, UndownloadableMessages::Entry> UndownloadableMessages::within(const QUuid& accountId, Folder folder,
                                                                             const FetchWindow& window) const
{
    QHash<QString, Entry> found;
    const QHash<QString, Entry> entries = m_entries.value(accountId);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->folder == folder && isLiving(*it) && (!it->receivedDate || isWithin(*it->receivedDate, window)))
            found.insert(it.key(), *it);
    }
    return found;
}

int UndownloadableMessages::count(const QList<QUuid>& accountIds) const
{
    int total = 0;
    for (const QUuid& accountId : accountIds) {
        const QHash<QString, Entry> entries = m_entries.value(accountId);
        total += int(
            std::count_if(entries.cbegin(), entries.cend(), [this](const Entry& entry) { return isLiving(entry); }));
    }
    return total;
}

void UndownloadableMessages::remember(const QUuid& accountId, const QString& messageId, Entry entry)
{
    entry.recordedAt = m_clock.now();
    m_entries[accountId].insert(messageId, std::move(entry));
    save(Key{accountId, messageId});
    Q_EMIT changed();
}

void UndownloadableMessages::forget(const QUuid& accountId, const QString& messageId)
{
    const auto entries = m_entries.find(accountId);
    if (entries == m_entries.end() || entries->remove(messageId) == 0)
        return;
    save();
    Q_EMIT changed();
}

void UndownloadableMessages::forgetUnlisted(const QUuid& accountId, Folder folder, const FetchWindow& window,
                                            const QSet<QString>& listed)
{
    const auto entries = m_entries.find(accountId);
    if (entries == m_entries.end())
        return;
    const qsizetype removed = entries->removeIf([&](const QHash<QString, Entry>::iterator& it) {
        return it->folder == folder && it->receivedDate && isWithin(*it->receivedDate, window)
               && !listed.contains(it.key());
    });
    if (removed == 0)
        return;
    AppLogger::email().info(u"Forgot %1 that could not be downloaded: no longer listed"_s, removed);
    save();
    Q_EMIT changed();
}

void UndownloadableMessages::load()
{
    if (!m_settings)
        return;
    const std::optional<QByteArray> bytes = m_settings->data(settingsKey.toString());
    if (!bytes || bytes->isEmpty())
        return;
    qsizetype dropped = 0;
    try {
        const QJsonObject accounts = JsonReader::parseObject(*bytes);
        for (auto account = accounts.begin(); account != accounts.end(); ++account) {
            const QUuid accountId = QUuid::fromString(account.key());
            const QJsonObject messages = account.value().toObject();
            for (auto message = messages.begin(); message != messages.end(); ++message) {
                try {
                    const Entry entry = entryOf(message.value());
                    if (!accountId.isNull())
                        m_entries[accountId].insert(message.key(), entry);
                } catch (const JsonDecodeError&) {
                    ++dropped;
                }
            }
        }
    } catch (const JsonDecodeError& error) {
        AppLogger::email().error(u"Could not read the messages that could not be downloaded: %1"_s,
                                 pub(errorDescription(error)));
        return;
    }
    if (dropped > 0)
        AppLogger::email().error(u"Dropped %1 unreadable records of messages that could not be downloaded"_s, dropped);
    // A record from a clock that ran ahead (another machine's backup, a clock
    // set back since) would otherwise live on past its days and outrank every
    // real new record; it is kept as recorded now, and written so.
    if (dateFutureEntries())
        save();
    else
        dropDead();
}

void UndownloadableMessages::dropDead()
{
    for (auto account = m_entries.begin(); account != m_entries.end();) {
        account->removeIf([this](const QHash<QString, Entry>::iterator& it) { return !isLiving(*it); });
        account = account->isEmpty() ? m_entries.erase(account) : std::next(account);
    }
}

void UndownloadableMessages::save(const std::optional<Key>& justRecorded)
{
    dateFutureEntries();
    dropDead();
    QList<std::pair<QDateTime, Key>> ages;
    for (auto account = m_entries.cbegin(); account != m_entries.cend(); ++account) {
        for (auto it = account->cbegin(); it != account->cend(); ++it) {
            if (justRecorded != Key{account.key(), it.key()})
                ages.append({it->recordedAt, {account.key(), it.key()}});
        }
    }
    // The entry just recorded always stays; the oldest of the others go.
    const qsizetype room = justRecorded ? capacity - 1 : capacity;
    if (ages.size() > room) {
        std::sort(ages.begin(), ages.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (qsizetype i = room; i < ages.size(); ++i)
            m_entries[ages.at(i).second.first].remove(ages.at(i).second.second);
    }
    if (!m_settings)
        return;
    QJsonObject accounts;
    for (auto account = m_entries.cbegin(); account != m_entries.cend(); ++account) {
        QJsonObject messages;
        for (auto it = account->cbegin(); it != account->cend(); ++it)
            messages.insert(it.key(), entryJson(*it));
        if (!messages.isEmpty())
            accounts.insert(json::uuidText(account.key()), messages);
    }
    m_settings->setDataInBackground(settingsKey.toString(), QJsonDocument(accounts).toJson(QJsonDocument::Compact), [] {
        AppLogger::email().error(u"Could not keep the messages that could not be downloaded: %1"_s,
                                 pub(u"the settings file could not be written"_s));
    });
}

} // namespace qm
