#include "TestMain.h"
#include "store/StoreFixture.h"

#include "services/store/NewsletterSenderDatabaseService.h"

namespace tst_newslettersenderdatabaseservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

using Outcome = std::optional<UnsubscribeLinkResult>;

NewsletterSender newsletter(const QString& address, int ageDays = 1, Outcome result = std::nullopt)
{
    NewsletterSender s;
    s.id = QUuid::createUuid();
    s.senderAddress = address;
    s.senderName = u"Name of "_s + address;
    s.emailCount = 3;
    s.lastEmailDate = test::StoreFixture::start.addDays(-ageDays);
    s.sampleSubjects = {u"Issue 12"_s, u"Issue 11"_s};
    s.unsubscribeResult = std::move(result);
    return s;
}

// The four unsubscribe columns as stored, "NULL" for no value.
QString storedColumns(test::StoreFixture& f, const QString& address)
{
    return f.scalar(u"SELECT coalesce(unsubscribeStatus, 'NULL') || '|' || coalesce(unsubscribeLink, 'NULL') || '|' "
                    u"|| coalesce(unsubscribeLinkConfidence, 'NULL') || '|' || "
                    u"coalesce(unsubscribeSourceEmailId, 'NULL') FROM NewsletterSenderEntity "
                    u"WHERE senderAddress = '%1'"_s.arg(address));
}

std::optional<NewsletterSender> fetched(NewsletterSenderDatabaseService& senders, const QString& address)
{
    for (const NewsletterSender& s : senders.fetchAllSenders()) {
        if (s.senderAddress == address)
            return s;
    }
    return std::nullopt;
}

const UnsubscribeLinkResult foundLink = UnsubscribeLinkResult::found(u"https://x.com/u"_s, 0.9, u"m7"_s);

} // namespace

class TestNewsletterSenderDatabaseService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unsubscribeResultRoundTrip_data();
    void unsubscribeResultRoundTrip();
    void mergeKeepsAFinishedOutcome_data();
    void mergeKeepsAFinishedOutcome();
    void mergeInsertsNewAddressesOnce();
    void saveReplacesAndDeleteRemoves();
};

void TestNewsletterSenderDatabaseService::unsubscribeResultRoundTrip_data()
{
    QTest::addColumn<Outcome>("result");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<Outcome>("readBack");

    QTest::addRow("found") << Outcome(foundLink) << u"found|https://x.com/u|0.9|m7"_s << Outcome(foundLink);
    QTest::addRow("not found") << Outcome(UnsubscribeLinkResult::notFound(u"No link in 5 emails"_s))
                               << u"notFound|No link in 5 emails|0.0|NULL"_s
                               << Outcome(UnsubscribeLinkResult::notFound(u"No link in 5 emails"_s));
    const QStringList links{u"https://a.com/u"_s, u"mailto:off@b.com"_s};
    QTest::addRow("multiple found") << Outcome(UnsubscribeLinkResult::multipleFound(links))
                                    << u"multipleFound|https://a.com/u|||mailto:off@b.com|0.0|NULL"_s
                                    << Outcome(UnsubscribeLinkResult::multipleFound(links));
    QTest::addRow("error") << Outcome(UnsubscribeLinkResult::error(u"Timed out"_s)) << u"error|Timed out|0.0|NULL"_s
                           << Outcome(UnsubscribeLinkResult::error(u"Timed out"_s));
    QTest::addRow("not searched") << Outcome(UnsubscribeLinkResult::notSearched()) << u"notSearched|NULL|0.0|NULL"_s
                                  << Outcome(UnsubscribeLinkResult::notSearched());
    QTest::addRow("searching reads as not searched")
        << Outcome(UnsubscribeLinkResult::searching()) << u"searching|NULL|0.0|NULL"_s
        << Outcome(UnsubscribeLinkResult::notSearched());
    QTest::addRow("unsubscribed") << Outcome(UnsubscribeLinkResult::unsubscribed()) << u"unsubscribed|NULL|0.0|NULL"_s
                                  << Outcome(UnsubscribeLinkResult::unsubscribed());
    QTest::addRow("none") << Outcome() << u"NULL|NULL|0.0|NULL"_s << Outcome();
}

void TestNewsletterSenderDatabaseService::unsubscribeResultRoundTrip()
{
    QFETCH(Outcome, result);
    QFETCH(QString, columns);
    QFETCH(Outcome, readBack);
    test::StoreFixture f;
    NewsletterSenderDatabaseService senders(f.db(), f.clock().clock());
    NewsletterSender original = newsletter(u"news@x.com"_s, 1, result);

    senders.saveSender(original);

    QCOMPARE(storedColumns(f, original.senderAddress), columns);
    original.unsubscribeResult = readBack;
    QCOMPARE(senders.fetchAllSenders(), QList<NewsletterSender>{original});
}

void TestNewsletterSenderDatabaseService::mergeKeepsAFinishedOutcome_data()
{
    QTest::addColumn<Outcome>("stored");
    QTest::addColumn<Outcome>("scanned");
    QTest::addColumn<QString>("status"); // stored status after the merge

    const Outcome none;
    const Outcome notFound = UnsubscribeLinkResult::notFound(u"None here"_s);
    QTest::addRow("none takes the scan's") << none << Outcome(foundLink) << u"found"_s;
    QTest::addRow("not searched takes the scan's")
        << Outcome(UnsubscribeLinkResult::notSearched()) << notFound << u"notFound"_s;
    QTest::addRow("searching is reset") << Outcome(UnsubscribeLinkResult::searching())
                                        << Outcome(UnsubscribeLinkResult::notSearched()) << u"notSearched"_s;
    QTest::addRow("found survives") << Outcome(foundLink) << notFound << u"found"_s;
    QTest::addRow("not found survives") << notFound << Outcome(foundLink) << u"notFound"_s;
    QTest::addRow("multiple found survives")
        << Outcome(UnsubscribeLinkResult::multipleFound({u"a"_s, u"b"_s})) << Outcome(foundLink) << u"multipleFound"_s;
    QTest::addRow("error survives") << Outcome(UnsubscribeLinkResult::error(u"e"_s)) << Outcome(foundLink)
                                    << u"error"_s;
    QTest::addRow("unsubscribed survives")
        << Outcome(UnsubscribeLinkResult::unsubscribed()) << Outcome(foundLink) << u"unsubscribed"_s;
    QTest::addRow("no scan result keeps an open one")
        << Outcome(UnsubscribeLinkResult::searching()) << none << u"searching"_s;
    QTest::addRow("no result either way") << none << none << u"NULL"_s;
}

void TestNewsletterSenderDatabaseService::mergeKeepsAFinishedOutcome()
{
    QFETCH(Outcome, stored);
    QFETCH(Outcome, scanned);
    QFETCH(QString, status);
    test::StoreFixture f;
    NewsletterSenderDatabaseService senders(f.db(), f.clock().clock());
    const NewsletterSender original = newsletter(u"news@x.com"_s, 5, stored);
    senders.saveSender(original);
    const QString columnsBefore = storedColumns(f, original.senderAddress);
    f.clock().advance(3600);

    NewsletterSender scan = newsletter(original.senderAddress, 1, scanned);
    scan.senderName = u"Renamed"_s;
    scan.emailCount = 9;
    scan.sampleSubjects = {u"Issue 13"_s};
    senders.mergeSenders({scan});

    const std::optional<NewsletterSender> merged = fetched(senders, original.senderAddress);
    QVERIFY(merged);
    QCOMPARE(merged->id, original.id);
    QCOMPARE(merged->senderName, u"Renamed"_s);
    QCOMPARE(merged->emailCount, 9);
    QCOMPARE(merged->lastEmailDate, scan.lastEmailDate);
    QCOMPARE(merged->sampleSubjects, scan.sampleSubjects);
    QCOMPARE(f.scalar(u"SELECT lastScannedDate FROM NewsletterSenderEntity"_s).toLongLong(),
             f.clock().now().toMSecsSinceEpoch());
    QCOMPARE(f.scalar(u"SELECT unsubscribeStatus FROM NewsletterSenderEntity"_s), status);
    if (status == (stored ? stored->persisted().status : u"NULL"_s))
        QCOMPARE(storedColumns(f, original.senderAddress), columnsBefore);
    else
        QCOMPARE(merged->unsubscribeResult, scanned);
}

void TestNewsletterSenderDatabaseService::mergeInsertsNewAddressesOnce()
{
    test::StoreFixture f;
    NewsletterSenderDatabaseService senders(f.db(), f.clock().clock());
    const NewsletterSender kept = newsletter(u"kept@x.com"_s, 9, foundLink);
    const NewsletterSender known = newsletter(u"known@x.com"_s, 8);
    senders.saveSender(kept);
    senders.saveSender(known);
    const QString keptScan =
        f.scalar(u"SELECT lastScannedDate FROM NewsletterSenderEntity WHERE senderAddress = 'kept@x.com'"_s);
    f.clock().advance(60);

    // A scan may name a new address twice; the later entry merges into the
    // row the earlier one inserted.
    const NewsletterSender first = newsletter(u"new@x.com"_s, 3);
    NewsletterSender repeat = newsletter(u"new@x.com"_s, 2, UnsubscribeLinkResult::unsubscribed());
    repeat.emailCount = 4;
    const NewsletterSender otherCase = newsletter(u"Known@x.com"_s, 1);
    senders.mergeSenders({first, repeat, otherCase});

    NewsletterSender expectedNew = repeat;
    expectedNew.id = first.id;
    QCOMPARE(senders.fetchAllSenders(), (QList<NewsletterSender>{otherCase, expectedNew, known, kept}));
    QCOMPARE(f.scalar(u"SELECT lastScannedDate FROM NewsletterSenderEntity WHERE senderAddress = 'kept@x.com'"_s),
             keptScan);
}

void TestNewsletterSenderDatabaseService::saveReplacesAndDeleteRemoves()
{
    test::StoreFixture f;
    NewsletterSenderDatabaseService senders(f.db(), f.clock().clock());
    const NewsletterSender original = newsletter(u"news@x.com"_s, 1, foundLink);
    senders.saveSender(original);

    NewsletterSender update = newsletter(original.senderAddress, 2);
    update.emailCount = qint64(1) << 40;
    senders.saveSender(update);

    update.id = original.id; // the row keeps the id it was inserted with
    update.emailCount = std::numeric_limits<qint32>::max();
    QCOMPARE(senders.fetchAllSenders(), QList<NewsletterSender>{update});
    QCOMPARE(storedColumns(f, update.senderAddress), u"NULL|NULL|0.0|NULL"_s);

    senders.deleteSender(u"nobody@x.com"_s);
    senders.deleteSender(u"NEWS@x.com"_s);
    QCOMPARE(senders.fetchAllSenders().size(), 1);
    senders.deleteSender(update.senderAddress);
    QVERIFY(senders.fetchAllSenders().isEmpty());
}

QM_TEST_MAIN(TestNewsletterSenderDatabaseService)

} // namespace tst_newslettersenderdatabaseservice
#include "tst_newslettersenderdatabaseservice.moc"
