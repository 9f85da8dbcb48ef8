/*
 * Checks the model behind the newsletter Manage list through what a view would read from it: row
 * order, filtered rows, role values, the information line and the links handed to the opener. A
 * test fills the mail state and the sender store, has the scan object load the senders, then acts
 * on the model and finds rows again by sender address. Time comes from the rig's clock, so ages
 * and dates are exact, while scans, link searches and store writes may finish later and are
 * awaited with the QTRY macros.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "store/StoreFixture.h"

#include "models/Email.h"
#include "models/NewsletterSender.h"
#include "models/PreferredSender.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/newsletters/UnsubscribeLinkSearch.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/common/MinuteTick.h"
#include "ui/newsletters/NewsletterManagementModel.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <memory>

namespace tst_newslettermanagement {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Role = NewsletterManagementModel::Role;

// Test dates count back from this instant, which is also where the rig's clock starts: after
// advance(30) a sender made preferred is dated now plus 30 seconds.
const QDateTime now = TestAppContext::start;

// A larger daysAgo makes an older sender. The result defaults to "not searched"; passing
// std::nullopt stores a sender with no result, which the model has to show the same way. The id is
// new on every call, so tests find senders by address.
NewsletterSender makeSender(const QString& address, const QString& name, qint64 count, int daysAgo,
                            std::optional<UnsubscribeLinkResult> result = UnsubscribeLinkResult::notSearched())
{
    // The values go in by position, so a change to the member order of NewsletterSender has to be
    // followed here.
    return {QUuid::createUuid(), address, name, count, now.addDays(-daysAgo), {}, std::move(result)};
}

// Dates the mail minutesAgo before now, so 5 means 300 seconds earlier. Sender and body are set
// afterwards because the store fixture takes just the id, a UUID and the date.
Email message(const QString& id, const QString& from, const QString& body, int minutesAgo)
{
    Email email = StoreFixture::email(id, QUuid::createUuid(), now.addSecs(-60 * minutesAgo));
    email.from.address = from;
    email.body = body;
    return email;
}

// Four senders as the store lists them, newest first: two share a count,
// one has no name of its own.
QList<NewsletterSender> fourSenders()
{
    // The letter case is mixed on purpose for the name orders: compared by character code, "alpha
    // news" would come after "Zeta Weekly", since capitals sort before small letters.
    return {makeSender(u"zeta@x.com"_s, u"Zeta Weekly"_s, 5, 1), makeSender(u"mid@x.com"_s, u""_s, 5, 2),
            makeSender(u"alpha@x.com"_s, u"alpha news"_s, 2, 3), makeSender(u"beta@x.com"_s, u"Beta"_s, 1, 4)};
}

// The Manage mode over the program's graph on fakes: a real store file, the
// real scan and link search against the fake model server, links handed to
// a recording opener.
struct Manage
{
    // The opener lambda keeps this, so a Manage has to stay where it was built and must not be
    // moved while its model lives.
    Manage()
    {
        model = std::make_unique<NewsletterManagementModel>(NewsletterManagementModel::Dependencies{
            context().newsletterSenderScan(), context().unsubscribeLinkSearch(), *state().mail(),
            *state().preferences(), context().senderLists(), rig.clock.clock(),
            [this](const QUrl& url) { opened.append(url); }});
        // Attached before any sender is loaded, so the tester also watches the first fill. It
        // fails the running test when the model's signals and its rows disagree.
        tester = std::make_unique<QAbstractItemModelTester>(model.get());
    }

    [[nodiscard]] AppContext& context() { return rig.context(); }
    [[nodiscard]] AppState& state() { return context().appState(); }
    [[nodiscard]] NewsletterSenderDatabaseService& store() { return context().newsletterSenderDatabaseService(); }

    // Saving comes first, because the load that follows reads the senders back from the store. An
    // empty list is allowed: nothing is saved, but the load still runs, and the information line
    // test relies on that.
    void storeSenders(const QList<NewsletterSender>& senders)
    {
        for (const NewsletterSender& s : senders)
            store().saveSender(s);
        context().newsletterSenderScan().loadNewsletterSenders();
    }
    void loadMail(const QList<Email>& emails) { state().mail()->setEmails(emails); }

    // Goes through index() and data() like a view, so the result reflects both the current sort
    // order and the search filter.
    [[nodiscard]] QStringList shownAddresses() const
    {
        QStringList addresses;
        for (int row = 0; row < model->rowCount(); ++row)
            addresses.append(model->index(row).data(Role::SenderAddressRole).toString());
        return addresses;
    }
    // Looks the row up by address at each call, so a test keeps reading the right sender after a
    // re-sort. The address must match in letter case. A sender not shown gives an invalid
    // QVariant, whose text is empty, so a comparison with a real value fails and no other row is
    // read by mistake.
    [[nodiscard]] QVariant role(const QString& address, int role) const
    {
        const int row = static_cast<int>(shownAddresses().indexOf(address));
        return row < 0 ? QVariant() : model->index(row).data(role);
    }
    [[nodiscard]] QString resultState(const QString& address) const
    {
        return role(address, Role::ResultStateRole).toString();
    }

    // Declared first so that it is destroyed last: the model and its tester work on objects the
    // rig owns and have to go before them.
    TestAppContext rig;
    // Links the model asked to open, in order of the calls. An empty list means that the opener
    // was not called.
    QList<QUrl> opened;
    std::unique_ptr<NewsletterManagementModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// Qt Test runs a _data slot first and then the slot of the same name once for each of its rows.
// Each test slot builds its own Manage, so stores and models are not shared between rows, but the
// clipboard and MinuteTick::shared() belong to the whole process and carry over.
class TestNewsletterManagement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortOrders_data();
    void sortOrders();
    void search_data();
    void search();
    void informationLine_data();
    void informationLine();
    void rowsShowTheSendersState();
    void preferredSendersLeaveTheList();
    void scansOnShowingOnlyWhenNoSenderIsKnown();
    void linkSearchShowsSearchingThenUnsubscribe();
    void onlyWebLinksOpen_data();
    void onlyWebLinksOpen();
    void markAndKeepSenders();
};

void TestNewsletterManagement::sortOrders_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("expected");
    // Ties keep the state's order (the newer first); the sender without a
    // name sorts by its address; names ignore letter case.
    QTest::addRow("Most Emails") << u"Most Emails"_s
                                 << QStringList{u"zeta@x.com"_s, u"mid@x.com"_s, u"alpha@x.com"_s, u"beta@x.com"_s};
    // Not the plain reverse of Most Emails: the counts run 1, 2, 5, 5, and the two fives stay
    // newest first, so zeta (one day old) still precedes mid (two days old).
    QTest::addRow("Fewest Emails") << u"Fewest Emails"_s
                                   << QStringList{u"beta@x.com"_s, u"alpha@x.com"_s, u"zeta@x.com"_s, u"mid@x.com"_s};
    // The same list as for Most Emails, because in this data the counts never rise with age. The
    // check on sortOrder() is what tells the two rows apart.
    QTest::addRow("Most Recent") << u"Most Recent"_s
                                 << QStringList{u"zeta@x.com"_s, u"mid@x.com"_s, u"alpha@x.com"_s, u"beta@x.com"_s};
    QTest::addRow("Oldest") << u"Oldest"_s
                            << QStringList{u"beta@x.com"_s, u"alpha@x.com"_s, u"mid@x.com"_s, u"zeta@x.com"_s};
    QTest::addRow("Name A-Z") << u"Name A-Z"_s
                              << QStringList{u"alpha@x.com"_s, u"beta@x.com"_s, u"mid@x.com"_s, u"zeta@x.com"_s};
    // An exact reverse of Name A-Z, as no two senders share a sort key.
    QTest::addRow("Name Z-A") << u"Name Z-A"_s
                              << QStringList{u"zeta@x.com"_s, u"mid@x.com"_s, u"beta@x.com"_s, u"alpha@x.com"_s};
}

void TestNewsletterManagement::sortOrders()
{
    QFETCH(QString, label);
    QFETCH(QStringList, expected);
    Manage manage;
    manage.storeSenders(fourSenders());
    QCOMPARE(manage.model->sortOrderIndex(), 0);

    // QVERIFY leaves the test when the label is unknown, so the dereference of order further down
    // is reached only with a value.
    const auto order = NewsletterSenderSortOrder::fromLabel(label);
    QVERIFY(order);
    // The index is looked up from the label, so this step does not depend on where the label
    // stands in the list.
    manage.model->setSortOrderIndex(int(NewsletterManagementModel::sortOrderLabels().indexOf(label)));

    QCOMPARE(manage.model->sortOrder(), *order);
    QCOMPARE(manage.shownAddresses(), expected);
    // Labels have to match exactly: "most emails" is not accepted for "Most Emails".
    QVERIFY(!NewsletterSenderSortOrder::fromLabel(label.toLower()));
}

void TestNewsletterManagement::search_data()
{
    QTest::addColumn<QString>("searchText");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::addRow("empty keeps all") << u""_s << u"Most Emails"_s
                                     << QStringList{u"zeta@x.com"_s, u"mid@x.com"_s, u"alpha@x.com"_s, u"beta@x.com"_s};
    QTest::addRow("capitals find a lower-case name")
        << u"ALPHA N"_s << u"Most Emails"_s << QStringList{u"alpha@x.com"_s};
    QTest::addRow("address") << u"BETA@"_s << u"Most Emails"_s << QStringList{u"beta@x.com"_s};
    QTest::addRow("no name: its address") << u"mid"_s << u"Most Emails"_s << QStringList{u"mid@x.com"_s};
    QTest::addRow("a leading blank only inside names")
        << u" news"_s << u"Most Emails"_s << QStringList{u"alpha@x.com"_s};
    QTest::addRow("matches re-sorted") << u"a"_s << u"Fewest Emails"_s
                                       << QStringList{u"beta@x.com"_s, u"alpha@x.com"_s, u"zeta@x.com"_s};
    QTest::addRow("nothing") << u"nowhere"_s << u"Most Emails"_s << QStringList{};
}

void TestNewsletterManagement::search()
{
    QFETCH(QString, searchText);
    QFETCH(QString, order);
    QFETCH(QStringList, expected);
    Manage manage;
    // One loaded message gives "across 1 email" below. That number counts the loaded mail, not the
    // senders' stored counts, which add up to 5 + 5 + 2 + 1 = 13.
    manage.loadMail({message(u"m1"_s, u"zeta@x.com"_s, u"Hi"_s, 5)});
    manage.storeSenders(fourSenders());

    // The text is set before the order, so in the Fewest Emails row the sorting has to work on a
    // list that is already filtered.
    manage.model->setSearchText(searchText);
    manage.model->setSortOrderIndex(int(NewsletterManagementModel::sortOrderLabels().indexOf(order)));

    QCOMPARE(manage.shownAddresses(), expected);
    QCOMPARE(manage.model->searchText(), searchText);
    // A search that matches nothing leaves the list, not the empty state,
    // and the counts are the whole list's.
    QVERIFY(manage.model->hasSenders());
    QCOMPARE(manage.model->infoText(), u"Found 4 newsletter senders across 1 email"_s);
}

// The counts 0, 1 and more cover the empty line and both word forms, "sender" and "senders",
// "email" and "emails". The empty title depends on the mail alone, so the rows with senders expect
// one as well.
void TestNewsletterManagement::informationLine_data()
{
    QTest::addColumn<int>("senders");
    QTest::addColumn<int>("emails");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("emptyTitle");
    QTest::addRow("no senders, no mail") << 0 << 0 << u""_s << u"No Emails to Scan"_s;
    QTest::addRow("no senders") << 0 << 3 << u""_s << u"No Newsletters Found"_s;
    QTest::addRow("one sender") << 1 << 3 << u"Found 1 newsletter sender across 3 emails"_s
                                << u"No Newsletters Found"_s;
    QTest::addRow("two senders, one email")
        << 2 << 1 << u"Found 2 newsletter senders across 1 email"_s << u"No Newsletters Found"_s;
}

void TestNewsletterManagement::informationLine()
{
    QFETCH(int, senders);
    QFETCH(int, emails);
    QFETCH(QString, info);
    QFETCH(QString, emptyTitle);
    Manage manage;
    QList<Email> mail;
    for (int i = 0; i < emails; ++i)
        mail.append(message(u"m%1"_s.arg(i), u"someone@x.com"_s, u"Hi"_s, i));
    manage.loadMail(mail);
    // Created after the mail is loaded, so the signals it counts come from loading the senders.
    // The rows without senders expect one too: a load that finds nothing still has to announce
    // that it is done.
    QSignalSpy changes(manage.model.get(), &NewsletterManagementModel::stateChanged);
    manage.storeSenders(fourSenders().mid(0, senders));

    QCOMPARE(manage.model->infoText(), info);
    QCOMPARE(manage.model->hasSenders(), senders > 0);
    QCOMPARE(manage.model->hasEmails(), emails > 0);
    QCOMPARE(manage.model->emptyTitle(), emptyTitle);
    QCOMPARE(manage.model->emptyMessage(),
             emails > 0 ? u"Click 'Scan for Newsletters' to identify newsletter senders in your inbox."_s
                        : u"Process some emails first, then come back here to manage newsletter subscriptions."_s);
    QCOMPARE(manage.model->emptySymbol(), emails > 0 ? u"newspaper"_s : u"envelope.open"_s);
    QVERIFY(!changes.isEmpty());
}

void TestNewsletterManagement::rowsShowTheSendersState()
{
    Manage manage;
    // One sender for each kind of result: none at all, a failed search and a search that found
    // nothing. The second one's name differs from its address only in letter case and has to be
    // shown as written; its count of 0 takes the plural.
    QList<NewsletterSender> senders{
        makeSender(u"one@x.com"_s, u"one@x.com"_s, 1, 0, std::nullopt),
        makeSender(u"two@x.com"_s, u"TWO@x.com"_s, 0, 1, UnsubscribeLinkResult::error(u"boom"_s)),
        makeSender(u"three@x.com"_s, u"Three"_s, 2, 2, UnsubscribeLinkResult::notFound(u"none"_s)),
    };
    // makeSender counts in whole days; the age text tested below needs minutes.
    senders[0].lastEmailDate = now.addSecs(-5 * 60);
    manage.storeSenders(senders);

    QCOMPARE(manage.role(u"one@x.com"_s, Role::DisplayNameRole).toString(), u"one@x.com"_s);
    QCOMPARE(manage.role(u"two@x.com"_s, Role::DisplayNameRole).toString(), u"TWO@x.com"_s);
    QCOMPARE(manage.role(u"one@x.com"_s, Role::EmailCountTextRole).toString(), u"1 email"_s);
    QCOMPARE(manage.role(u"two@x.com"_s, Role::EmailCountTextRole).toString(), u"0 emails"_s);
    QCOMPARE(manage.role(u"three@x.com"_s, Role::EmailCountTextRole).toString(), u"2 emails"_s);
    QCOMPARE(manage.resultState(u"one@x.com"_s), u"notSearched"_s);
    QCOMPARE(manage.role(u"one@x.com"_s, Role::StatusSymbolRole).toString(), u"envelope"_s);
    QCOMPARE(manage.resultState(u"two@x.com"_s), u"error"_s);
    QCOMPARE(manage.role(u"two@x.com"_s, Role::StatusToneRole).toString(), u"red"_s);
    QCOMPARE(manage.resultState(u"three@x.com"_s), u"notFound"_s);

    // "Last: … ago" moves on with the minute tick, without a reset.
    QCOMPARE(manage.role(u"one@x.com"_s, Role::LastEmailTextRole).toString(), u"Last: 5 min ago"_s);
    QSignalSpy resets(manage.model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(manage.model.get(), &QAbstractItemModel::dataChanged);
    // The clock has to move before the tick, because the tick carries no time and the model reads
    // the clock when it answers. Five minutes plus 60 seconds gives "6 min ago", with no real
    // waiting.
    manage.rig.clock.advance(60);
    MinuteTick::shared().tick();
    QCOMPARE(manage.role(u"one@x.com"_s, Role::LastEmailTextRole).toString(), u"Last: 6 min ago"_s);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(resets.size(), 0);
}

// Merges never delete rows, so a sender made preferred elsewhere keeps its
// stored row; the list and its counts leave it out in any letter case.
void TestNewsletterManagement::preferredSendersLeaveTheList()
{
    Manage manage;
    manage.loadMail({message(u"m1"_s, u"zeta@x.com"_s, u"Hi"_s, 5)});
    manage.storeSenders(fourSenders().mid(0, 2));
    QCOMPARE(manage.model->infoText(), u"Found 2 newsletter senders across 1 email"_s);

    manage.context().senderLists().addPreferredSender(
        PreferredSender{QUuid::createUuid(), u"Zeta@X.com"_s, u"Zeta"_s, std::nullopt, now});

    QCOMPARE(manage.shownAddresses(), QStringList{u"mid@x.com"_s});
    QCOMPARE(manage.model->infoText(), u"Found 1 newsletter sender across 1 email"_s);
    QCOMPARE(manage.store().fetchAllSenders().size(), 2);
    // A rescan would find the same: nothing of the preferred sender comes back.
    manage.context().newsletterSenderScan().loadNewsletterSenders();
    QCOMPARE(manage.shownAddresses(), QStringList{u"mid@x.com"_s});

    // With only preferred senders left, the mode is empty and scans on showing.
    manage.context().senderLists().addPreferredSender(
        PreferredSender{QUuid::createUuid(), u"MID@x.com"_s, u""_s, std::nullopt, now});
    // Both stored rows are now filtered out, so hasSenders() answers for the visible senders and
    // not for the store. The line becomes empty instead of reading "Found 0".
    QVERIFY(!manage.model->hasSenders());
    QCOMPARE(manage.model->infoText(), QString());
}

// Calls shown() in three situations: without mail, with mail but no known sender, and with a known
// sender. Only the second may start a scan.
void TestNewsletterManagement::scansOnShowingOnlyWhenNoSenderIsKnown()
{
    Manage manage;
    NewsletterSenderScan& scan = manage.context().newsletterSenderScan();
    // Without mail, nothing to scan.
    manage.model->shown();
    QVERIFY(!scan.isScanningSenders());

    const QString body = u"<a href='https://news.example.com/unsubscribe'>Unsubscribe</a>"_s;
    // Two messages from one address have to end up as a single row.
    manage.loadMail(
        {message(u"n1"_s, u"news@example.com"_s, body, 1), message(u"n2"_s, u"news@example.com"_s, body, 2)});
    QSignalSpy scanning(&scan, &NewsletterSenderScan::isScanningSendersChanged);
    manage.model->shown();
    // The scan is already marked as running when shown() returns and finishes later, so the next
    // line waits while events are processed.
    QVERIFY(manage.model->isScanning());
    QTRY_VERIFY(!manage.model->isScanning());
    QCOMPARE(manage.shownAddresses(), QStringList{u"news@example.com"_s});
    // Two changes make one scan: on and off. The count must still be 2 after the last shown(),
    // which would also expose a scan too short for isScanning() to catch.
    QCOMPARE(scanning.size(), 2);

    // Known senders: showing the mode again starts none.
    manage.model->shown();
    QVERIFY(!manage.model->isScanning());
    QCOMPARE(scanning.size(), 2);
}

void TestNewsletterManagement::linkSearchShowsSearchingThenUnsubscribe()
{
    Manage manage;
    const QString link = u"https://news.example.com/remove/3"_s;
    manage.loadMail({message(u"n1"_s, u"news@example.com"_s, u"Stop these: "_s + link, 1),
                     message(u"d1"_s, u"digest@example.com"_s, u"Digest"_s, 2)});
    manage.storeSenders(
        {makeSender(u"news@example.com"_s, u"News"_s, 2, 0), makeSender(u"digest@example.com"_s, u"Digest"_s, 2, 1)});
    // The reply is queued before the search starts and held back for 300 milliseconds, so the
    // searching state and the second request can be checked while the first is still running.
    manage.rig.ollama.enqueueGenerate(link, std::chrono::milliseconds(300));
    // Created after the senders are loaded, so it covers the search alone: a change of result has
    // to update its row without resetting the list.
    QSignalSpy resets(manage.model.get(), &QAbstractItemModel::modelReset);

    manage.model->findUnsubscribeLink(u"news@example.com"_s);
    QCOMPARE(manage.resultState(u"news@example.com"_s), u"searching"_s);
    QCOMPARE(manage.role(u"news@example.com"_s, Role::StatusSymbolRole).toString(), u"arrow.triangle.2.circlepath"_s);
    // A second request while one runs is dropped.
    manage.model->findUnsubscribeLink(u"digest@example.com"_s);
    QCOMPARE(manage.resultState(u"digest@example.com"_s), u"notSearched"_s);

    QTRY_COMPARE(manage.resultState(u"news@example.com"_s), u"found"_s);
    QCOMPARE(manage.resultState(u"digest@example.com"_s), u"notSearched"_s);
    // A single request to the model server, even after the first search has ended, shows that the
    // second one was dropped and not put in a queue.
    QCOMPARE(manage.rig.ollama.generateRequests().size(), 1);
    QCOMPARE(resets.size(), 0);

    manage.model->openUnsubscribeLink(u"news@example.com"_s);
    QCOMPARE(manage.opened, QList<QUrl>{QUrl(link)});
    manage.model->copyUnsubscribeLink(u"news@example.com"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
    // Opening leaves the result as it was.
    QCOMPARE(manage.resultState(u"news@example.com"_s), u"found"_s);
}

// A link opens only if its scheme is http or https, it names a host and it is well formed. The
// refused rows each miss one of these or more.
void TestNewsletterManagement::onlyWebLinksOpen_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    // The "&amp;" is expected to reach the opener unchanged, since the test builds the expected
    // URL from the same text.
    QTest::addRow("https") << u"https://news.example.com/unsubscribe?id=1&amp;t=2"_s << true;
    QTest::addRow("http") << u"http://news.example.com/u"_s << true;
    QTest::addRow("file") << u"file:///home/user/.bashrc"_s << false;
    // Has a host, so it is the scheme that has to rule it out.
    QTest::addRow("file with a host") << u"file://server/share/x"_s << false;
    QTest::addRow("script") << u"javascript:alert(1)"_s << false;
    QTest::addRow("no host") << u"https:///unsubscribe"_s << false;
    // A tolerant URL parser would turn the blank into %20 and accept the link; here it has to be
    // refused.
    QTest::addRow("a blank inside") << u"https://news.example.com/un subscribe"_s << false;
    QTest::addRow("another scheme") << u"smb://news.example.com/x"_s << false;
    QTest::addRow("not a URL") << u"unsubscribe here"_s << false;
}

void TestNewsletterManagement::onlyWebLinksOpen()
{
    QFETCH(QString, link);
    QFETCH(bool, opens);
    Manage manage;
    // The found link goes straight into the store, so it reaches the model through the load and no
    // search has to run.
    manage.storeSenders(
        {makeSender(u"news@example.com"_s, u"News"_s, 2, 0, UnsubscribeLinkResult::found(link, 1.0, u"n1"_s))});

    manage.model->openUnsubscribeLink(u"news@example.com"_s);

    QCOMPARE(manage.opened, opens ? QList<QUrl>{QUrl::fromEncoded(link.toUtf8())} : QList<QUrl>{});
    // Copying still hands over the text as stored.
    manage.model->copyUnsubscribeLink(u"news@example.com"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), link);
}

void TestNewsletterManagement::markAndKeepSenders()
{
    Manage manage;
    manage.storeSenders({makeSender(u"news@example.com"_s, u"News"_s, 2, 0,
                                    UnsubscribeLinkResult::found(u"https://news.example.com/u"_s, 1.0, u"n1"_s)),
                         makeSender(u"digest@example.com"_s, u""_s, 2, 1)});

    // Marking replaces the found result, and the link goes with it. That is why the open request
    // that follows has nothing to hand over.
    manage.model->markUnsubscribed(u"news@example.com"_s);
    QCOMPARE(manage.resultState(u"news@example.com"_s), u"unsubscribed"_s);
    // Nothing left to open.
    manage.model->openUnsubscribeLink(u"news@example.com"_s);
    QVERIFY(manage.opened.isEmpty());

    // Moves the clock off its start, so the date check below proves that dateAdded is taken at the
    // moment of the call.
    manage.rig.clock.advance(30);
    // Keeping a sender from this list also removes its stored row. Adding one through the sender
    // lists does not, as preferredSendersLeaveTheList shows.
    manage.model->addToPreferred(u"digest@example.com"_s);
    QCOMPARE(manage.shownAddresses(), QStringList{u"news@example.com"_s});
    const QList<PreferredSender>& preferred = manage.state().preferences()->preferredSenders();
    QCOMPARE(preferred.size(), 1);
    QCOMPARE(preferred.constFirst().senderAddress, u"digest@example.com"_s);
    // A sender without a name is kept with an empty one; its address is not copied in as a name.
    QCOMPARE(preferred.constFirst().senderName, QString());
    QVERIFY(!preferred.constFirst().note);
    QCOMPARE(preferred.constFirst().dateAdded, now.addSecs(30));
    QTRY_COMPARE(manage.store().fetchAllSenders().size(), 1);
    QTRY_COMPARE(manage.store().fetchAllSenders().constFirst().unsubscribeResult,
                 UnsubscribeLinkResult::unsubscribed());
}

// The GUI variant is needed because the tests read QGuiApplication::clipboard().
QM_TEST_GUI_MAIN(TestNewsletterManagement)

} // namespace tst_newslettermanagement

#include "tst_newslettermanagement.moc"
