/*
 * Checks the lists of preferred and trusted senders and the scan that finds newsletter senders in
 * the loaded mail. A scan detects senders on the worker pool, merges them with the rows of the
 * sender store and publishes the result as its list, leaving out preferred senders. Later changes
 * to a listed sender show in that list at once and reach the store afterwards. The tests therefore
 * wait for the store with a timeout, except where the scan object is destroyed first, which makes
 * the pending writes.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "helpers/HeldPool.h"
#include "state/AccountsRig.h"
#include "store/StoreFixture.h"

#include "core/WorkerPool.h"
#include "models/PreferredSender.h"
#include "models/UnsubscribeLinkResult.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"

#include <QSignalSpy>

namespace tst_newslettersenderscan {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Builds a message whose subject repeats its id, dated the given number of minutes after the
// fixture's start: 2 minutes give 120 seconds.
Email newsletter(const QString& id, const QString& address, const QString& body, int minutes)
{
    Email email = StoreFixture::email(id, QUuid::createUuid(), StoreFixture::start.addSecs(minutes * 60));
    email.from.address = address;
    email.body = body;
    email.subject = id;
    return email;
}

QStringList addresses(const QList<NewsletterSender>& senders)
{
    QStringList list;
    for (const NewsletterSender& sender : senders)
        list.append(sender.senderAddress);
    return list;
}

// The sender lists and the scan over the state of a started program; the
// newsletter rows live in a store file of their own so that a test can break it.
struct Rig
{
    // The order of these members matters: each is built from earlier ones, and destruction runs
    // backwards, so the scan goes while the mail state and the sender store still exist.
    AccountsRig accounts;
    StoreFixture store;
    NewsletterSenderDatabaseService senderStore{store.db(), store.clock().clock()};
    SenderLists lists{*accounts.state().preferences()};
    NewsletterSenderScan scan{*accounts.state().mail(), *accounts.state().preferences(), senderStore};

    void loadMail(const QList<Email>& emails) { accounts.state().mail()->setEmails(emails); }
};

} // namespace

class TestNewsletterSenderScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preferredMatching_data();
    void preferredMatching();
    void trustedMatching_data();
    void trustedMatching();
    void removingAnUnknownPreferredSenderWritesNothing();
    void scanMergesAndLeavesPreferredOut();
    void secondScanReturnsAtOnce();
    void failedMergeKeepsTheList();
    void outcomeAndRemovalReachTheStore();
    void changesMadeJustBeforeQuittingReachTheStore();
};

void TestNewsletterSenderScan::preferredMatching_data()
{
    // Letter case does not count for preferred senders, but blanks do: an address with a space or
    // tab around it is another sender.
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("listed");
    QTest::addRow("exact") << u"news@shop.com"_s << true;
    QTest::addRow("letter case") << u"News@SHOP.com"_s << true;
    QTest::addRow("trailing space") << u"news@shop.com "_s << false;
    QTest::addRow("tab") << u"\tnews@shop.com"_s << false;
}

void TestNewsletterSenderScan::preferredMatching()
{
    QFETCH(QString, candidate);
    QFETCH(bool, listed);
    Rig rig;
    rig.lists.addPreferredSender({QUuid::createUuid(), u"news@shop.com"_s, u"Shop"_s, {}, StoreFixture::start});
    QCOMPARE(rig.lists.isPreferredSender(candidate), listed);

    // The same rule guards against duplicates: a candidate that already matches leaves the one
    // entry as it was, any other is appended as the second.
    rig.lists.addPreferredSender({QUuid::createUuid(), candidate, {}, {}, StoreFixture::start});
    const QList<PreferredSender>& stored = rig.accounts.state().preferences()->preferredSenders();
    QCOMPARE(stored.size(), listed ? 1 : 2);
    QCOMPARE(stored.constLast().senderAddress, listed ? u"news@shop.com"_s : candidate);
    QVERIFY(rig.accounts.settings.contains(u"preferredSenders"_s));
}

void TestNewsletterSenderScan::trustedMatching_data()
{
    // Unlike preferred senders, these are compared without the spaces, tabs and no-break spaces
    // around them. A line break is not trimmed and makes another address.
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("listed");
    QTest::addRow("exact") << u"pics@shop.com"_s << true;
    QTest::addRow("letter case") << u"PICS@shop.com"_s << true;
    QTest::addRow("spaces and tab around") << u" \tPics@shop.com\u00a0 "_s << true;
    QTest::addRow("line break") << u"pics@shop.com\n"_s << false;
    QTest::addRow("other address") << u"pic@shop.com"_s << false;
}

void TestNewsletterSenderScan::trustedMatching()
{
    QFETCH(QString, candidate);
    QFETCH(bool, listed);
    Rig rig;
    // The listed address has a blank at its end, so both sides of the comparison must be trimmed
    // for the first row to match.
    rig.lists.addTrustedImageSender({QUuid::createUuid(), u"pics@shop.com "_s, {}, StoreFixture::start});
    QCOMPARE(rig.lists.isTrustedImageSender(candidate), listed);

    rig.lists.addTrustedImageSender({QUuid::createUuid(), candidate, {}, StoreFixture::start});
    const QList<TrustedImageSender>& stored = rig.accounts.state().preferences()->trustedImageSenders();
    QCOMPARE(stored.size(), listed ? 1 : 2);
    // Trimming serves the comparison only: the entry keeps its blank.
    QCOMPARE(stored.constFirst().senderAddress, u"pics@shop.com "_s);
}

void TestNewsletterSenderScan::removingAnUnknownPreferredSenderWritesNothing()
{
    Rig rig;
    const PreferredSender kept{QUuid::createUuid(), u"a@b.c"_s, {}, {}, StoreFixture::start};
    rig.lists.addPreferredSender(kept);
    Preferences& preferences = *rig.accounts.state().preferences();
    // Created after the sender was added, so that it counts only what the removals do.
    const QSignalSpy changed(&preferences, &Preferences::preferredSendersChanged);
    // The key is taken out by hand: if it is there again later, something has written the list.
    rig.accounts.settings.remove(u"preferredSenders"_s);

    rig.lists.removePreferredSender(QUuid::createUuid());
    QCOMPARE(changed.count(), 0);
    QVERIFY(!rig.accounts.settings.contains(u"preferredSenders"_s));

    rig.lists.removePreferredSender(kept.id);
    QVERIFY(preferences.preferredSenders().isEmpty());
    QVERIFY(rig.accounts.settings.contains(u"preferredSenders"_s));
}

void TestNewsletterSenderScan::scanMergesAndLeavesPreferredOut()
{
    Rig rig;
    // Two messages of one sender in different letter case, two of a preferred sender, and two
    // without any address, which must not be counted together as one sender.
    rig.loadMail({newsletter(u"1"_s, u"News@x.org"_s, u"<a>Unsubscribe</a>"_s, 1),
                  newsletter(u"2"_s, u"news@x.org"_s, u"x"_s, 2),
                  newsletter(u"3"_s, u"kept@x.org"_s, u"unsubscribe"_s, 3),
                  newsletter(u"4"_s, u"kept@x.org"_s, u"x"_s, 4), newsletter(u"5"_s, QString(), u"unsubscribe"_s, 5),
                  newsletter(u"6"_s, QString(), u"unsubscribe"_s, 6)});
    // Capitals here and small letters in the mail: the scan has to use the same matching as
    // isPreferredSender().
    rig.lists.addPreferredSender({QUuid::createUuid(), u"KEPT@x.org"_s, {}, {}, StoreFixture::start});
    // A row from an earlier scan for the sender that will be found again.
    NewsletterSender earlier;
    earlier.id = QUuid::createUuid();
    earlier.senderAddress = u"news@x.org"_s;
    earlier.senderName = u"Old"_s;
    earlier.lastEmailDate = StoreFixture::start;
    earlier.unsubscribeResult = UnsubscribeLinkResult::found(u"https://x.org/u"_s, 1.0, u"0"_s);
    rig.senderStore.saveSender(earlier);
    // Left by a scan that took messages without a sender address for one.
    NewsletterSender nobody = earlier;
    nobody.id = QUuid::createUuid();
    nobody.senderAddress = QString();
    nobody.senderName = QString();
    rig.senderStore.saveSender(nobody);

    waitForTask(rig.scan.scanAndMergeNewsletterSenders());
    QVERIFY(!rig.scan.isScanningSenders());
    QCOMPARE(addresses(rig.scan.newsletterSenders()), QStringList{u"news@x.org"_s});
    const NewsletterSender& found = rig.scan.newsletterSenders().constFirst();
    // The merge keeps the identity and the search result of the stored row and takes the count
    // from the mail: messages 1 and 2 make 2.
    QCOMPARE(found.id, earlier.id);
    QCOMPARE(found.emailCount, 2);
    QCOMPARE(found.unsubscribeResult, earlier.unsubscribeResult);
}

void TestNewsletterSenderScan::secondScanReturnsAtOnce()
{
    Rig rig;
    rig.loadMail({newsletter(u"1"_s, u"a@x.org"_s, u"unsubscribe"_s, 1), newsletter(u"2"_s, u"a@x.org"_s, u"x"_s, 2)});
    // Counts both changes of the flag, on and off. A second scan that really ran would add to
    // them.
    const QSignalSpy scanning(&rig.scan, &NewsletterSenderScan::isScanningSendersChanged);
    // Every pool thread busy until released: the first scan's detection
    // cannot finish, however the machine schedules it, before the second
    // scan is asked for.
    HeldPool held(workerPool());
    QCoro::Task<void> first = rig.scan.scanAndMergeNewsletterSenders();
    QVERIFY(rig.scan.isScanningSenders());
    const QCoro::Task<void> second = rig.scan.scanAndMergeNewsletterSenders();
    // The second call has finished without waiting, although the first is still held.
    QVERIFY(second.isReady());
    QVERIFY(rig.scan.isScanningSenders());
    held.release();
    waitForTask(std::move(first));
    QVERIFY(!rig.scan.isScanningSenders());
    // One change to true and one back to false, both from the first scan.
    QCOMPARE(scanning.count(), 2);
    QCOMPARE(rig.scan.newsletterSenders().size(), 1);
}

void TestNewsletterSenderScan::failedMergeKeepsTheList()
{
    Rig rig;
    rig.loadMail({newsletter(u"1"_s, u"a@x.org"_s, u"unsubscribe"_s, 1), newsletter(u"2"_s, u"a@x.org"_s, u"x"_s, 2)});
    waitForTask(rig.scan.scanAndMergeNewsletterSenders());
    const QList<NewsletterSender> before = rig.scan.newsletterSenders();
    QCOMPARE(before.size(), 1);

    rig.loadMail({newsletter(u"3"_s, u"b@x.org"_s, u"unsubscribe"_s, 1), newsletter(u"4"_s, u"b@x.org"_s, u"x"_s, 2)});
    // Without its table the store cannot take the merge. The scan must still end normally, with
    // its flag reset.
    rig.store.exec(u"DROP TABLE NewsletterSenderEntity"_s);
    waitForTask(rig.scan.scanAndMergeNewsletterSenders());
    QCOMPARE(rig.scan.newsletterSenders(), before);
    QVERIFY(!rig.scan.isScanningSenders());
}

void TestNewsletterSenderScan::outcomeAndRemovalReachTheStore()
{
    Rig rig;
    rig.loadMail({newsletter(u"1"_s, u"a@x.org"_s, u"unsubscribe"_s, 1), newsletter(u"2"_s, u"a@x.org"_s, u"x"_s, 2)});
    waitForTask(rig.scan.scanAndMergeNewsletterSenders());
    const auto result = UnsubscribeLinkResult::notFound(u"none"_s);

    // Here the address must match exactly: the capital A finds no entry, and the list stays
    // without a result.
    rig.scan.updateNewsletterSenderResult(u"A@x.org"_s, result);
    QVERIFY(!rig.scan.newsletterSenders().constFirst().unsubscribeResult.has_value());
    rig.scan.updateNewsletterSenderResult(u"a@x.org"_s, result);
    QCOMPARE(rig.scan.newsletterSenders().constFirst().unsubscribeResult, result);
    // The list above changed at once, but the row is written later, hence the wait of up to 20
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(rig.senderStore.fetchAllSenders().constFirst().unsubscribeResult, result, 20000);

    // A sender known to the store alone, saved after the scan, so that the list does not hold it.
    NewsletterSender unlisted;
    unlisted.id = QUuid::createUuid();
    unlisted.senderAddress = u"gone@x.org"_s;
    unlisted.senderName = u"Gone"_s;
    unlisted.lastEmailDate = StoreFixture::start;
    rig.senderStore.saveSender(unlisted);
    // Removal goes by address and does not need a listed entry: the list keeps its one sender
    // while the row disappears.
    rig.scan.removeNewsletterSender(u"gone@x.org"_s);
    QCOMPARE(rig.scan.newsletterSenders().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(addresses(rig.senderStore.fetchAllSenders()), QStringList{u"a@x.org"_s}, 20000);
}

// The writes wait for the event loop; quitting before it turns again still
// makes them.
void TestNewsletterSenderScan::changesMadeJustBeforeQuittingReachTheStore()
{
    Rig rig;
    rig.loadMail({newsletter(u"1"_s, u"a@x.org"_s, u"unsubscribe"_s, 1), newsletter(u"2"_s, u"a@x.org"_s, u"x"_s, 2),
                  newsletter(u"3"_s, u"b@x.org"_s, u"unsubscribe"_s, 3), newsletter(u"4"_s, u"b@x.org"_s, u"x"_s, 4)});
    waitForTask(rig.scan.scanAndMergeNewsletterSenders());
    QCOMPARE(addresses(rig.senderStore.fetchAllSenders()).size(), 2);
    {
        // A second scan object in a scope of its own. Its destructor runs at the closing brace,
        // before the event loop can turn.
        NewsletterSenderScan quitting{*rig.accounts.state().mail(), *rig.accounts.state().preferences(),
                                      rig.senderStore};
        // Both senders must be in its list first, since a result is only taken for a listed
        // address.
        quitting.loadNewsletterSenders();
        quitting.updateNewsletterSenderResult(u"a@x.org"_s, UnsubscribeLinkResult::unsubscribed());
        quitting.removeNewsletterSender(u"b@x.org"_s);
    }
    // Read once without waiting: the writes must be complete when the destructor returns.
    const QList<NewsletterSender> stored = rig.senderStore.fetchAllSenders();
    QCOMPARE(addresses(stored), QStringList{u"a@x.org"_s});
    QCOMPARE(stored.constFirst().unsubscribeResult, UnsubscribeLinkResult::unsubscribed());
}

QM_TEST_MAIN(TestNewsletterSenderScan)

} // namespace tst_newslettersenderscan
#include "tst_newslettersenderscan.moc"
