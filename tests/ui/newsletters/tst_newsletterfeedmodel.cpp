/*
 * Checks the newsletter feed model with no window on screen: which messages it takes from the mail
 * state, how it searches and sorts them, and how clicks and keys turn into selection, previews,
 * opened messages and request signals. Each test builds its own rig, fills the rig's mail state
 * and then asks the rig for a feed, so nothing carries over between tests. The rig also supplies
 * the clock that double clicks are timed by, and the window and Quick Look services whose state
 * the tests read back. A mail state filled before the feed is made is read at once when it is
 * short; later changes and long mailboxes reach the feed on a later turn, so those checks wait
 * with QTRY_COMPARE.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "helpers/FinishedBeforeAttached.h"
#include "ui/newsletters/FeedRig.h"

#include "state/mail/MailState.h"
#include "ui/emaillist/EmailListModel.h"
#include "ui/newsletters/NewsletterFeedModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <map>
#include <memory>

namespace tst_newsletterfeedmodel {

using namespace qm;
using namespace Qt::StringLiterals;
using SortOrder = NewsletterFeedModel::SortOrder;

namespace {

// The feed's methods take the account as text without braces, while keys in the state hold the id
// itself; comparing or passing any other text form would not match.
QString accountA()
{
    return test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces);
}

// Seven newsletters, in the state's order n1 to n7, n1 and n5 received at
// the same time: the search and sort fixture.
QList<Email> searchFixture()
{
    // The rig gives complete newsletters, and the lambda below overwrites just the fields that
    // search and sort read, plus the body and snippet they must ignore.
    QList<Email> emails = test::FeedRig::newsletters({u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s, u"n5"_s, u"n6"_s, u"n7"_s});
    // Taken before any date is rewritten, so all seven dates count back from one fixed moment.
    const QDateTime newest = emails.at(0).receivedDate;
    // Takes the one-based number in the id, so 3 edits n3 at index 2. A name of std::nullopt and
    // an empty name are kept apart on purpose: the sender sort treats them differently.
    const auto set =
        [&](int i, std::optional<QString> name, const QString& address, const QString& subject, int hoursBefore) {
        Email& email = emails[i - 1];
        email.from = EmailAddress{std::move(name), address};
        email.subject = subject;
        // Five hours before gives -18000 seconds. Zero for both n1 and n5 makes the tie that the
        // sort rows depend on.
        email.receivedDate = newest.addSecs(-3600 * hoursBefore);
        // The same body everywhere holds "Unsubscribe", so a search for that word would return all
        // seven if bodies were searched.
        email.body = u"Read online. Unsubscribe here."_s;
        email.snippet = u"Read online"_s;
    };
    set(1, u"Daily Brief"_s, u"news@brief.example"_s, u"Morning Edition"_s, 0);
    set(2, std::nullopt, u"weekly@digest.example"_s, u"Your digest"_s, 1);
    set(3, u"ann"_s, u"ann@one.example"_s, u"The Weekly roundup"_s, 2);
    set(4, u""_s, u"zed@two.example"_s, u"Empty name"_s, 3);
    set(5, u"Ann"_s, u"ann@three.example"_s, u"Hello"_s, 0);
    set(6, u"Bob"_s, u"bob@four.example"_s, u"Notes"_s, 4);
    set(7, u"The Weekly Post"_s, u"post@five.example"_s, u"Issue 7"_s, 5);
    // Found only where the search never looks.
    emails[5].body = u"This week's weekly news"_s;
    // n6 now carries "weekly" in its body, snippet and summary but not in its name, address or
    // subject; if it turned up in the "WEEKLY" row, one of these fields would have been searched.
    emails[5].snippet = u"weekly"_s;
    emails[5].aiSummary = u"weekly"_s;
    return emails;
}

// Keeps the list's order and any duplicates, so a comparison checks order and count along with
// membership.
QStringList idsOf(const EmailList& emails)
{
    QStringList ids;
    for (const Email& email : emails)
        ids.append(email.id);
    return ids;
}

// The ids of the rows the model shows, read through its roles.
QStringList rowIds(EmailListModel& rows)
{
    // Reads by index and role as a view would, so it can disagree with displayedNewsletters() if
    // the rows fall behind the list they show.
    QStringList ids;
    for (int row = 0; row < rows.rowCount(); ++row)
        ids.append(rows.data(rows.index(row), EmailListModel::IdRole).toString());
    return ids;
}

// Walks the whole feed, not the displayed rows: a selected message hidden by the search still
// counts, one that left the feed does not. The letters come in feed order whatever the order of
// selecting, so choosing C and then A reads "AC".
QString selectedLetters(const NewsletterFeedModel& feed)
{
    QString letters;
    for (const Email& email : feed.newsletters()) {
        if (feed.selection().isSelected(email.key()))
            letters += email.id;
    }
    return letters;
}

// No key reads as an empty string, which lets the data tables write "no focus" and "no last
// selected" as "". The account is dropped.
QString letterOf(const std::optional<EmailKey>& key)
{
    return key ? key->id : QString();
}

// The row card's click rules over the feed, on the rig's clock: each click
// is "<seconds>:<c|s|><letter>" (Ctrl, Shift or plain); "<seconds>:search:<text>"
// types a search. A plain click selects 0.3 s later unless another click
// on the same card comes first; a double click opens the message.
void clickThrough(test::FeedRig& rig, NewsletterFeedModel& feed, const QString& events)
{
    // The map keeps the clicks sorted by due time, so they run in the order in which their timers
    // would fire.
    std::map<double, QString> pending; // due time -> letter
    const auto runPendingUntil = [&](double time) {
        // Inclusive: a selection due exactly at the given time runs before the event at that time.
        while (!pending.empty() && pending.begin()->first <= time) {
            // The clock stands at the moment the selection was due, not at the event that made it
            // run.
            rig.now = pending.begin()->first;
            feed.singleSelection(pending.begin()->second, accountA());
            // Once a click has selected, it may no longer serve as the first half of a double
            // click.
            feed.resetTapTiming();
            pending.erase(pending.begin());
        }
    };
    for (const QString& event : events.split(u' ')) {
        const qsizetype colon = event.indexOf(u':');
        // Times in the events are offsets from second 100, so "0.25:A" clicks at 100.25 and, if
        // left alone, selects at 100.55.
        const double at = 100.0 + event.left(colon).toDouble();
        const QString what = event.mid(colon + 1);
        // Overdue selections must run before the clock is set to this event, because they move the
        // clock themselves; the next line then brings it forward.
        runPendingUntil(at);
        rig.now = at;
        if (what.startsWith(u"search:"_s)) {
            feed.setSearchText(what.mid(7));
            // Typing is no click: it leaves selections that are still waiting, and the tap record,
            // as they are.
            continue;
        }
        // The last character is the card in both "A" and "cA". Card letters are capitals, so they
        // cannot be taken for the c and s prefixes tested further down.
        const QString letter = what.right(1);
        // Only the same card's waiting click is dropped. For "0:A 0.1:B" A still selects at 100.3
        // and B replaces it at 100.4.
        std::erase_if(pending, [&](const auto& entry) { return entry.second == letter; });
        // Asked before the modifier is looked at, so a plain click followed by a Ctrl-click within
        // the time opens the message instead of toggling it.
        if (feed.handleTap(letter, accountA())) {
            Q_EMIT feed.selectRequested(letter, accountA());
            feed.resetTapTiming();
        } else if (what.startsWith(u'c')) {
            feed.toggleSelection(letter, accountA());
            // Ctrl and Shift act at once and forget the tap, so a plain click straight after them
            // starts afresh.
            feed.resetTapTiming();
        } else if (what.startsWith(u's')) {
            feed.rangeSelection(letter, accountA());
            feed.resetTapTiming();
        } else {
            pending.emplace(at + 0.3, letter);
        }
    }
    // A time beyond any due time in the tables: selections still waiting after the last event run
    // here.
    runPendingUntil(1e9);
}

// Lets the worker threads and the main thread's queue run dry.
void settleWorkers()
{
    // Work done on the main thread may start another worker, so one pass is not enough. Within a
    // turn the pool is waited for first, so results it has posted are handled in the same turn.
    // Used before counting signals, so that a late extra one is counted too.
    for (int turn = 0; turn < 5; ++turn) {
        test::waitForWorkerPool();
        QCoreApplication::processEvents();
    }
}

} // namespace

// Qt Test runs the private slots in the order declared here and takes the rows for a test from the
// slot of the same name ending in _data. The class is declared in a .cpp, so the .moc at the end
// of the file has to be included for Q_OBJECT to work.
class TestNewsletterFeedModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchAndSort_data();
    void searchAndSort();
    void emptyStatesFollowTheSearch();
    void sortOrderStartsNewestFirstAndResets();
    void clicks_data();
    void clicks();
    void doubleClickIsStrictlyUnderThreeTenths();
    void selectAllVisibleTakesTheDisplayedRowsOnly();
    void clearSelectionKeepsFocusAnchorAndTapRecord();
    void openingWalksTheWholeFeedAndClosesQuickLook();
    void quickLookKeys();
    void keys_data();
    void keys();
    void cardActionsGoOutAsRequests();
    void onlySelectedNewslettersStillInTheFeedCount();
    void anArchiveRemovesOneRowWithoutAReset();
    void aLongMailboxIsReadOnWorkersTheLatestReadWinning();
    void aFilterThatEndsAtOnceIsTakenOnce();
};

// Expected lists are written as ids in display order, all based on searchFixture().
void TestNewsletterFeedModel::searchAndSort_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<SortOrder>("order");
    QTest::addColumn<QStringList>("expected");

    // Skipping empty parts makes "" an empty list; without it the result would be a list holding
    // one empty id, and the row that finds nothing would fail.
    const auto ids = [](const QString& text) { return text.split(u' ', Qt::SkipEmptyParts); };
    // Hours before the newest are 0, 1, 2, 3, 0, 4, 5 for n1 to n7, so n1 and n5 tie at the top.
    QTest::newRow("newest first, ties in feed order")
        << u""_s << SortOrder::DateDescending << ids(u"n1 n5 n2 n3 n4 n6 n7"_s);
    // Not the reverse of the row above: n1 still stands before n5, so the sort has to be stable in
    // both directions.
    QTest::newRow("oldest first, ties in feed order")
        << u""_s << SortOrder::DateAscending << ids(u"n7 n6 n4 n3 n2 n1 n5"_s);
    QTest::newRow("by sender, case ignored, ties in feed order, empty name first")
        << u""_s << SortOrder::Sender << ids(u"n4 n3 n5 n6 n1 n7 n2"_s);
    // n2 matches by address, n3 by subject and n7 by name. n6, which has the word only in its
    // body, snippet and summary, stays out.
    QTest::newRow("capitals find name, address and subject, never the body")
        << u"WEEKLY"_s << SortOrder::DateDescending << ids(u"n2 n3 n7"_s);
    QTest::newRow("sender name in either case") << u"aNN"_s << SortOrder::Sender << ids(u"n3 n5"_s);
    QTest::newRow("empty name: the address still matches") << u"zed"_s << SortOrder::DateDescending << ids(u"n4"_s);
    QTest::newRow("not trimmed") << u" roundup"_s << SortOrder::DateDescending << ids(u"n3"_s);
    // The word is in the body of all seven, so an empty result shows that bodies are left out.
    QTest::newRow("body, snippet and summary are not searched")
        << u"unsubscribe"_s << SortOrder::DateDescending << ids(u""_s);
    QTest::newRow("a substring, not a word") << u"orning edi"_s << SortOrder::DateDescending << ids(u"n1"_s);
}

// The rig is declared before the feed and so outlives it, here and in the other tests.
void TestNewsletterFeedModel::searchAndSort()
{
    QFETCH(QString, search);
    QFETCH(SortOrder, order);
    QFETCH(QStringList, expected);

    test::FeedRig rig;
    rig.state().mail()->setEmails(searchFixture());
    const auto feed = rig.makeFeed();
    // Attached before the sort and the search, so the changes they make to the rows are checked
    // for consistent model signals as they happen.
    QAbstractItemModelTester tester(feed->rows());
    feed->setSortOrder(order);
    feed->setSearchText(search);

    // The same order is asked for twice, from the feed's own list and from the rows a view would
    // draw, because the two must not drift apart.
    QCOMPARE(idsOf(feed->displayedNewsletters()), expected);
    QCOMPARE(rowIds(*feed->rows()), expected);
    // The feed itself stays whole and in the state's order.
    QCOMPARE(feed->newsletterCount(), 7);
    QCOMPARE(idsOf(feed->newsletters()).first(), u"n1"_s);
}

// The feed has no messages in either half, so the texts depend on the search text alone and not on
// whether a search removed anything.
void TestNewsletterFeedModel::emptyStatesFollowTheSearch()
{
    test::FeedRig rig;
    const auto feed = rig.makeFeed();
    QCOMPARE(feed->newsletterCount(), 0);
    QCOMPARE(feed->emptySymbol(), u"newspaper"_s);
    QCOMPARE(feed->emptyTitle(), u"No Newsletters"_s);
    QCOMPARE(feed->emptyMessage(), u"Newsletters will appear here once emails are categorized."_s);

    // A search left over when the feed empties keeps the no-match texts.
    feed->setSearchText(u"x"_s);
    QCOMPARE(feed->emptySymbol(), u"magnifyingglass"_s);
    QCOMPARE(feed->emptyTitle(), u"No Results"_s);
    QCOMPARE(feed->emptyMessage(), u"No newsletters match your search."_s);

    // Messages of another category, or of an account not listed, are no newsletters.
    QList<Email> others = test::sampleMessages({u"w@A:Work"_s, u"n@Z:Newsletters"_s});
    rig.state().mail()->setEmails(others);
    QTRY_COMPARE(feed->newsletterCount(), 0);
    // The feed already exists, so it follows this change on a later turn. The search "x" is still
    // set, yet the count is 1, since newsletterCount() ignores the search.
    rig.state().mail()->setEmails(test::FeedRig::newsletters({u"A"_s}));
    QTRY_COMPARE(feed->newsletterCount(), 1);
}

void TestNewsletterFeedModel::sortOrderStartsNewestFirstAndResets()
{
    test::FeedRig rig;
    const auto feed = rig.makeFeed();
    QCOMPARE(feed->sortOrder(), SortOrder::DateDescending);
    // The titles follow the order of the choices in the sort menu: newest, oldest, sender.
    QCOMPARE(feed->sortTitles(), (QStringList{u"Newest First"_s, u"Oldest First"_s, u"By Sender"_s}));
    feed->setSortOrder(SortOrder::Sender);
    QCOMPARE(feed->sortOrder(), SortOrder::Sender);
    feed->resetSortOrder();
    QCOMPARE(feed->sortOrder(), SortOrder::DateDescending);
}

// Events are in the notation of clickThrough(). "last" is the last selected message, from which a
// Shift-click ranges; it can differ from the focus, as the final row shows.
void TestNewsletterFeedModel::clicks_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("opened");

    // The click at 100.25 drops the selection due at 100.3 and counts as a double click, so the
    // message opens and neither selection nor focus is touched.
    QTest::newRow("two clicks 0.25 s apart open, selecting nothing")
        << u"0:A 0.25:A"_s << u""_s << u""_s << u""_s << QStringList{u"A"_s};
    // The first selection runs at 100.3, before the second click at 100.35. That click starts a
    // new wait and selects A again at 100.65.
    QTest::newRow("two clicks 0.35 s apart select twice")
        << u"0:A 0.35:A"_s << u"A"_s << u"A"_s << u"A"_s << QStringList();
    QTest::newRow("A then B 0.1 s later: only B") << u"0:A 0.1:B"_s << u"B"_s << u"B"_s << u"B"_s << QStringList();
    QTest::newRow("a plain click then a Ctrl-click opens")
        << u"0:A 0.2:cA"_s << u""_s << u""_s << u""_s << QStringList{u"A"_s};
    // The Ctrl-click selects A and forgets the tap. The plain click 0.2 s later is therefore a
    // first click and selects A alone at 100.5.
    QTest::newRow("a Ctrl-click then a plain click is no double click")
        << u"0:cA 0.2:A"_s << u"A"_s << u"A"_s << u"A"_s << QStringList();
    QTest::newRow("Shift without a last selected: at once") << u"0:sC"_s << u"C"_s << u"C"_s << u"C"_s << QStringList();
    // C is selected, Shift on E adds C to E, and Shift on B runs from E back to B. The final last
    // selected is B, the card clicked, not the far end.
    QTest::newRow("Shift ranges add, the next starts from the click")
        << u"0:C 1:sE 2:sB"_s << u"BCDE"_s << u"B"_s << u"B"_s << QStringList();
    // With the search, C is the only row shown, so there is no displayed A to range from. The
    // click then selects C alone and A leaves the selection.
    QTest::newRow("Shift from a last selected hidden by the search")
        << u"0:A 1:search:Sender_C 2:sC"_s << u"C"_s << u"C"_s << u"C"_s << QStringList();
    // Toggling off the only selected message also clears the last selected, so a later Shift-click
    // has nothing to range from; the focus stays for the arrow keys.
    QTest::newRow("Ctrl-click on the only selected empties it, keeping the focus")
        << u"0:B 1:cB"_s << u""_s << u"B"_s << u""_s << QStringList();
}

void TestNewsletterFeedModel::clicks()
{
    QFETCH(QString, events);
    QFETCH(QString, selected);
    QFETCH(QString, focus);
    QFETCH(QString, last);
    QFETCH(QStringList, opened);

    test::FeedRig rig;
    QList<Email> emails = test::FeedRig::newsletters({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s});
    // Gives C a sender that the search row can find without matching the other four.
    emails[2].from.name = u"Sender_C"_s;
    rig.state().mail()->setEmails(emails);
    const auto feed = rig.makeFeed();

    clickThrough(rig, *feed, events);

    QCOMPARE(selectedLetters(*feed), selected);
    QCOMPARE(letterOf(feed->selection().focused()), focus);
    QCOMPARE(letterOf(feed->selection().lastSelected()), last);
    QCOMPARE(rig.windows.openEmailIds(), opened);
}

// Calls handleTap() directly, without the timer of clickThrough(), to pin the limit itself: less
// than 0.3 s is a double click, 0.3 s is not.
void TestNewsletterFeedModel::doubleClickIsStrictlyUnderThreeTenths()
{
    test::FeedRig rig;
    rig.state().mail()->setEmails(test::FeedRig::newsletters({u"A"_s, u"B"_s}));
    const auto feed = rig.makeFeed();

    // 0.6 - 0.3 is exactly 0.3 in binary floating point.
    rig.now = 0.3;
    QVERIFY(!feed->handleTap(u"A"_s, accountA()));
    rig.now = 0.6;
    // Refused, but recorded as the new first click: the next tap is measured from 0.6, not from
    // 0.3.
    QVERIFY(!feed->handleTap(u"A"_s, accountA()));
    rig.now += 0.299;
    // 0.299 s after the refused tap, so this one completes a double click.
    QVERIFY(feed->handleTap(u"A"_s, accountA()));
    // Another message's click is never the second of a double click.
    rig.now += 0.1;
    QVERIFY(!feed->handleTap(u"B"_s, accountA()));
    // Nor is the same id of another account.
    rig.now += 0.1;
    // B of the first account was tapped 0.1 s before, so a comparison by id alone would wrongly
    // take this for a double click.
    QVERIFY(!feed->handleTap(u"B"_s, test::sampleAccountId(u"B"_s).toString(QUuid::WithoutBraces)));
}

// The search finds B by subject and D by address. A, C and E stay in the feed but are not
// displayed.
void TestNewsletterFeedModel::selectAllVisibleTakesTheDisplayedRowsOnly()
{
    test::FeedRig rig;
    QList<Email> emails = test::FeedRig::newsletters({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s});
    emails[1].subject = u"Weekly"_s;
    emails[3].from.address = u"weekly@news.example"_s;
    rig.state().mail()->setEmails(emails);
    const auto feed = rig.makeFeed();
    // Focus on E, a range anchored at E, last selected D.
    feed->toggleSelection(u"E"_s, accountA());
    // The second toggle takes E out of the selection again but leaves the focus on it.
    feed->toggleSelection(u"E"_s, accountA());
    // The first argument is the direction, true for down, and the second extends the range. From E
    // upwards this selects D and E and leaves the anchor at E.
    feed->moveFocus(false, true);
    QCOMPARE(selectedLetters(*feed), u"DE"_s);

    feed->setSortOrder(SortOrder::DateAscending);
    feed->setSearchText(u"weekly"_s);
    feed->selectAllVisible();

    // The selection is replaced, not added to: E was selected but is hidden, so it goes. Focus,
    // last selected and anchor stay as they were, the anchor even though E is hidden.
    QCOMPARE(selectedLetters(*feed), u"BD"_s);
    QCOMPARE(feed->selectionCount(), 2);
    QCOMPARE(letterOf(feed->selection().focused()), u"D"_s);
    QCOMPARE(letterOf(feed->selection().lastSelected()), u"D"_s);
    QCOMPARE(letterOf(feed->selection().rangeAnchor()), u"E"_s);

    // The list's own Select All also forgets the last selected and the anchor.
    feed->setSearchText(u""_s);
    feed->selectAll();
    QCOMPARE(selectedLetters(*feed), u"ABCDE"_s);
    QCOMPARE(letterOf(feed->selection().focused()), u"D"_s);
    QCOMPARE(letterOf(feed->selection().lastSelected()), u""_s);
    QCOMPARE(letterOf(feed->selection().rangeAnchor()), u""_s);
}

// Clearing the selection is narrower than clearing all selection state: focus, range anchor and
// the recorded tap survive the first and the anchor falls with the second.
void TestNewsletterFeedModel::clearSelectionKeepsFocusAnchorAndTapRecord()
{
    test::FeedRig rig;
    rig.state().mail()->setEmails(test::FeedRig::newsletters({u"A"_s, u"B"_s, u"C"_s}));
    const auto feed = rig.makeFeed();
    // With no focus yet, moving down lands on the first row, A. The extending move after it
    // anchors at A and puts the focus on B.
    feed->moveFocus(true, false);
    feed->moveFocus(true, true);
    QVERIFY(!feed->handleTap(u"B"_s, accountA()));
    QSignalSpy changes(feed.get(), &EmailCardHost::selectionChanged);

    feed->clearSelection();

    // One signal for the whole clearing, not one for each message that was deselected.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(feed->selectionCount(), 0);
    QCOMPARE(letterOf(feed->selection().lastSelected()), u""_s);
    QCOMPARE(letterOf(feed->selection().focused()), u"B"_s);
    QCOMPARE(letterOf(feed->selection().rangeAnchor()), u"A"_s);
    rig.now += 0.1;
    // The tap on B from before the clearing still counts, so this one, 0.1 s later, is a double
    // click.
    QVERIFY(feed->handleTap(u"B"_s, accountA()));

    // Ctrl+D and Escape clear the anchor too, and still keep the focus.
    feed->moveFocus(false, true);
    feed->clearAllSelectionState();
    QCOMPARE(feed->selectionCount(), 0);
    QCOMPARE(letterOf(feed->selection().rangeAnchor()), u""_s);
    QCOMPARE(letterOf(feed->selection().focused()), u"A"_s);
    // Quick Look is closed here, so Escape goes straight to clearing.
    feed->escapePressed();
    QCOMPARE(letterOf(feed->selection().focused()), u"A"_s);
}

// The message window steps through the newsletters in the state's order and across accounts, not
// through what the search and sort happen to show.
void TestNewsletterFeedModel::openingWalksTheWholeFeedAndClosesQuickLook()
{
    test::FeedRig rig;
    QList<Email> emails = searchFixture();
    // Another account's newsletter and a work message between them.
    emails.insert(2, test::sampleMessage(u"w1@A:Work"_s));
    // Index 4 counts the work message just inserted, so the list reads n1, n2, w1, n3, b1, n4 and
    // so on.
    emails.insert(4, test::sampleMessage(u"b1@B:Newsletters"_s));
    rig.state().mail()->setEmails(emails);
    const auto feed = rig.makeFeed();
    feed->setSortOrder(SortOrder::Sender);
    feed->setSearchText(u"weekly"_s);
    feed->toggleSelection(u"n3"_s, accountA());
    // The preview shows a different message from the one opened next, so opening has to close the
    // panel whatever it shows.
    rig.quickLook.toggle(u"n7"_s, accountA());
    QVERIFY(rig.quickLook.isShowing());

    feed->openNewsletter(u"n2"_s, accountA());

    QVERIFY(!rig.quickLook.isShowing());
    QCOMPARE(rig.quickLook.currentEmailId(), QString());
    // Worked out from the fixture itself: nine messages less the work one leaves eight, b1 of the
    // other account included.
    QList<EmailKey> feedOrder;
    for (const Email& email : emails) {
        if (email.category == u"Newsletters"_s)
            feedOrder.append(email.key());
    }
    QCOMPARE(feedOrder.size(), 8);
    QCOMPARE(rig.windows.navigationContext(EmailWindowService::Opener::Newsletters), feedOrder);
    QCOMPARE(rig.windows.openEmailIds(), QStringList{u"n2"_s});
    // Opening a message neither selects nor focuses it; n3 keeps both.
    QCOMPARE(selectedLetters(*feed), u"n3"_s);
    QCOMPARE(letterOf(feed->selection().focused()), u"n3"_s);

    // The card's "Open" and double click take the same road.
    Q_EMIT feed->selectRequested(u"n7"_s, accountA());
    // The second message joins the first among the open ones instead of taking its place.
    QCOMPARE(rig.windows.openEmailIds(), (QStringList{u"n2"_s, u"n7"_s}));
}

// Space previews the focused message. Escape depends on the panel: closed, it clears the
// selection; open, it asks for the focused message if that is displayed, and clears the selection
// if not.
void TestNewsletterFeedModel::quickLookKeys()
{
    test::FeedRig rig;
    rig.state().mail()->setEmails(test::FeedRig::newsletters({u"A"_s, u"B"_s, u"C"_s}));
    const auto feed = rig.makeFeed();

    // Without a focus Space does nothing.
    feed->spacePressed();
    QVERIFY(!rig.quickLook.isShowing());

    feed->moveFocus(true, false);
    feed->spacePressed();
    QVERIFY(rig.quickLook.isShowing());
    QCOMPARE(rig.quickLook.currentEmailId(), u"A"_s);
    // Moving the focus leaves the preview where it was.
    feed->moveFocus(true, false);
    QCOMPARE(rig.quickLook.currentEmailId(), u"A"_s);
    feed->toggleSelection(u"C"_s, accountA());
    // A plain move up from C puts the focus on B and leaves C selected, so focus, selection and
    // preview now name three different messages.
    feed->moveFocus(false, false);
    // Escape with the panel open asks for the focused message, keeping the selection.
    feed->escapePressed();
    // The panel showed A, so asking for B switches it. The next Escape asks for B again, which
    // closes it.
    QCOMPARE(rig.quickLook.currentEmailId(), u"B"_s);
    QVERIFY(rig.quickLook.isShowing());
    QCOMPARE(selectedLetters(*feed), u"C"_s);
    feed->escapePressed();
    QVERIFY(!rig.quickLook.isShowing());
    QCOMPARE(selectedLetters(*feed), u"C"_s);
    // Closed, Escape clears the selection.
    feed->escapePressed();
    QCOMPARE(selectedLetters(*feed), u""_s);

    // Open, with the focus hidden by the search: Escape clears.
    feed->toggleSelection(u"A"_s, accountA());
    feed->spacePressed();
    QVERIFY(rig.quickLook.isShowing());
    feed->setSearchText(u"Issue B"_s);
    feed->escapePressed();
    QCOMPARE(selectedLetters(*feed), u""_s);
    // A is focused but hidden, so this Escape cleared the selection and left the panel open on A.
    QVERIFY(rig.quickLook.isShowing());
    // Space on a hidden focus does nothing.
    feed->spacePressed();
    QCOMPARE(rig.quickLook.currentEmailId(), u"A"_s);
}

// Each row sets up a selection, a focus and a search, presses one key, and lists the requests
// sent, the message opened and the selection left behind.
void TestNewsletterFeedModel::keys_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("focus"); // empty: wherever the selecting left it
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("selectedAfter");

    QTest::newRow("Return opens the single selected")
        << u"B"_s << u"C"_s << u""_s << u"return"_s << QStringList() << u"B"_s << u"B"_s;
    // Return prefers the single selected message, but only while it is displayed; B is hidden by
    // the search, so the focused C opens.
    QTest::newRow("Return: the focus when the selected is hidden")
        << u"B"_s << u"C"_s << u"Issue C"_s << u"return"_s << QStringList() << u"C"_s << u"B"_s;
    QTest::newRow("Return: neither displayed")
        << u"B"_s << u"C"_s << u"Issue A"_s << u"return"_s << QStringList() << u""_s << u"B"_s;
    // With more than one selected there is no single target, so the focus decides.
    QTest::newRow("Return with two selected: the focus")
        << u"AB"_s << u"C"_s << u""_s << u"return"_s << QStringList() << u"C"_s << u"AB"_s;
    QTest::newRow("Ctrl+E on one") << u"B"_s << u""_s << u""_s << u"archive"_s << QStringList{u"archive B"_s} << u""_s
                                   << u"B"_s;
    // A single archive needs its row on display. The bulk one below does not: with B and C
    // selected and B hidden, the request still goes out.
    QTest::newRow("Ctrl+E on one hidden does nothing")
        << u"B"_s << u""_s << u"Issue C"_s << u"archive"_s << QStringList() << u""_s << u"B"_s;
    QTest::newRow("Ctrl+E on two, one hidden: the bulk archive")
        << u"BC"_s << u""_s << u"Issue C"_s << u"archive"_s << QStringList{u"bulk archive"_s} << u""_s << u"BC"_s;
    // The focus alone is no target for archiving, unlike for Return.
    QTest::newRow("Ctrl+E without a selection")
        << u""_s << u"B"_s << u""_s << u"archive"_s << QStringList() << u""_s << u""_s;
    QTest::newRow("Ctrl+L on one") << u"B"_s << u""_s << u""_s << u"labels"_s << QStringList{u"labels B"_s} << u""_s
                                   << u"B"_s;
    // Labels have no bulk form, so two selected messages send nothing.
    QTest::newRow("Ctrl+L on two does nothing")
        << u"AB"_s << u""_s << u""_s << u"labels"_s << QStringList() << u""_s << u"AB"_s;
    QTest::newRow("Ctrl+R on one") << u"C"_s << u""_s << u""_s << u"read"_s << QStringList{u"read C"_s} << u""_s
                                   << u"C"_s;
    QTest::newRow("Ctrl+R on three: mark all read")
        << u"ABC"_s << u""_s << u""_s << u"read"_s << QStringList{u"bulk read"_s} << u""_s << u"ABC"_s;
    QTest::newRow("X toggles the focused") << u"A"_s << u"C"_s << u""_s << u"x"_s << QStringList() << u""_s << u"AC"_s;
    QTest::newRow("X on a focus hidden by the search")
        << u"A"_s << u"C"_s << u"Issue A"_s << u"x"_s << QStringList() << u""_s << u"A"_s;
}

void TestNewsletterFeedModel::keys()
{
    QFETCH(QString, selected);
    QFETCH(QString, focus);
    QFETCH(QString, search);
    QFETCH(QString, key);
    QFETCH(QStringList, requests);
    QFETCH(QString, opened);
    QFETCH(QString, selectedAfter);

    test::FeedRig rig;
    rig.state().mail()->setEmails(test::FeedRig::newsletters({u"A"_s, u"B"_s, u"C"_s}));
    const auto feed = rig.makeFeed();
    // Each toggle moves the focus along, so without a focus column it ends on the last letter of
    // the selection.
    for (const QChar letter : selected)
        feed->toggleSelection(QString(letter), accountA());
    if (!focus.isEmpty()) {
        // Twice: the focus moves there and the selection is as it was.
        feed->toggleSelection(focus, accountA());
        feed->toggleSelection(focus, accountA());
    }
    // Guards the setup: if the double toggle had changed the selection, the row would fail here
    // and not at a misleading later check.
    QCOMPARE(selectedLetters(*feed), selected);
    feed->setSearchText(search);
    QStringList recorded;
    // The signals also carry the account; Qt lets a slot take fewer arguments, so these keep only
    // the id. They are connected after the setup, so just the key under test is recorded.
    connect(feed.get(), &NewsletterFeedModel::archiveRequested, this,
            [&](const QString& id) { recorded.append(u"archive "_s + id); });
    connect(feed.get(), &NewsletterFeedModel::toggleReadRequested, this,
            [&](const QString& id) { recorded.append(u"read "_s + id); });
    connect(feed.get(), &EmailCardHost::editLabelsRequested, this,
            [&](const QString& id) { recorded.append(u"labels "_s + id); });
    connect(feed.get(), &NewsletterFeedModel::bulkArchiveRequested, this, [&] { recorded.append(u"bulk archive"_s); });
    connect(feed.get(), &NewsletterFeedModel::bulkMarkReadRequested, this, [&] { recorded.append(u"bulk read"_s); });

    if (key == u"return"_s)
        feed->returnPressed();
    else if (key == u"archive"_s)
        feed->archiveShortcut();
    else if (key == u"labels"_s)
        feed->editLabelsShortcut();
    else if (key == u"read"_s)
        feed->toggleReadShortcut();
    else if (key == u"x"_s)
        feed->xPressed();

    // Requests are only signals here and nothing carries them out, so an archived message stays
    // selected.
    QCOMPARE(recorded, requests);
    QCOMPARE(rig.windows.openEmailIds().join(QString()), opened);
    QCOMPARE(selectedLetters(*feed), selectedAfter);
}

void TestNewsletterFeedModel::cardActionsGoOutAsRequests()
{
    test::FeedRig rig;
    rig.state().mail()->setEmails(test::FeedRig::newsletters({u"A"_s, u"B"_s}));
    const auto feed = rig.makeFeed();
    QStringList recorded;
    // Returns a recorder that holds its own copy of the word, since the parameter is gone by the
    // time a signal arrives, and shares the list. A request with the wrong account would read
    // "archive A ?" and fail the comparison.
    const auto note = [&](const QString& what) {
        return [&recorded, what](const QString& id, const QString& account) {
            recorded.append(what + u' ' + id + (account == accountA() ? u""_s : u" ?"_s));
        };
    };
    connect(feed.get(), &NewsletterFeedModel::archiveRequested, this, note(u"archive"_s));
    connect(feed.get(), &NewsletterFeedModel::toggleReadRequested, this, note(u"read"_s));
    connect(feed.get(), &NewsletterFeedModel::createTaskRequested, this, note(u"task"_s));
    connect(feed.get(), &NewsletterFeedModel::moveToCategoryRequested, this,
            [&](const QString& id, const QString&, const QString& category) {
        recorded.append(u"move "_s + id + u" to "_s + category);
    });

    feed->archiveSingleEmail(u"A"_s, accountA());
    feed->toggleReadStatus(u"B"_s, accountA());
    feed->createTask(u"A"_s, accountA());
    // The card reports a new category by this signal, and the feed passes it on as a move request
    // with id, account and category.
    Q_EMIT feed->recategorizeRequested(u"B"_s, accountA(), u"Work"_s);

    QCOMPARE(recorded, (QStringList{u"archive A"_s, u"read B"_s, u"task A"_s, u"move B to Work"_s}));
    // The card draws no chips in the feed, and knows the message's task.
    const CardDetails details = feed->cardDetails(u"A"_s, accountA());
    QVERIFY(details.chips.isEmpty());
    QCOMPARE(details.hasTask, false);
    QCOMPARE(details.accountTag, u"Office 365"_s);
    // A card may still ask about a message that has just left; it gets empty details.
    QCOMPARE(feed->cardDetails(u"gone"_s, accountA()), CardDetails());
}

// A selected newsletter that left the feed (archived elsewhere, moved to
// another category, or hidden by a run) is neither counted nor acted on.
void TestNewsletterFeedModel::onlySelectedNewslettersStillInTheFeedCount()
{
    test::FeedRig rig;
    QList<Email> emails = test::FeedRig::newsletters({u"A"_s, u"B"_s, u"C"_s, u"D"_s});
    rig.state().mail()->setEmails(emails);
    const auto feed = rig.makeFeed();
    for (const QString& id : {u"A"_s, u"B"_s, u"C"_s})
        feed->toggleSelection(id, accountA());
    QCOMPARE(feed->selectionCount(), 3);
    QSignalSpy changes(feed.get(), &EmailCardHost::selectionChanged);

    // B becomes a work message. Its id stays selected, yet the count falls from 3 to 2 and
    // selectionChanged is sent, because the counted part changed.
    emails[1].category = u"Work"_s;
    rig.state().mail()->setEmails(emails);
    QTRY_COMPARE(feed->selectionCount(), 2);
    QVERIFY(!changes.isEmpty());
    rig.state().mail()->setTemporarilyExcludedEmailIds({emails.at(2).key()});
    QTRY_COMPARE(feed->selectionCount(), 1);
    QCOMPARE(idsOf(feed->selectedNewsletters()), QStringList{u"A"_s});

    // One newsletter left in the selection: Ctrl+E archives it alone.
    QStringList recorded;
    connect(feed.get(), &NewsletterFeedModel::archiveRequested, this,
            [&](const QString& id) { recorded.append(u"archive "_s + id); });
    connect(feed.get(), &NewsletterFeedModel::bulkArchiveRequested, this, [&] { recorded.append(u"bulk archive"_s); });
    // Three ids are still selected but one is in the feed, so the shortcut takes the single road
    // and not the bulk one.
    feed->archiveShortcut();
    QCOMPARE(recorded, QStringList{u"archive A"_s});

    // The ids stay selected: back in the feed, they count again.
    rig.state().mail()->setTemporarilyExcludedEmailIds({});
    QTRY_COMPARE(feed->selectionCount(), 2);
    // C returns once the exclusion is lifted; B is still a work message and stays out.
    QCOMPARE(idsOf(feed->selectedNewsletters()), (QStringList{u"A"_s, u"C"_s}));
}

void TestNewsletterFeedModel::anArchiveRemovesOneRowWithoutAReset()
{
    test::FeedRig rig;
    rig.state().mail()->setEmails(test::FeedRig::newsletters({u"A"_s, u"B"_s, u"C"_s, u"D"_s}));
    const auto feed = rig.makeFeed();
    QAbstractItemModelTester tester(feed->rows());
    feed->setSortOrder(SortOrder::Sender);
    // Both spies start after the sort, so changes made by sorting are not counted.
    QSignalSpy resets(feed->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(feed->rows(), &QAbstractItemModel::rowsRemoved);

    rig.state().mail()->setTemporarilyExcludedEmailIds({{u"B"_s, test::sampleAccountId(u"A"_s)}});

    QTRY_COMPARE(feed->rows()->rowCount(), 3);
    QCOMPARE(resets.size(), 0);
    // One signal for one row: a view keeps its scroll position and its other cards, which a reset
    // would throw away.
    QCOMPARE(removals.size(), 1);
    QCOMPARE(rowIds(*feed->rows()), (QStringList{u"A"_s, u"C"_s, u"D"_s}));
}

// A mailbox too long to filter at once: the feed follows on later turns and
// announces each list it shows once; a read superseded while its filter
// runs never shows, and a search typed meanwhile applies to the newer list.
void TestNewsletterFeedModel::aLongMailboxIsReadOnWorkersTheLatestReadWinning()
{
    test::FeedRig rig;
    QStringList ids;
    for (int i = 0; i < 3600; ++i)
        ids.append(u"n%1"_s.arg(i));
    QList<Email> emails = test::FeedRig::newsletters(ids);
    // Every sixth message, from index 0, goes to another category: 600 of 3600, which leaves 3000.
    // n1, n2 and n3 remain newsletters and can be selected below.
    for (int i = 0; i < emails.size(); i += 6)
        emails[i].category = u"Work"_s;
    rig.state().mail()->setEmails(emails);
    const auto feed = rig.makeFeed();
    QAbstractItemModelTester tester(feed->rows());
    QSignalSpy announced(feed.get(), &NewsletterFeedModel::newslettersChanged);
    // Unlike with the short lists, the first read is still under way when the feed is handed over.
    QVERIFY(feed->isReading());
    QTRY_COMPARE(feed->newsletterCount(), 3000);
    QVERIFY(!feed->isReading());
    feed->toggleSelection(u"n1"_s, accountA());
    feed->toggleSelection(u"n2"_s, accountA());
    feed->toggleSelection(u"n3"_s, accountA());
    settleWorkers();
    QCOMPARE(announced.size(), 1);

    // Starts a read that would give 2999 messages, without n1. No event is handled before the
    // second read starts, so the first is already out of date when its result could be taken.
    rig.state().mail()->setTemporarilyExcludedEmailIds({emails.at(1).key()});
    feed->refresh();
    emails[2].category = u"Work"_s;
    rig.state().mail()->setEmails(emails);
    feed->refresh();
    feed->setSearchText(u"Issue n2"_s);
    // 3000 less the excluded n1 and the recategorized n2.
    QTRY_COMPARE(feed->newsletterCount(), 2998);
    settleWorkers();

    QCOMPARE(feed->newsletterCount(), 2998);
    // The first list and this one. A third signal would mean that the outdated 2999 had been
    // shown.
    QCOMPARE(announced.size(), 2);
    QCOMPARE(idsOf(feed->selectedNewsletters()), QStringList{u"n3"_s});
    QCOMPARE(feed->selectionCount(), 1);
    QStringList matching;
    for (const Email& email : feed->newsletters()) {
        // The search text is a prefix of the matching subjects, so it finds n20 to n29, n200 and
        // so on; n2 itself has left the feed.
        if (email.id.startsWith(u"n2"))
            matching.append(email.id);
    }
    QCOMPARE(rowIds(*feed->rows()), matching);
}

// On a loaded machine the filter can end before the feed has attached what
// takes it over, its thread going on only after that: the feed shows it once
// all the same.
void TestNewsletterFeedModel::aFilterThatEndsAtOnceIsTakenOnce()
{
    test::FeedRig rig;
    QStringList ids;
    for (int i = 0; i < 2100; ++i)
        ids.append(u"n%1"_s.arg(i));
    rig.state().mail()->setEmails(test::FeedRig::newsletters(ids));
    std::unique_ptr<NewsletterFeedModel> feed;
    {
        // In force only while the feed is made and starts its filter, which is why the feed is
        // declared outside the block.
        const test::FinishedBeforeAttached order;
        feed = rig.makeFeed();
    }
    // Attached after the feed is made, so the one signal counted below has to come later, from the
    // event loop.
    const QSignalSpy announced(feed.get(), &NewsletterFeedModel::newslettersChanged);
    QTRY_COMPARE(feed->newsletterCount(), 2100);
    settleWorkers();
    // Exactly one: none would mean the early result was lost, two that it was taken both on
    // attaching and on the finished signal.
    QCOMPARE(announced.size(), 1);
    QCOMPARE(feed->rows()->rowCount(), 2100);
}

QM_TEST_MAIN(TestNewsletterFeedModel)

} // namespace tst_newsletterfeedmodel

#include "tst_newsletterfeedmodel.moc"
