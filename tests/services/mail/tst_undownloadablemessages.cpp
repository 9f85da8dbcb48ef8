#include "TestMain.h"

#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"
#include "services/mail/FetchWindow.h"
#include "services/mail/UndownloadableMessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace tst_undownloadablemessages {

using namespace qm;
using namespace Qt::StringLiterals;
using Entry = UndownloadableMessages::Entry;
using Folder = UndownloadableMessages::Folder;

namespace {

const QUuid account = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s);
const QDateTime start(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());

// The settings of a full memory, every entry recorded at `recorded`.
void storeFull(SettingsStore& settings, const QDateTime& recorded)
{
    QJsonObject messages;
    for (qsizetype i = 0; i < UndownloadableMessages::capacity; ++i)
        messages.insert(u"m%1"_s.arg(i),
                        QJsonObject{{u"version"_s, u"7"_s}, {u"recorded"_s, json::formatIso8601(recorded)}});
    const QJsonObject accounts{{account.toString(QUuid::WithoutBraces).toUpper(), messages}};
    settings.setData(UndownloadableMessages::settingsKey.toString(), QJsonDocument(accounts).toJson());
}

} // namespace

class TestUndownloadableMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Past its capacity the oldest go, and thirty days after it was recorded
    // an entry is gone: its message is asked for once more. A restart reads
    // back what was kept.
    void keepsTheNewestForThirtyDays()
    {
        QDateTime now = start;
        const Clock clock([&now] { return now; });
        SettingsStore settings;
        UndownloadableMessages messages(&settings, clock);
        QSignalSpy changed(&messages, &UndownloadableMessages::changed);
        const qsizetype capacity = UndownloadableMessages::capacity;
        for (qsizetype i = 0; i <= capacity; ++i) {
            messages.remember(account, u"m%1"_s.arg(i), {u"7"_s, start, Folder::inbox, {}});
            now = now.addSecs(1);
        }

        QCOMPARE(changed.size(), capacity + 1);
        QCOMPARE(messages.count({account}), capacity);
        QVERIFY(!messages.find(account, u"m0"_s));
        QCOMPARE(messages.find(account, u"m1"_s)->recordedAt, start.addSecs(1));
        UndownloadableMessages restarted(&settings, clock);
        QCOMPARE(restarted.count({account}), capacity);
        QCOMPARE(restarted.find(account, u"m1"_s), messages.find(account, u"m1"_s));

        now = start.addSecs(capacity).addDays(UndownloadableMessages::lifetimeDays);
        QCOMPARE(messages.count({account}), 0);
        QVERIFY(!messages.find(account, u"m500"_s));
        QCOMPARE(UndownloadableMessages(&settings, clock).count({account}), 0);
    }

    void storedDatesLiveTheirDaysFromNowAtTheLatest_data()
    {
        QTest::addColumn<qint64>("recordedAgo");
        // How long the stored entries live on from `start`; 0 for not at all.
        QTest::addColumn<qint64>("secondsLeft");
        const qint64 day = 24 * 3600;
        const qint64 lifetime = UndownloadableMessages::lifetimeDays * day;
        QTest::addRow("past their days") << 31 * day << qint64(0);
        QTest::addRow("a minute before their end") << lifetime - 60 << qint64(60);
        QTest::addRow("within their days") << 10 * day << lifetime - 10 * day;
        QTest::addRow("recorded now") << qint64(0) << lifetime;
        QTest::addRow("a minute in the future") << qint64(-60) << lifetime;
        QTest::addRow("years in the future") << -5 * 365 * day << lifetime;
    }

    // A date in the future counts as now: such an entry lives its thirty
    // days from now, is kept so, and leaves room for a new entry like any
    // other, the one just recorded staying whatever the others' dates.
    void storedDatesLiveTheirDaysFromNowAtTheLatest()
    {
        QFETCH(qint64, recordedAgo);
        QFETCH(qint64, secondsLeft);
        QDateTime now = start;
        const Clock clock([&now] { return now; });
        SettingsStore settings;
        storeFull(settings, start.addSecs(-recordedAgo));
        const qsizetype capacity = UndownloadableMessages::capacity;

        UndownloadableMessages messages(&settings, clock);
        QCOMPARE(messages.count({account}), secondsLeft > 0 ? capacity : 0);
        if (secondsLeft > 0)
            QCOMPARE(messages.find(account, u"m0"_s)->recordedAt, start.addSecs(-std::max<qint64>(recordedAgo, 0)));
        now = start.addSecs(1);
        QCOMPARE(UndownloadableMessages(&settings, clock).find(account, u"m0"_s), messages.find(account, u"m0"_s));

        now = start;
        messages.remember(account, u"new"_s, {u"1"_s, start, Folder::inbox, {}});
        const std::optional<Entry> added = messages.find(account, u"new"_s);
        QVERIFY(added);
        QCOMPARE(added->recordedAt, start);
        QCOMPARE(messages.count({account}), secondsLeft > 0 ? capacity : 1);
        QCOMPARE(UndownloadableMessages(&settings, clock).count({account}), messages.count({account}));

        now = start.addSecs(secondsLeft - 1);
        QCOMPARE(messages.count({account}), secondsLeft > 0 ? capacity : 1);
        now = start.addSecs(secondsLeft);
        const bool addedLives = added->recordedAt.addDays(UndownloadableMessages::lifetimeDays) > now;
        QCOMPARE(messages.count({account}), addedLives ? 1 : 0);
    }

    // A whole listing forgets only its own folder's entries received within
    // its window; one whose received date is unknown stays.
    void aListingForgetsWhatItNoLongerLists()
    {
        UndownloadableMessages messages(nullptr, Clock::fixed(start));
        const FetchWindow window{start.addDays(-1), start};
        messages.remember(account, u"listed"_s, {u"1"_s, start.addSecs(-60), Folder::inbox, {}});
        messages.remember(account, u"archived"_s, {u"1"_s, start.addSecs(-60), Folder::inbox, {}});
        messages.remember(account, u"older"_s, {u"1"_s, start.addDays(-2), Folder::inbox, {}});
        messages.remember(account, u"undated"_s, {u"1"_s, std::nullopt, Folder::inbox, {}});
        messages.remember(account, u"sent"_s, {u"1"_s, start.addSecs(-60), Folder::sent, {}});

        QCOMPARE(messages.within(account, Folder::inbox, window).keys().size(), 3);
        messages.forgetUnlisted(account, Folder::inbox, window, {u"listed"_s});

        QCOMPARE(messages.count({account}), 4);
        QVERIFY(!messages.find(account, u"archived"_s));
    }

    // The memory is only a saving: what cannot be read of it is dropped,
    // and the rest is kept.
    void readsWhatItCanOfTheStoredEntries()
    {
        SettingsStore settings;
        const QString other = u"0B6E4C1A-9F2D-4E3B-8A7C-1D2E3F4A5B6C"_s;
        settings.setData(UndownloadableMessages::settingsKey.toString(), uR"({"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F": {
                                 "kept": {"version": "7", "recorded": "2025-03-10T11:00:00Z", "sent": true},
                                 "noVersion": {"recorded": "2025-03-10T11:00:00Z"},
                                 "notAnEntry": 3},
                              "not an account": {"x": {"version": "7", "recorded": "2025-03-10T11:00:00Z"}},
                              "%1": "nothing"})"_s.arg(other)
                                                                             .toUtf8());

        UndownloadableMessages messages(&settings, Clock::fixed(start));

        QCOMPARE(messages.count({account, QUuid::fromString(other)}), 1);
        QCOMPARE(messages.find(account, u"kept"_s), (Entry{u"7"_s, std::nullopt, Folder::sent, start.addSecs(-3600)}));
        QVERIFY(!UndownloadableMessages(nullptr, Clock::fixed(start)).find(account, u"kept"_s));
        settings.setData(UndownloadableMessages::settingsKey.toString(), QByteArray("not json"));
        QCOMPARE(UndownloadableMessages(&settings, Clock::fixed(start)).count({account}), 0);
    }
};

QM_TEST_MAIN(TestUndownloadableMessages)

} // namespace tst_undownloadablemessages
#include "tst_undownloadablemessages.moc"
