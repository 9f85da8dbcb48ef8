/*
 * Drives the search window's view model against a fake Ollama and a fake Graph mailbox, and checks
 * what the window would show after hits, refinements, failures, clearing and recategorizing. A
 * test usually queues the model's answer first and then calls searchFor, which types, searches and
 * waits; afterwards it reads the hits, the texts and the prompts that the fake recorded. Answers
 * name messages by their position in the prompt, as in "EMAIL_3: 9", so what a number means
 * depends on whether the scope or the earlier hits were searched. Prompts are counted from 0 in
 * the order they were sent within one test.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/search/EmailSearchViewModel.h"
#include "ui/search/SearchResultListModel.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>

namespace tst_emailsearchviewmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Content = EmailSearchViewModel::Content;

// The program's graph on fakes with an Office 365 account (the fake Graph's
// "me") and a Gmail account, `count` messages "m0", "m1", ... of the Office
// 365 account, newest first, stored, in the fake mailbox and loaded, and the
// search window over them with a window service of its own.
struct Rig
{
    // Declared first because the view model below is built from its context. Members are destroyed
    // in reverse order, so it also outlives the view model and the tester.
    TestAppContext app;
    EmailAccount office;
    EmailAccount gmail;
    // Stands before the view model, which is given its address in the constructor, and so is
    // destroyed after it.
    EmailWindowService windows;
    EmailSearchViewModel search;
    // Turns a breach of the item model rules, such as rows that change without the matching
    // signals, into a test failure. It watches the model of `search` and therefore has to follow
    // it.
    QAbstractItemModelTester tester{search.results(), QAbstractItemModelTester::FailureReportingMode::QtTest};

    // The accounts come first because the messages take their account id from `office` and load()
    // uses both ids. With the default of 5 the messages are m0 to m4, received 0 to 4 minutes
    // before the start, so in a first search EMAIL_3 is m3.
    explicit Rig(int count = 5)
        : search({app.context().appState(), app.context().emailSearchService(), app.context().recategorisation()})
    {
        search.setWindowService(&windows);
        office = account(u"A"_s, EmailProvider::office365);
        gmail = account(u"B"_s, EmailProvider::gmail);
        state().accounts()->setAccounts({office, gmail});
        state().preferences()->setCategories(sampleCategories({u"Work"_s, u"Personal"_s, u"Other"_s}));
        QList<Email> emails;
        for (int i = 0; i < count; ++i)
            emails.append(message(u"m"_s + QString::number(i), office, i));
        load(emails);
    }

    // A signed-in account whose token runs out an hour (3600 seconds) after the start. The tokens
    // contain the letter, so those of the two accounts differ.
    static EmailAccount account(const QString& letter, EmailProvider provider)
    {
        EmailAccount account = sampleAccount(letter);
        account.provider = provider;
        account.isAuthenticated = true;
        account.accessToken = u"access-"_s + letter;
        account.refreshToken = u"refresh-"_s + letter;
        account.tokenExpiry = TestAppContext::start.addSecs(3600);
        return account;
    }
    // Received `minutes` minutes before the start, in "Other".
    static Email message(const QString& id, const EmailAccount& account, int minutes)
    {
        Email email;
        email.id = id;
        email.providerAccountId = account.id;
        email.subject = u"Subject "_s + id;
        email.from.address = u"sender@example.com"_s;
        email.body = u"Body of "_s + id;
        email.category = u"Other"_s;
        // A value of 4 gives a time four minutes before the start; -1, used for the twin further
        // down, gives one minute after it and so the newest message.
        email.receivedDate = TestAppContext::start.addSecs(-60 * minutes);
        return email;
    }
    // Stores the messages, puts those of the Office 365 account in its fake
    // mailbox, and loads them all.
    void load(const QList<Email>& emails)
    {
        DatabaseService& store = app.context().databaseService();
        store.setActiveAccountIds({office.id, gmail.id});
        for (const Email& email : emails) {
            store.saveEmail(email);
            // Gmail messages get no entry in the mailbox; they are in the store and in memory
            // alone.
            if (email.providerAccountId == office.id)
                app.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(email.id, u"2025-03-10T09:00:00Z"_s));
        }
        // Replaces the loaded list rather than adding to it, so a test that wants one message more
        // passes the earlier ones along.
        state().mail()->setEmails(emails);
    }

    AppState& state() { return app.context().appState(); }

    // Types `query`, searches, and waits for the search to end.
    void searchFor(const QString& query)
    {
        search.setSearchQuery(query);
        search.performSearch();
        // performSearch() has already switched to searching when it returns, as
        // returnDuringASearchChangesNothing checks, so this wait does not pass before the search
        // has begun.
        QTRY_VERIFY_WITH_TIMEOUT(!search.isSearching(), 10000);
    }
    // The ids in the order in which the view model holds the hits. The account is left out, so two
    // messages with the same id look alike here.
    [[nodiscard]] QStringList hitIds() const
    {
        QStringList ids;
        for (const SearchResult& result : search.searchResults())
            ids.append(result.email.id);
        return ids;
    }
    // The message blocks of the n-th prompt the model received.
    [[nodiscard]] QStringList promptedIndexes(qsizetype request)
    {
        // Captures the digits of a marker: "[EMAIL_12]" gives "12". It is static so that the
        // expression is compiled once.
        static const QRegularExpression block(uR"(\[EMAIL_(\d+)\])"_s);
        const QString prompt = app.ollama.generateRequests().at(request).value(u"prompt"_s).toString();
        QStringList indexes;
        for (const QRegularExpressionMatch& match : block.globalMatch(prompt))
            indexes.append(match.captured(1));
        return indexes;
    }
    // Requests count from 0, and at() needs one that has been made, so this is called after the
    // search it asks about.
    [[nodiscard]] QString prompt(qsizetype request)
    {
        return app.ollama.generateRequests().at(request).value(u"prompt"_s).toString();
    }
};

// The answer to queue when a search is to fail: status 404 with an error in the JSON body instead
// of a generated text.
FakeResponse modelFailure()
{
    return FakeResponse::json(R"({"error":"model 'llama3' not found"})", 404);
}

} // namespace

// Test functions with a `_data` partner run once per row. Each test builds its own Rig, so the
// counts of queries and requests start from 0 again in each run.
class TestEmailSearchViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hitsThenARefinementWithoutHits();
    void countsTakeTheirNoun_data();
    void countsTakeTheirNoun();
    void onlyRefinedHitsSayTheyAre();
    void plainTextHitsReadAsWritten();
    void failedSearchKeepsWhatWasThere_data();
    void failedSearchKeepsWhatWasThere();
    void clearEndsTheChain_data();
    void clearEndsTheChain();
    void emptyQueryDoesNothingButBlanksAreSearched();
    void returnDuringASearchChangesNothing();
    void allScopeKeepsItsCount();
    void aSearchCutToTheModelsContextSaysHowFarItWent();
    void openingAHitWalksTheHits();
    void recategorizeAllWritesEachLoadedHit();
};

void TestEmailSearchViewModel::hitsThenARefinementWithoutHits()
{
    Rig rig;
    QCOMPARE(rig.search.content(), Content::Empty);
    // Positions 3 and 1 of the five loaded messages: the hits are m3, then m1.
    rig.app.ollama.enqueueGenerate(u"EMAIL_3: 9\nEMAIL_1: 7.5"_s);
    rig.searchFor(u"invoices"_s);

    QCOMPARE(rig.hitIds(), (QStringList{u"m3"_s, u"m1"_s}));
    QCOMPARE(rig.promptedIndexes(0).size(), 5);
    QCOMPARE(rig.search.content(), Content::Results);
    // A search with hits empties the query field and makes the next query a refinement of those
    // hits.
    QVERIFY(rig.search.isFollowUp());
    QCOMPARE(rig.search.searchQuery(), QString());
    QCOMPARE(rig.search.queryCountText(), u"1 query"_s);
    QCOMPARE(rig.search.resultCountText(), u"2 results"_s);

    rig.app.ollama.enqueueGenerate(u"NO_MATCHES"_s);
    rig.searchFor(u"from last week"_s);

    // The refinement showed the model the two hits and the earlier query.
    QCOMPARE(rig.promptedIndexes(1), (QStringList{u"0"_s, u"1"_s}));
    // The hits are numbered anew from 0, so m3 is now EMAIL_0 and m1 is EMAIL_1.
    QVERIFY(rig.prompt(1).contains(u"Subject m3"_s));
    QVERIFY(rig.prompt(1).contains(u"invoices"_s));
    QVERIFY(rig.hitIds().isEmpty());
    // With no hits left there is nothing to refine, so the chain ends, yet both queries stay
    // counted.
    QVERIFY(!rig.search.isFollowUp());
    QCOMPARE(rig.search.content(), Content::NoResults);
    QCOMPARE(rig.search.queryCount(), 2);

    rig.app.ollama.enqueueGenerate(u"EMAIL_0: 6"_s);
    rig.searchFor(u"anything"_s);
    // All five messages are searched again, and the history starts over with this query.
    QCOMPARE(rig.promptedIndexes(2).size(), 5);
    QCOMPARE(rig.search.conversationHistory(), QStringList{u"anything"_s});
}

// The answers apply to the three hits of the first search, m1, m2 and m4, numbered 0 to 2;
// "EMAIL_2" therefore means m4. Zero takes the plural, and a single hit has an explanation of its
// own without a number.
void TestEmailSearchViewModel::countsTakeTheirNoun_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("explanation");
    QTest::addRow("0") << u"NO_MATCHES"_s << u"0 results"_s << u"Recategorize 0 Emails?"_s
                       << u"All 0 search results will be recategorized as:"_s;
    QTest::addRow("1") << u"EMAIL_2: 8"_s << u"1 result"_s << u"Recategorize 1 Email?"_s
                       << u"The search result will be recategorized as:"_s;
    QTest::addRow("2") << u"EMAIL_0: 8\nEMAIL_2: 7"_s << u"2 results"_s << u"Recategorize 2 Emails?"_s
                       << u"All 2 search results will be recategorized as:"_s;
}

void TestEmailSearchViewModel::countsTakeTheirNoun()
{
    QFETCH(QString, answer);
    QFETCH(QString, results);
    Rig rig;
    QCOMPARE(rig.search.queryCountText(), u"0 queries"_s);
    rig.app.ollama.enqueueGenerate(u"EMAIL_1: 9\nEMAIL_2: 8\nEMAIL_4: 7"_s);
    rig.searchFor(u"invoices"_s);
    QCOMPARE(rig.search.queryCountText(), u"1 query"_s);

    rig.app.ollama.enqueueGenerate(answer);
    rig.searchFor(u"this week"_s);
    QCOMPARE(rig.search.resultCountText(), results);
    QCOMPARE(rig.search.queryCountText(), u"2 queries"_s);
    // QTEST compares with the column of that name in the current row, so these two need no QFETCH.
    QTEST(rig.search.recategorizeTitle(), "title");
    QTEST(rig.search.recategorizeExplanation(), "explanation");
}

// The hits of a first search refine nothing; those of a follow-up query do,
// and say so until the chain starts afresh.
void TestEmailSearchViewModel::onlyRefinedHitsSayTheyAre()
{
    Rig rig;
    rig.app.ollama.enqueueGenerate(u"EMAIL_1: 9\nEMAIL_2: 8"_s);
    rig.searchFor(u"invoices"_s);
    QVERIFY(rig.search.isFollowUp());
    QVERIFY(!rig.search.resultsRefined());

    rig.app.ollama.enqueueGenerate(u"EMAIL_0: 9"_s);
    rig.searchFor(u"this week"_s);
    // EMAIL_0 is the first of the earlier hits, m1, and not the newest message, m0.
    QCOMPARE(rig.hitIds(), QStringList{u"m1"_s});
    QVERIFY(rig.search.resultsRefined());

    // "Refine" changes nothing on screen yet; a failed query leaves the hits.
    rig.search.refine();
    QVERIFY(rig.search.resultsRefined());
    rig.app.ollama.enqueueGenerate(modelFailure());
    rig.searchFor(u"from Ann"_s);
    QCOMPARE(rig.search.content(), Content::Error);
    QVERIFY(rig.search.resultsRefined());
    rig.search.clear();
    QVERIFY(!rig.search.resultsRefined());

    rig.app.ollama.enqueueGenerate(u"EMAIL_3: 9"_s);
    rig.searchFor(u"receipts"_s);
    // Hits of a new chain: they count as unrefined although other searches went before.
    QVERIFY(!rig.search.resultsRefined());
}

// A plain-text body is shown, and shown to the model, as written; only an
// HTML body is turned into text.
void TestEmailSearchViewModel::plainTextHitsReadAsWritten()
{
    // Starts without messages, so the two loaded below become EMAIL_0 and EMAIL_1.
    Rig rig(0);
    Email plain = Rig::message(u"plain"_s, rig.office, 0);
    plain.body = u"please review <b>not bold</b> &lt;ent&gt;"_s;
    plain.bodyFormat = BodyFormat::plain;
    Email html = Rig::message(u"html"_s, rig.office, 1);
    // Both bodies hold the same characters, so a difference between the previews comes from the
    // format.
    html.body = plain.body;
    html.bodyFormat = BodyFormat::html;
    rig.load({plain, html});

    rig.app.ollama.enqueueGenerate(u"EMAIL_0: 9\nEMAIL_1: 8"_s);
    rig.searchFor(u"reviews"_s);

    QCOMPARE(rig.hitIds(), (QStringList{u"plain"_s, u"html"_s}));
    const SearchResultListModel& rows = *rig.search.results();
    QCOMPARE(rows.data(rows.index(0), SearchResultListModel::PreviewRole).toString(),
             u"please review <b>not bold</b> &lt;ent&gt;"_s);
    QCOMPARE(rows.data(rows.index(1), SearchResultListModel::PreviewRole).toString(),
             u"please review not bold <ent>"_s);
    // The line break at the end of the expected text shows that the preview ends there. The model
    // gets the same text that the row shows.
    QVERIFY(rig.prompt(0).contains(u"Preview: please review <b>not bold</b> &lt;ent&gt;\n"_s));
    QVERIFY(rig.prompt(0).contains(u"Preview: please review not bold <ent>"_s));
}

void TestEmailSearchViewModel::failedSearchKeepsWhatWasThere_data()
{
    QTest::addColumn<bool>("refining");
    QTest::addRow("first search") << false;
    QTest::addRow("refinement") << true;
}

// A query is counted as soon as its search starts, as returnDuringASearchChangesNothing checks, so
// a failed one must be taken off the count again. Its text is in the field for another try, and
// the earlier hits and the chain stay as they were.
void TestEmailSearchViewModel::failedSearchKeepsWhatWasThere()
{
    QFETCH(bool, refining);
    Rig rig;
    if (refining) {
        rig.app.ollama.enqueueGenerate(u"EMAIL_3: 9\nEMAIL_1: 7"_s);
        rig.searchFor(u"invoices"_s);
    }
    const QStringList hitsBefore = rig.hitIds();
    const int queriesBefore = rig.search.queryCount();
    rig.app.ollama.enqueueGenerate(modelFailure());
    rig.searchFor(u"from Ann"_s);

    QCOMPARE(rig.search.content(), Content::Error);
    QVERIFY(!rig.search.errorMessage().isEmpty());
    QCOMPARE(rig.search.searchQuery(), u"from Ann"_s);
    QCOMPARE(rig.search.queryCount(), queriesBefore);
    QCOMPARE(rig.search.isFollowUp(), refining);
    QCOMPARE(rig.hitIds(), hitsBefore);

    rig.app.ollama.enqueueGenerate(u"EMAIL_0: 8"_s);
    // Called directly and not through searchFor, because the query has to come from the failed
    // search instead of being typed again.
    rig.search.tryAgain();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.search.isSearching(), 10000);
    // The same query again, over the same messages.
    const qsizetype last = rig.app.ollama.generateRequests().size() - 1;
    QVERIFY(rig.prompt(last).contains(u"from Ann"_s));
    // A retried refinement sends the two hits, so EMAIL_0 is m3; a retried first search sends all
    // five messages, so EMAIL_0 is m0.
    QCOMPARE(rig.promptedIndexes(last).size(), refining ? 2 : 5);
    QCOMPARE(rig.hitIds(), QStringList{refining ? u"m3"_s : u"m0"_s});
    QCOMPARE(rig.search.queryCount(), queriesBefore + 1);
}

void TestEmailSearchViewModel::clearEndsTheChain_data()
{
    // Both ways empty the window. They differ in the query count, which clear() keeps and
    // resetSearch() sets to 0.
    QTest::addColumn<bool>("reset");
    QTest::addRow("clear") << false;
    QTest::addRow("reset") << true;
}

void TestEmailSearchViewModel::clearEndsTheChain()
{
    QFETCH(bool, reset);
    Rig rig;
    rig.app.ollama.enqueueGenerate(u"EMAIL_3: 9"_s);
    rig.searchFor(u"invoices"_s);
    // Text typed but not yet searched, to see that it goes as well.
    rig.search.setSearchQuery(u"and more"_s);

    if (reset)
        rig.search.resetSearch();
    else
        rig.search.clear();

    QCOMPARE(rig.search.searchQuery(), QString());
    QVERIFY(rig.hitIds().isEmpty());
    QVERIFY(!rig.search.isFollowUp());
    QCOMPARE(rig.search.content(), Content::Empty);
    QCOMPARE(rig.search.queryCount(), reset ? 0 : 1);

    // The next query is a fresh search of the scope, not a refinement of nothing.
    rig.app.ollama.enqueueGenerate(u"EMAIL_2: 9"_s);
    rig.searchFor(u"receipts"_s);
    // One hit had been found before, so a refinement would have sent one message, not five.
    QCOMPARE(rig.promptedIndexes(1).size(), 5);
    QCOMPARE(rig.hitIds(), QStringList{u"m2"_s});
    QCOMPARE(rig.search.conversationHistory(), QStringList{u"receipts"_s});
}

void TestEmailSearchViewModel::emptyQueryDoesNothingButBlanksAreSearched()
{
    Rig rig;
    rig.search.performSearch();
    QVERIFY(!rig.search.isSearching());
    QCOMPARE(rig.search.queryCount(), 0);

    rig.app.ollama.enqueueGenerate(u"NO_MATCHES"_s);
    rig.searchFor(u"   "_s);
    // One request in all, so the empty query sent none. The three spaces enter the history
    // untrimmed.
    QCOMPARE(rig.app.ollama.generateRequests().size(), 1);
    QCOMPARE(rig.search.conversationHistory(), QStringList{u"   "_s});
    QCOMPARE(rig.search.content(), Content::NoResults);
}

void TestEmailSearchViewModel::returnDuringASearchChangesNothing()
{
    Rig rig;
    // Holds back the model's answer, so that the search stays under way until releaseGenerate().
    rig.app.ollama.holdGenerate();
    rig.app.ollama.setGenerateReply(u"EMAIL_4: 9"_s);
    rig.search.setSearchQuery(u"invoices"_s);
    rig.search.performSearch();
    QCOMPARE(rig.search.content(), Content::Searching);
    QCOMPARE(rig.search.queryCount(), 1);
    // The request may arrive after performSearch() has returned. Waiting for it puts the second
    // attempt in the middle of the first search.
    QTRY_COMPARE(rig.app.ollama.generateRequests().size(), 1);

    rig.search.setSearchQuery(u"typed meanwhile"_s);
    rig.search.performSearch();
    QCOMPARE(rig.search.queryCount(), 1);

    rig.app.ollama.releaseGenerate();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.search.isSearching(), 10000);
    QCOMPARE(rig.app.ollama.generateRequests().size(), 1);
    QCOMPARE(rig.hitIds(), QStringList{u"m4"_s});
    // The end of the search empties the field, even of text typed in the meantime.
    QCOMPARE(rig.search.searchQuery(), QString());
}

// 500 messages with long bodies do not all fit the model's context: the
// window names how many were searched, with hits or without; a search that
// fits names nothing.
void TestEmailSearchViewModel::aSearchCutToTheModelsContextSaysHowFarItWent()
{
    Rig rig(0);
    QList<Email> emails;
    for (int i = 0; i < 500; ++i) {
        Email email = Rig::message(u"m"_s + QString::number(i), rig.office, i);
        // The sentence has 63 characters with its trailing space, so a body has 315.
        email.body = u"The quarterly figures and the notes from the planning meeting. "_s.repeated(5);
        emails.append(email);
    }
    // Sets the loaded list directly, without store or mailbox; the search works on the loaded
    // messages.
    rig.state().mail()->setEmails(emails);
    rig.search.setScopeIndex(2);
    QCOMPARE(rig.search.searchScope(), 500);

    rig.app.ollama.enqueueGenerate(u"EMAIL_0: 9"_s);
    rig.searchFor(u"planning"_s);
    const qsizetype searched = rig.promptedIndexes(0).size();
    // How many messages fit is not fixed here: the prompt itself gives the number, which must lie
    // between 0 and 500, both excluded.
    QVERIFY(searched > 0 && searched < 500);
    QCOMPARE(rig.search.content(), Content::Results);
    QCOMPARE(rig.search.coverageText(), u"Searched %1 of 500 emails"_s.arg(searched));

    // Without the reset the next query would refine the single hit instead of searching the scope.
    // The chosen scope of 500 outlasts it, as the later text shows.
    rig.search.resetSearch();
    QCOMPARE(rig.search.coverageText(), QString());
    rig.app.ollama.enqueueGenerate(u"NO_MATCHES"_s);
    rig.searchFor(u"receipts"_s);
    QCOMPARE(rig.search.content(), Content::NoResults);
    // "planning" and "receipts" both have eight letters and leave the messages the same room, so
    // the count of the first search is expected again.
    QCOMPARE(rig.search.coverageText(), u"Searched %1 of 500 emails"_s.arg(searched));

    rig.search.setScopeIndex(0);
    rig.app.ollama.enqueueGenerate(u"NO_MATCHES"_s);
    rig.searchFor(u"receipts"_s);
    // The search before found nothing and left no chain, so this one takes the new scope of 100,
    // all of which fits.
    QCOMPARE(rig.promptedIndexes(2).size(), 100);
    QCOMPARE(rig.search.coverageText(), QString());
}

void TestEmailSearchViewModel::allScopeKeepsItsCount()
{
    Rig rig(0);
    QList<Email> emails;
    for (int i = 0; i < 730; ++i)
        emails.append(Rig::message(u"m"_s + QString::number(i), rig.office, i));
    // Neither another account's hidden message nor one of no listed account counts.
    Email hidden = Rig::message(u"hidden"_s, rig.gmail, 1);
    Email orphan = Rig::message(u"orphan"_s, rig.office, 1);
    orphan.providerAccountId = QUuid::createUuid();
    emails << hidden << orphan;
    rig.state().mail()->setEmails(emails);
    // Of the 732 loaded messages, the excluded one and the orphan drop out, which leaves 730.
    rig.state().mail()->setTemporarilyExcludedEmailIds({hidden.key()});
    QTRY_COMPARE(rig.search.scopeTexts().constLast(), u"All (730)"_s);
    QCOMPARE(rig.search.scopeTexts().constFirst(), u"100 emails"_s);

    rig.search.setScopeIndex(3);
    QCOMPARE(rig.search.searchScope(), 730);
    rig.state().mail()->removeEmail(u"m0"_s, rig.office.id);
    QTRY_COMPARE(rig.search.scopeTexts().constLast(), u"All (729)"_s);
    // Choosing "All" fixed the scope at 730. The label follows the removal, but the chosen number
    // does not, and the choice stays selected.
    QCOMPARE(rig.search.searchScope(), 730);
    QCOMPARE(rig.search.scopeIndex(), 3);

    rig.search.setScopeIndex(1);
    QCOMPARE(rig.search.searchScope(), 250);
}

void TestEmailSearchViewModel::openingAHitWalksTheHits()
{
    Rig rig;
    // The scores rank the hits differently from the loaded list, so the expected order cannot come
    // from that list.
    rig.app.ollama.enqueueGenerate(u"EMAIL_4: 9\nEMAIL_2: 8\nEMAIL_0: 7\nEMAIL_1: 6\nEMAIL_3: 5"_s);
    rig.searchFor(u"everything"_s);
    QCOMPARE(rig.search.results()->rowCount(), 5);

    // Row 2, counted from 0, is m0. The window service gets all five hits in rank order to step
    // through, but opens this one alone.
    rig.search.openResult(2);

    QList<EmailKey> expected;
    for (const QString& id : {u"m4"_s, u"m2"_s, u"m0"_s, u"m1"_s, u"m3"_s})
        expected.append({id, rig.office.id});
    QCOMPARE(rig.windows.navigationContext(EmailWindowService::Opener::Search), expected);
    QCOMPARE(rig.windows.openEmails(), QList<EmailKey>{expected.at(2)});
}

// Ten hits, two of which are no longer loaded, and "m1" also under the Gmail
// account: the eight loaded hits change in memory, in the store and in the
// fake mailbox, the other account's "m1" does not, and a reload keeps it all.
void TestEmailSearchViewModel::recategorizeAllWritesEachLoadedHit()
{
    Rig rig(10);
    // First in the list, so that a match by id alone would take it.
    Email twin = Rig::message(u"m1"_s, rig.gmail, -1);
    // Putting the twin in front moves m0 to position 1 and m9 to position 10.
    rig.load(QList<Email>{twin} + rig.state().mail()->emails().toList());
    QStringList reply;
    // Gives "EMAIL_1: 10" down to "EMAIL_5: 6", then the same scores for EMAIL_6 to EMAIL_10.
    // EMAIL_0, the twin, is not named and so is no hit.
    for (int i = 0; i < 10; ++i)
        reply.append(u"EMAIL_%1: %2"_s.arg(i + 1).arg(10 - i % 5));
    rig.app.ollama.enqueueGenerate(reply.join(u'\n'));
    rig.searchFor(u"all of it"_s);
    QCOMPARE(rig.hitIds().size(), 10);
    MailState& mail = *rig.state().mail();
    // Removed after the search, so both stay among the ten hits while gone from memory. The store
    // still has them, as the reload shows.
    QVERIFY(mail.removeEmail(u"m8"_s, rig.office.id));
    QVERIFY(mail.removeEmail(u"m9"_s, rig.office.id));

    rig.search.chooseCategory(rig.state().preferences()->categories().at(0).id.toString());
    QVERIFY(rig.search.showingRecategorizeSheet());
    QCOMPARE(rig.search.selectedCategoryName(), u"Work"_s);
    // Set up before the confirmation, so that no finished write is missed.
    QSignalSpy writes(&rig.app.context().recategorisation(), &EmailRecategorisation::writeBackFinished);
    rig.search.confirmRecategorize();
    QVERIFY(!rig.search.showingRecategorizeSheet());
    // Ten hits less m8 and m9. The mailbox is read below, so all eight writes must have ended
    // first.
    QTRY_COMPARE_WITH_TIMEOUT(writes.size(), 8, 10000);

    // The hits keep the messages as they were found.
    QCOMPARE(rig.search.searchResults().at(0).email.category, u"Other"_s);
    QCOMPARE(rig.state().preferences()->categoryLearning().getTotalManualCorrections(), 8);
    // Looks up by id and account together, since "m1" exists twice. The message must be loaded,
    // because at() accepts no index outside the list.
    auto categoryOf = [&mail](const QString& id, const QUuid& account) {
        return mail.emails().at(mail.indexOf(id, account)).category;
    };
    // Called before and after the reload. It reads `mail` by reference, so the second call sees
    // the list that came from the store.
    auto check = [&] {
        for (int i = 0; i < 8; ++i) {
            const QString id = u"m"_s + QString::number(i);
            QCOMPARE(categoryOf(id, rig.office.id), u"Work"_s);
            const QJsonArray categories = rig.app.graph.inboxMessage(u"me"_s, id)->value(u"categories"_s).toArray();
            QVERIFY2(categories.contains(u"Quillmarsh-Work"_s), qPrintable(id));
        }
        QCOMPARE(categoryOf(u"m1"_s, rig.gmail.id), u"Other"_s);
    };
    check();
    QVERIFY(rig.app.graph.inboxMessage(u"me"_s, u"m8"_s)->value(u"categories"_s).toArray().isEmpty());

    // Emptied first, so that what is checked afterwards has to come from the store.
    mail.setEmails({});
    waitForTask(mail.loadEmailsFromDatabase(true));
    // The ten messages and the twin: m8 and m9 are back, m8 with its old category.
    QCOMPARE(mail.emails().size(), 11);
    check();
    QCOMPARE(categoryOf(u"m8"_s, rig.office.id), u"Other"_s);
}

QM_TEST_MAIN(TestEmailSearchViewModel)

} // namespace tst_emailsearchviewmodel

#include "tst_emailsearchviewmodel.moc"
