/*
 * Checks the search for an unsubscribe link in the mail of one newsletter sender, run in the
 * program's own graph against a fake Ollama server. The search marks the sender as searching, asks
 * the configured model about its newest messages and hands the result to NewsletterSenderScan,
 * which shows and stores it. Other changes can arrive while the model is still answering, so two
 * tests delay its reply and act in between. Marks made by the user must win over the search, and a
 * scan must not lose it.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "store/StoreFixture.h"

#include "models/NewsletterSender.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/settings/Preferences.h"
#include "state/newsletters/UnsubscribeLinkSearch.h"

namespace tst_unsubscribelinksearch {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString news = u"news@example.com"_s;
const QString digest = u"digest@example.com"_s;

// The minutes decide the age: a higher number makes a newer message.
Email message(const QString& id, const QString& from, const QString& body, int minutes)
{
    Email email = StoreFixture::email(id, QUuid::createUuid(), StoreFixture::start.addSecs(minutes * 60));
    email.from.address = from;
    email.body = body;
    return email;
}

// The program's graph with two stored newsletter senders, the mail of the
// first loaded, and the model settings pointing at a server of their own.
struct Rig
{
    Rig()
    {
        Preferences& preferences = *app.context().appState().preferences();
        // The address differs from that of app.ollama, so that a request sent to the wrong server
        // can be told apart.
        preferences.setOllamaBaseURL(configured.baseURL());
        preferences.setOllamaModel(u"tiny:1b"_s);
        for (const QString& address : {news, digest})
            store().saveSender({QUuid::createUuid(),
                                address,
                                address,
                                2,
                                StoreFixture::start,
                                {},
                                UnsubscribeLinkResult::notSearched()});
        // The list is read from the store, so the two rows must be saved before this call.
        senders().loadNewsletterSenders();
    }

    NewsletterSenderDatabaseService& store() { return app.context().newsletterSenderDatabaseService(); }
    NewsletterSenderScan& senders() { return app.context().newsletterSenderScan(); }
    UnsubscribeLinkSearch& search() { return app.context().unsubscribeLinkSearch(); }
    void loadMail(const QList<Email>& emails) { app.context().appState().mail()->setEmails(emails); }

    // Gives nullopt both for an unlisted sender and for one without a result; the tests use it
    // with the two senders saved above.
    std::optional<UnsubscribeLinkResult> shown(const QString& address)
    {
        for (const NewsletterSender& sender : senders().newsletterSenders()) {
            if (sender.senderAddress == address)
                return sender.unsubscribeResult;
        }
        return std::nullopt;
    }

    // Reads the rows afresh on each call, which lets QTRY_COMPARE wait for a write made later.
    std::optional<UnsubscribeLinkResult> stored(const QString& address)
    {
        for (const NewsletterSender& sender : store().fetchAllSenders()) {
            if (sender.senderAddress == address)
                return sender.unsubscribeResult;
        }
        return std::nullopt;
    }

    // Declared before the app and so destroyed after it: the server outlives whatever may still
    // talk to it.
    FakeOllamaServer configured;
    TestAppContext app;
};

} // namespace

class TestUnsubscribeLinkSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchesTheNewestFiveWithTheConfiguredModel();
    void markMadeDuringTheSearchSurvives();
    void aScanDuringTheSearchKeepsItsResult();
};

void TestUnsubscribeLinkSearch::searchesTheNewestFiveWithTheConfiguredModel()
{
    Rig rig;
    // Eight messages, newest first by minute; the fifth newest holds the
    // link the model names, without any word the patterns look for.
    QList<Email> emails;
    // The number doubles as the minute, so m7 is the newest and the five newest run from m7 down
    // to m3.
    for (int i = 0; i < 8; ++i) {
        const QString body = i == 3 ? u"Stop these: https://news.example.com/remove/3"_s : u"Issue %1"_s.arg(i);
        emails.append(message(u"m%1"_s.arg(i), news, body, i));
    }
    rig.loadMail(emails);
    rig.configured.setGenerateReply(u"https://news.example.com/remove/3"_s);

    waitForTask(rig.search().findUnsubscribeLink(news));

    // The server gives the same reply for every message, but only m3 contains that link. The
    // replies for m7 to m4 are thus not accepted, and the result names m3.
    const auto found = UnsubscribeLinkResult::found(u"https://news.example.com/remove/3"_s, 0.9, u"m3"_s);
    QCOMPARE(rig.shown(news), found);
    QVERIFY(rig.search().searchingLinkFor().isEmpty());
    QTRY_COMPARE(rig.stored(news), found);
    const QList<QJsonObject> requests = rig.configured.generateRequests();
    // One request for each message from m7 to m3; m2 to m0 are not asked about.
    QCOMPARE(requests.size(), 5);
    for (const QJsonObject& request : requests)
        QCOMPARE(request.value(u"model"_s).toString(), u"tiny:1b"_s);
    QVERIFY(rig.app.ollama.generateRequests().isEmpty());
}

void TestUnsubscribeLinkSearch::markMadeDuringTheSearchSurvives()
{
    Rig rig;
    rig.loadMail({message(u"m1"_s, news, u"Issue 1"_s, 1), message(u"d1"_s, digest, u"Digest 1"_s, 2)});
    // The delay of 300 milliseconds keeps the search running while the lines below act.
    rig.configured.enqueueGenerate(u"NO_LINK_FOUND"_s, std::chrono::milliseconds(300));

    QCoro::Task<void> running = rig.search().findUnsubscribeLink(news);
    QCOMPARE(rig.shown(news), UnsubscribeLinkResult::searching());
    QCOMPARE(rig.search().searchingLinkFor(), news);

    // A second search is dropped while the first runs.
    waitForTask(rig.search().findUnsubscribeLink(digest));
    QCOMPARE(rig.shown(digest), UnsubscribeLinkResult::notSearched());

    // The user's mark arrives before the model's reply, which finds no link and must not replace
    // it.
    rig.senders().updateNewsletterSenderResult(news, UnsubscribeLinkResult::unsubscribed());
    waitForTask(std::move(running));

    QCOMPARE(rig.shown(news), UnsubscribeLinkResult::unsubscribed());
    QVERIFY(rig.search().searchingLinkFor().isEmpty());
    QTRY_COMPARE(rig.stored(news), UnsubscribeLinkResult::unsubscribed());
    // Only m1 was asked about: the dropped search for the other sender sent nothing.
    QCOMPARE(rig.configured.generateRequests().size(), 1);
}

// Background sync scans for senders after every pass with new mail; the
// scan's reload must neither hide the search under way nor drop its result.
void TestUnsubscribeLinkSearch::aScanDuringTheSearchKeepsItsResult()
{
    Rig rig;
    const QString link = u"https://news.example.com/remove/1"_s;
    rig.loadMail({message(u"m1"_s, news, u"Stop these: "_s + link, 1), message(u"m2"_s, news, u"Issue 2"_s, 2)});
    rig.configured.setGenerateReply(link);
    rig.configured.holdGenerate();

    QCoro::Task<void> running = rig.search().findUnsubscribeLink(news);
    // Waits until the request has reached the server, so that the scan really falls into the
    // running search.
    QTRY_VERIFY(!rig.configured.generateRequests().isEmpty());
    waitForTask(rig.senders().scanAndMergeNewsletterSenders());
    // The scan replaces the list from the store, yet the sender still shows as searching, and the
    // other keeps its own state.
    QCOMPARE(rig.shown(news), UnsubscribeLinkResult::searching());
    QCOMPARE(rig.shown(digest), UnsubscribeLinkResult::notSearched());
    rig.configured.releaseGenerate();
    waitForTask(std::move(running));

    const auto found = UnsubscribeLinkResult::found(link, 0.9, u"m1"_s);
    QCOMPARE(rig.shown(news), found);
    QTRY_COMPARE(rig.stored(news), found);
    QVERIFY(rig.search().searchingLinkFor().isEmpty());
}

QM_TEST_MAIN(TestUnsubscribeLinkSearch)

} // namespace tst_unsubscribelinksearch
#include "tst_unsubscribelinksearch.moc"
