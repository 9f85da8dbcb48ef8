/*
 * Checks EmailListModel from the outside: lists of sample messages go in through setEmails or
 * setEmailsInBackground, and the resulting rows, role texts and change signals are compared with
 * what they should be. Two builders make messages whose dates rise with their place in the list,
 * so in the newest-first order the last message is row 0. Tests of changes compare three accounts
 * of the rows that have to agree: the model's own keys, a copy rebuilt from its signals alone, and
 * a new model given the same messages. The copy is made after the starting list is set, so that it
 * counts only the change under test. Tests of long lists also let the event loop run, since a list
 * prepared on a worker is shown only on a later turn.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "helpers/FinishedBeforeAttached.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "ui/emaillist/EmailListModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

namespace tst_emaillistmodel {

using namespace qm;
using namespace Qt::StringLiterals;
using SortOrder = EmailListModel::SortOrder;

namespace {

// A message per subject, received a minute apart in list order, from "s<i>".
QList<Email> withSubjects(const QStringList& subjects)
{
    QList<Email> emails;
    const QDateTime start(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < subjects.size(); ++i) {
        // The id comes from the place in the list, so two lists built here share ids "m0@A",
        // "m1@A" and so on; a test that wants a message to stay the same edits the list it has.
        Email email = test::sampleMessage(u"m%1@A"_s.arg(i));
        email.subject = subjects.at(i);
        email.from = EmailAddress{u"s%1"_s.arg(i), u"s%1@example.com"_s.arg(i)};
        // With three subjects the dates are 9:00, 9:01 and 9:02, so newest first gives the
        // subjects backwards.
        email.receivedDate = start.addSecs(60 * i);
        emails.append(email);
    }
    return emails;
}

// Reads the messages the model shows, after search and sort, in row order. Only subjects come
// back, so a test that cares which of two messages came first gives them different subjects.
QStringList subjectsOf(const EmailListModel& model)
{
    QStringList result;
    for (const Email& email : model.sortedEmails())
        result.append(email.subject);
    return result;
}

// `count` messages "m<i>", received a minute apart in list order, with the
// subject "Subject <i>".
QList<Email> dated(int count, int first = 0)
{
    QList<Email> emails;
    const QDateTime start(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    for (int i = first; i < first + count; ++i) {
        Email email = test::sampleMessage(u"m%1@A"_s.arg(i));
        email.subject = u"Subject %1"_s.arg(i);
        // Without a name the sender sorts by its address.
        email.from = EmailAddress{std::nullopt, u"p%1@example.com"_s.arg(i)};
        email.receivedDate = start.addSecs(60 * i);
        emails.append(email);
    }
    return emails;
}

// What a view knows of the rows from the model's signals alone: every
// removal, insert and move replayed on its own copy of the row keys.
struct RowMirror
{
    explicit RowMirror(const EmailListModel& model)
    {
        // A row's key is its id and its account together, read through the roles as a delegate
        // would read them.
        const auto keyAt = [&model](int row) {
            const QModelIndex at = model.index(row);
            return EmailKey{at.data(EmailListModel::IdRole).toString(),
                            QUuid(at.data(EmailListModel::AccountIdRole).toString())};
        };
        const auto readAll = [this, &model, keyAt] {
            keys.clear();
            for (int row = 0; row < model.rowCount(); ++row)
                keys.append(keyAt(row));
        };
        // Takes the starting rows before any signal is counted; a mirror made ahead of the first
        // setEmails would count that call too.
        readAll();
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this, readAll] {
            ++resets;
            readAll();
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int first, int last) {
            ++removals;
            // `first` and `last` are both part of the run: rows 44 to 46 are 46 - 44 + 1 = 3 keys.
            keys.remove(first, last - first + 1);
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this, keyAt](const QModelIndex&, int first, int last) {
            ++inserts;
            // The new keys are read from the model while it is still sending the signal, so its
            // rows must at that moment match the signals sent so far. Going upwards puts each key
            // at its final row, because those before it are already in.
            for (int row = first; row <= last; ++row)
                keys.insert(row, keyAt(row));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model,
                         [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
            ++moves;
            // Qt gives the target as the row to insert before, counted while the moved row is
            // still in its old place; QList::move wants the final index. Moving row 2 to before
            // row 5 ends at index 4, while moving row 39 to before row 0 ends at 0. One key is
            // moved per signal, so the replay holds only for moves of a single row.
            keys.move(from, to > from ? to - 1 : to);
        });
    }

    QList<EmailKey> keys;
    // These count signals, not rows: a run of three rows leaving at once adds one to `removals`.
    int resets = 0;
    int removals = 0;
    int inserts = 0;
    int moves = 0;
};

// The rows a model shows when handed `emails` afresh.
QList<EmailKey> freshRows(const QList<Email>& emails, const QString& search, SortOrder order)
{
    // Search and order are set while the model is still empty, so the rows come from a single pass
    // with nothing kept from an earlier list. That makes the result a yardstick for a model that
    // got there by steps. setEmails shows its rows before it returns, so no waiting is needed here
    // even for thousands of messages.
    EmailListModel model;
    model.setSearchText(search);
    model.setSortOrder(order);
    model.setEmails(emails);
    return model.visibleKeys();
}

} // namespace

// Qt Test runs the private slots as test functions, and calls a function once for each row of the
// `_data` slot that bears its name. Every test makes its own model, so none depends on what
// another left behind.
class EmailListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sorting by sender has its own test, as it needs senders that differ in kind.
    void sortsStablyInFourOrders_data()
    {
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<SortOrder>("order");
        QTest::addColumn<QStringList>("expected");

        // Subjects compare by code point, not by the rules of a language: B is 0x42, Z is 0x5A and
        // a is 0x61.
        QTest::newRow("upper case before lower case")
            << QStringList{u"apple"_s, u"Banana"_s, u"Zoo"_s} << SortOrder::Subject
            << QStringList{u"Banana"_s, u"Zoo"_s, u"apple"_s};
        // é written decomposed and precomposed compares as one text.
        QTest::newRow("canonical form") << QStringList{u"e\u0301b"_s, u"\u00e9a"_s} << SortOrder::Subject
                                        << QStringList{u"\u00e9a"_s, u"e\u0301b"_s};
        // By UTF-16 units the surrogate pair (D83D...) would sort first.
        QTest::newRow("code points from U+E000 up")
            << QStringList{u"\U0001F600"_s, u"\uE000"_s, u"\uFFFD"_s} << SortOrder::Subject
            << QStringList{u"\uE000"_s, u"\uFFFD"_s, u"\U0001F600"_s};
        // S (0x53) comes before s (0x73), so letter case is not ignored in sorting, though it is
        // in searching.
        QTest::newRow("equal subjects keep the list order")
            << QStringList{u"same"_s, u"Same"_s, u"same"_s} << SortOrder::Subject
            << QStringList{u"Same"_s, u"same"_s, u"same"_s};
        QTest::newRow("newest first") << QStringList{u"a"_s, u"b"_s, u"c"_s} << SortOrder::DateDescending
                                      << QStringList{u"c"_s, u"b"_s, u"a"_s};
        QTest::newRow("oldest first") << QStringList{u"b"_s, u"c"_s, u"a"_s} << SortOrder::DateAscending
                                      << QStringList{u"b"_s, u"c"_s, u"a"_s};
    }

    void sortsStablyInFourOrders()
    {
        QFETCH(QStringList, subjects);
        QFETCH(SortOrder, order);
        QFETCH(QStringList, expected);

        EmailListModel model;
        // The tester listens to the model's signals and checks that rows, indexes and signals fit
        // together; a breach fails the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEmails(withSubjects(subjects));
        // Setting the order after the messages makes the model sort again rows that it already
        // shows.
        model.setSortOrder(order);

        QCOMPARE(subjectsOf(model), expected);
    }

    // Newest first is not oldest first turned round: a reversed list would show "third", "second",
    // "first" here, whereas equal dates keep the order of the list in both directions.
    void equalDatesKeepTheirOrderBothWays()
    {
        QList<Email> emails = withSubjects({u"first"_s, u"second"_s, u"third"_s});
        for (Email& email : emails)
            email.receivedDate = emails.constFirst().receivedDate;
        EmailListModel model;
        model.setEmails(emails);

        QCOMPARE(subjectsOf(model), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
        model.setSortOrder(SortOrder::DateAscending);
        QCOMPARE(subjectsOf(model), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    }

    void sortsBySenderNameOrAddress()
    {
        QList<Email> emails = withSubjects({u"named"_s, u"no name"_s, u"empty name"_s});
        emails[0].from = EmailAddress{u"Mia"_s, u"a@example.com"_s};
        emails[1].from = EmailAddress{std::nullopt, u"bob@example.com"_s};
        emails[2].from = EmailAddress{u""_s, u"zed@example.com"_s};
        EmailListModel model;
        model.setEmails(emails);
        model.setSortOrder(SortOrder::Sender);

        QCOMPARE(subjectsOf(model), (QStringList{u"empty name"_s, u"named"_s, u"no name"_s}));
    }

    // The fields searched are the subject, the sender's name, the sender's address and the
    // snippet. Expected rows are listed newest first, so the message put in last leads.
    void searchesFourFields_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty keeps all") << u""_s << QStringList{u"Café menu"_s, u"Invoice"_s, u"Hello"_s};
        QTest::newRow("letter case ignored") << u"INVOICE"_s << QStringList{u"Invoice"_s};
        QTest::newRow("accents count") << u"cafe"_s << QStringList{};
        QTest::newRow("accented matches") << u"CAFÉ"_s << QStringList{u"Café menu"_s};
        QTest::newRow("sender address without name") << u"billing@"_s << QStringList{u"Invoice"_s};
        QTest::newRow("sender name") << u"ann lee"_s << QStringList{u"Hello"_s};
        QTest::newRow("snippet") << u"lunch"_s << QStringList{u"Café menu"_s};
        QTest::newRow("not trimmed") << u" menu"_s << QStringList{u"Café menu"_s};
        // If the search text were trimmed, two spaces would become an empty text and keep all
        // three messages.
        QTest::newRow("spaces only where there are spaces") << u"  "_s << QStringList{};
        QTest::newRow("recipients not searched") << u"me@example.com"_s << QStringList{};
    }

    void searchesFourFields()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);

        QList<Email> emails = withSubjects({u"Hello"_s, u"Invoice"_s, u"Café menu"_s});
        emails[0].from = EmailAddress{u"Ann Lee"_s, u"ann@example.com"_s};
        emails[1].from = EmailAddress{std::nullopt, u"billing@shop.example"_s};
        emails[2].snippet = u"Today's lunch"_s;
        // All messages get the same recipient, so a search that looked at recipients would show
        // three rows instead of none.
        for (Email& email : emails)
            email.to = {EmailAddress{std::nullopt, u"me@example.com"_s}};
        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEmails(emails);
        model.setSearchText(search);

        QCOMPARE(subjectsOf(model), expected);
        QCOMPARE(model.rowCount(), expected.size());
    }

    // A preview reads as one paragraph (a tab would line up what follows it
    // in columns, a line's end leaves a gap), and says where the mail
    // service cut it short of the body.
    void previewsFlowAsOneParagraph()
    {
        QList<Email> emails = withSubjects({u"a"_s, u"b"_s});
        // Any run of white space becomes one space: the tab, and the two spaces before "each". The
        // line break followed by a space in the summary does too.
        emails[0].snippet = u"Item\tQty  each"_s;
        emails[0].aiSummary = u"Pay\tby\n Friday"_s;
        // The snippet stops inside "meeting", and the body shows that the text goes on. The broken
        // word "mee" is dropped and the ellipsis follows the last whole word.
        emails[1].snippet = u"Hi Ada,  Could you review the figures before Thursday's mee"_s;
        emails[1].body = u"<p>Hi Ada,</p><p>Could you review the figures before Thursday's meeting?</p>"_s;
        EmailListModel model;
        model.setEmails(emails);
        // Newest first.
        QCOMPARE(model.data(model.index(1), EmailListModel::SnippetRole).toString(), u"Item Qty each"_s);
        QCOMPARE(model.data(model.index(1), EmailListModel::SummaryRole).toString(), u"Pay by Friday"_s);
        QCOMPARE(model.data(model.index(0), EmailListModel::SnippetRole).toString(),
                 u"Hi Ada, Could you review the figures before Thursday's…"_s);
    }

    // A card's preview is made once per message and kept, yet a message
    // that comes back with another preview, body or body format shows the
    // preview these make.
    void aKeptPreviewFollowsItsMessage_data()
    {
        using Format = std::optional<BodyFormat>;
        // Qt Test demands that a value have exactly its column's type, which is why the rows wrap
        // each format in Format(...) and why QFETCH names the same type.
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("newSnippet");
        QTest::addColumn<QString>("newBody");
        QTest::addColumn<Format>("newFormat");
        QTest::addColumn<QString>("newShown");
        // Only the body changes. At first it ends where the snippet does, so nothing is added;
        // then "Thursday." follows, and the unchanged snippet gets an ellipsis. As it stopped at
        // the end of a word, no word is lost.
        QTest::addRow("the body goes on")
            << u"Please review the tab before"_s << u"Please review the tab before"_s << Format(BodyFormat::plain)
            << u"Please review the tab before"_s << u"Please review the tab before"_s
            << u"Please review the tab before Thursday."_s << Format(BodyFormat::plain)
            << u"Please review the tab before…"_s;
        // The full stop gives way to the ellipsis while the body goes on, and returns once the
        // snippet covers the whole body.
        QTest::addRow("the preview grows")
            << u"See you at noon."_s << u"See you at noon. Bring the slides."_s << Format() << u"See you at noon…"_s
            << u"See you at noon. Bring the slides."_s << u"See you at noon. Bring the slides."_s << Format()
            << u"See you at noon. Bring the slides."_s;
        // Only the format changes. Read as HTML the body says just "Your invoice"; read as plain
        // text the closing tag is text that follows the snippet, so the preview counts as cut
        // short.
        QTest::addRow("the body is plain text")
            << u"Your invoice"_s << u"<p>Your invoice</p>"_s << Format(BodyFormat::html) << u"Your invoice"_s
            << u"Your invoice"_s << u"<p>Your invoice</p>"_s << Format(BodyFormat::plain) << u"Your invoice…"_s;
    }
    void aKeptPreviewFollowsItsMessage()
    {
        using Format = std::optional<BodyFormat>;
        QFETCH(QString, snippet);
        QFETCH(QString, body);
        QFETCH(Format, format);
        QFETCH(QString, newSnippet);
        QFETCH(QString, newBody);
        QFETCH(Format, newFormat);
        QList<Email> emails = withSubjects({u"a"_s, u"b"_s});
        // The second message is the newer one, so its preview is at row 0. The dates stay as they
        // are, and it is still there after the second setEmails.
        emails[1].snippet = snippet;
        emails[1].body = body;
        emails[1].bodyFormat = format;
        EmailListModel model;
        model.setEmails(emails);
        const auto preview = [&model] { return model.data(model.index(0), EmailListModel::SnippetRole).toString(); };
        QTEST(preview(), "shown");
        // Asked again, as a card made anew asks.
        QTEST(preview(), "shown");

        // The id and account stay the same, so the model meets a message it already has a preview
        // for; a preview kept by key alone would still give the old text.
        emails[1].snippet = newSnippet;
        emails[1].body = newBody;
        emails[1].bodyFormat = newFormat;
        model.setEmails(emails);
        QTEST(preview(), "newShown");
    }

    // The card's one-line texts: a tab or a line break is a space, and a
    // message without a sender address names its sender anyway.
    void cardTextsKeepToOneLine_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("shownSubject");
        QTest::addRow("tabs") << std::optional(u"Ann\tLee"_s) << u"ann@example.com"_s << u"Q1\tplan\nfinal"_s
                              << u"Ann Lee"_s << u"Q1 plan final"_s;
        QTest::addRow("a name, no address")
            << std::optional(u"Weekly digest"_s) << QString() << u"News"_s << u"Weekly digest"_s << u"News"_s;
        // An empty name counts as no name on the card, and the address stands in for it. Only when
        // both are lacking does the card say "Unknown sender".
        QTest::addRow("an empty name") << std::optional(QString()) << u"ann@example.com"_s << u"Hi"_s
                                       << u"ann@example.com"_s << u"Hi"_s;
        QTest::addRow("nobody") << std::optional<QString>() << QString() << u"Hi"_s << u"Unknown sender"_s << u"Hi"_s;
    }

    void cardTextsKeepToOneLine()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, address);
        QFETCH(QString, subject);
        QList<Email> emails = withSubjects({subject});
        emails[0].from = {name, address};
        // The trailing tab turns into a space that stays: one-line texts swap characters but do
        // not trim the ends.
        emails[0].to = {{std::nullopt, u"me@example.com\t"_s}};
        EmailListModel model;
        model.setEmails(emails);
        QTEST(model.data(model.index(0), EmailListModel::SenderRole).toString(), "sender");
        QTEST(model.data(model.index(0), EmailListModel::SubjectRole).toString(), "shownSubject");
        QCOMPARE(model.data(model.index(0), EmailListModel::RecipientRole).toString(), u"me@example.com "_s);
    }

    void aChangedMessageUpdatesOnlyItsRow()
    {
        QList<Email> emails = withSubjects({u"a"_s, u"b"_s, u"c"_s});
        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEmails(emails);
        // The spies start after the first list is in, so the signals that brought it are not
        // counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // Flipping the flag makes a change whatever value the sample message starts with. The date
        // is untouched, so the row keeps its place.
        emails[1].isRead = !emails[1].isRead;
        model.setEmails(emails);

        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model.data(model.index(1), EmailListModel::IsReadRole).toBool(), emails[1].isRead);
    }

    // Each row gives the number of signals expected, in the order removals, inserts, moves,
    // resets. Message m<i> of fifty stands at row 49 - i, newest first, so neighbours in the list
    // are neighbours on screen and leave in a single removal.
    void newMessagesChangeRowsInPlace_data()
    {
        QTest::addColumn<QList<Email>>("before");
        QTest::addColumn<QList<Email>>("after");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<int>>("removalsInsertsMovesResets");

        const QList<Email> fifty = dated(50);
        QList<Email> oneLeft = fifty;
        oneLeft.removeAt(20);
        QList<Email> twoRunsLeft = fifty;
        // The later run is removed first, so that index 3 still means m3 afterwards. m30 leaves
        // row 19 and m3 to m5 leave rows 44 to 46: two separate runs, two signals.
        twoRunsLeft.remove(30, 1);
        twoRunsLeft.remove(3, 3);
        QList<Email> newer = fifty;
        // m10 goes from 10 to 70 minutes after 9:00, past m49 at 49 minutes, so it moves from row
        // 39 to row 0.
        newer[10].receivedDate = newer[10].receivedDate.addSecs(3600);
        QList<Email> reversed = fifty;
        // All the dates differ, so the order of the list decides nothing and no row may change.
        std::reverse(reversed.begin(), reversed.end());
        // Compared with fifty, m49 and m0 are gone, the top and bottom rows, which makes two
        // removals. m101 and m100 arrive side by side at the top, which makes one insert.
        QList<Email> twoNewAndOneGone = fifty.mid(0, 49) + dated(2, 100);
        twoNewAndOneGone.removeAt(0);

        QTest::newRow("one of fifty leaves") << fifty << oneLeft << u""_s << QList<int>{1, 0, 0, 0};
        QTest::newRow("a sync adds the newest") << fifty.mid(0, 49) << fifty << u""_s << QList<int>{0, 1, 0, 0};
        QTest::newRow("two runs leave") << fifty << twoRunsLeft << u""_s << QList<int>{2, 0, 0, 0};
        QTest::newRow("a later date moves one") << fifty << newer << u""_s << QList<int>{0, 0, 1, 0};
        QTest::newRow("the creator's order alone") << fifty << reversed << u""_s << QList<int>{0, 0, 0, 0};
        QTest::newRow("removals and inserts together") << fifty << twoNewAndOneGone << u""_s << QList<int>{2, 1, 0, 0};
        QTest::newRow("into an empty list") << QList<Email>{} << fifty << u""_s << QList<int>{0, 1, 0, 0};
        // Emptying the list is one removal and filling an empty one is one insert; a reset is kept
        // for the case below, where both lists have messages but share none.
        QTest::newRow("down to no message") << fifty << QList<Email>{} << u""_s << QList<int>{1, 0, 0, 0};
        QTest::newRow("a whole new list") << fifty << dated(50, 100) << u""_s << QList<int>{0, 0, 0, 1};
        // "Subject 2" finds 2 and 20 to 29.
        QTest::newRow("a searched row leaves") << fifty << oneLeft << u"Subject 2"_s << QList<int>{1, 0, 0, 0};
        // m30, m3, m4 and m5 do not match the search, so a view hears nothing of their leaving.
        QTest::newRow("a hidden row leaves") << fifty << twoRunsLeft << u"Subject 2"_s << QList<int>{0, 0, 0, 0};
    }

    // A view keeps its place: each change of the messages reaches it as the
    // removals, inserts and moves it is, never as a reset unless nothing of
    // the list stays, and replaying them gives exactly the new rows.
    void newMessagesChangeRowsInPlace()
    {
        QFETCH(QList<Email>, before);
        QFETCH(QList<Email>, after);
        QFETCH(QString, search);
        QFETCH(QList<int>, removalsInsertsMovesResets);

        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The search is in place before the first list, so the mirror starts from the searched
        // rows.
        model.setSearchText(search);
        model.setEmails(before);
        const RowMirror mirror(model);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        model.setEmails(after);

        QCOMPARE((QList<int>{mirror.removals, mirror.inserts, mirror.moves, mirror.resets}),
                 removalsInsertsMovesResets);
        QCOMPARE(resets.size(), removalsInsertsMovesResets.at(3));
        QCOMPARE(removed.size(), removalsInsertsMovesResets.at(0));
        // Right counts alone could still come with wrong rows, so the rows are checked against a
        // new model, and then the replay against the rows.
        QCOMPARE(model.visibleKeys(), freshRows(after, search, SortOrder::DateDescending));
        QCOMPARE(mirror.keys, model.visibleKeys());
        // rowOf has to be the inverse of visibleKeys after the change, as a row number kept from
        // before it would now point at another message.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.rowOf(model.visibleKeys().at(row)), row);
    }

    void randomChangesReplayExactly_data()
    {
        QTest::addColumn<SortOrder>("order");
        QTest::addColumn<QString>("search");
        for (const SortOrder order :
             {SortOrder::DateDescending, SortOrder::DateAscending, SortOrder::Subject, SortOrder::Sender}) {
            // The row is named after the enum's key, so a failure tells which order it came from.
            const QByteArray name = QMetaEnum::fromType<SortOrder>().valueToKey(int(order));
            QTest::addRow("%s", name.constData()) << order << u""_s;
            QTest::addRow("%s, searched", name.constData()) << order << u"Subject 1"_s;
        }
    }

    // Removals, arrivals, new dates, subjects and senders and a new creator's order,
    // several at once: the signals always describe the change exactly.
    void randomChangesReplayExactly()
    {
        QFETCH(SortOrder, order);
        QFETCH(QString, search);

        // The fixed seed gives the same edits on each run, so a failure can be repeated.
        QRandomGenerator random(36);
        QList<Email> emails = dated(120);
        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSortOrder(order);
        model.setSearchText(search);
        model.setEmails(emails);
        const RowMirror mirror(model);
        // New ids start well above the first 120 (m0 to m119), so a message that arrives never has
        // the key of one already there.
        int next = 1000;
        for (int round = 0; round < 150; ++round) {
            // The upper bound is left out: one to six edits go into each round, and the model sees
            // them as one change.
            for (int edits = random.bounded(1, 7); edits > 0; --edits) {
                const int at = random.bounded(int(emails.size()));
                switch (random.bounded(6)) {
                case 0:
                    emails.removeAt(at);
                    break;
                case 1: {
                    Email email = dated(1, next++).constFirst();
                    // m1000 would be received 1000 minutes after 9:00, later than all the first
                    // messages; going back by up to 1999 minutes spreads arrivals over the list
                    // instead of putting them all at one end.
                    email.receivedDate = email.receivedDate.addSecs(-60 * random.bounded(2000));
                    emails.insert(at, email);
                    break;
                }
                case 2:
                    // Whole minutes make equal dates likely, and then the order of the list
                    // decides, which the inserts and swaps change as well.
                    emails[at].receivedDate = emails[at].receivedDate.addSecs(60 * random.bounded(-500, 500));
                    break;
                case 3:
                    // The new number may start with 1 or not, so under the search "Subject 1" a
                    // message can come into view or drop out of it.
                    emails[at].subject = u"Subject %1"_s.arg(random.bounded(300));
                    break;
                case 4:
                    emails[at].from.address = u"p%1@example.com"_s.arg(random.bounded(300));
                    break;
                default:
                    emails.swapItemsAt(at, random.bounded(int(emails.size())));
                }
            }
            model.setEmails(emails);
            // Checked in each round, so that a failure shows at the change that caused it and not
            // many rounds later.
            QCOMPARE(model.visibleKeys(), freshRows(emails, search, order));
            QCOMPARE(mirror.keys, model.visibleKeys());
        }
        QCOMPARE(mirror.resets, 0);
        // A model that took rows out and put them back in would also replay exactly; this makes
        // sure that some changes were sent as moves.
        QVERIFY(mirror.moves > 0);
    }

    void aLongListIsTakenOverOnceReady_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a later long list") << u"later list"_s;
        QTest::newRow("a search") << u"search"_s;
        QTest::newRow("a short list") << u"short list"_s;
    }

    // A long list is prepared on a worker and taken over on a later turn;
    // whatever comes in the meantime wins, and no older preparation is
    // taken over after it.
    void aLongListIsTakenOverOnceReady()
    {
        QFETCH(QString, meanwhile);

        // Long enough to go to the worker, while the five messages set below are shown at once.
        const QList<Email> first = dated(3000);
        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEmails(dated(5));
        const RowMirror mirror(model);
        model.setEmailsInBackground(first);
        // The old rows stay until the prepared list is taken over, and that cannot happen before
        // the event loop runs.
        QCOMPARE(model.rowCount(), 5);

        QList<Email> expected = first;
        QString search;
        if (meanwhile == u"later list"_s) {
            // m10 to m2509 overlap the first list but differ from it at both ends, so taking over
            // the wrong one would show.
            expected = dated(2500, 10);
            model.setEmailsInBackground(expected);
        } else if (meanwhile == u"search"_s) {
            // The search arrives after the preparation began, yet has to apply to the list once
            // taken over: of 3000 messages it finds 29, 290 to 299 and 2900 to 2999, 111 rows.
            search = u"Subject 29"_s;
            model.setSearchText(search);
        } else {
            expected = dated(3, 7);
            model.setEmails(expected);
            // A list set directly shows at once, without waiting for the one still being prepared.
            QCOMPARE(model.rowCount(), 3);
        }
        const QList<EmailKey> rows = freshRows(expected, search, SortOrder::DateDescending);
        QTRY_COMPARE(model.visibleKeys(), rows);
        // The right rows may be there before an older preparation has ended. Waiting for the
        // workers and then handling what they posted gives a late list its chance to appear, and
        // the rows must still be the same.
        test::waitForWorkerPool();
        QCoreApplication::processEvents();
        QCOMPARE(model.visibleKeys(), rows);
        QCOMPARE(mirror.keys, rows);
        // emails() holds the messages hidden by the search too: 3000 here, even when 111 rows
        // show.
        QCOMPARE(model.emails().size(), expected.size());
    }

    // On a loaded machine the preparation can end before the model has
    // attached what takes it over, its thread going on only after that: the
    // list is taken over once all the same.
    void aPreparationThatEndsAtOnceIsTakenOverOnce()
    {
        const QList<Email> emails = dated(3000);
        EmailListModel model;
        model.setEmails(dated(5));
        // Made after the five messages are set, so that it counts only the long list.
        const QSignalSpy taken(&model, &EmailListModel::listTaken);
        {
            // The forced order applies only to the call in this block and ends before the waiting
            // starts.
            const test::FinishedBeforeAttached order;
            model.setEmailsInBackground(emails);
        }
        QTRY_COMPARE(taken.size(), 1);
        // One takeover is not yet proof: a second could still be on its way, so everything pending
        // is run before counting again.
        test::waitForWorkerPool();
        QCoreApplication::processEvents();
        QCOMPARE(taken.size(), 1);
        QCOMPARE(model.visibleKeys(), freshRows(emails, {}, SortOrder::DateDescending));
    }

    void aLongListsTextFollowsItsChangedMessages_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<SortOrder>("order");
        QTest::newRow("search") << u"Subject 29"_s << SortOrder::DateDescending;
        QTest::newRow("subject order") << QString() << SortOrder::Subject;
        QTest::newRow("sender order, search") << u"Subject 1"_s << SortOrder::Sender;
    }

    // The text of a long list is worked out on the worker; a message that
    // stays the same keeps what was worked out for it, a changed one is
    // searched and sorted by its new text.
    void aLongListsTextFollowsItsChangedMessages()
    {
        QFETCH(QString, search);
        QFETCH(SortOrder, order);

        EmailListModel model;
        model.setSearchText(search);
        model.setSortOrder(order);
        QList<Email> emails = dated(3000);
        model.setEmailsInBackground(emails);
        QTRY_COMPARE(model.visibleKeys(), freshRows(emails, search, order));

        // m29 no longer matches "Subject 29" and has to drop out of that search; in subject order
        // "Renamed" goes ahead of every "Subject", as R comes before S. m1500 moves up beside m1,
        // whose subject it now shares.
        emails[29].subject = u"Renamed"_s;
        emails[29].from = EmailAddress{u"Zed"_s, u"zed@example.com"_s};
        emails[1500].subject = u"Subject 1"_s;
        emails[7].from = EmailAddress{u"Aaron"_s, u"aaron@example.com"_s};
        emails.append(dated(1, 3000));
        model.setEmailsInBackground(emails);
        const QList<EmailKey> rows = freshRows(emails, search, order);
        QTRY_COMPARE(model.visibleKeys(), rows);
        // Clearing the search and setting it again filters the list anew from the text the model
        // now holds. Text left over from before the change would bring m29 back here, even if the
        // rows had been right just before.
        model.setSearchText(QString());
        model.setSearchText(search);
        QCOMPARE(model.visibleKeys(), rows);
    }

    void findsRowsByKey()
    {
        const QList<Email> emails = withSubjects({u"a"_s, u"b"_s, u"c"_s});
        EmailListModel model;
        model.setEmails(emails);

        // "a" is the oldest of three, so it is in the last row.
        QCOMPARE(model.rowOf(emails[0].key()), 2);
        // The same id in another account is another message, so the id alone must not find a row.
        QCOMPARE(model.rowOf(EmailKey{emails[0].id, test::sampleAccountId(u"B"_s)}), -1);
        model.setSearchText(u"zzz"_s);
        // -1 means that no row shows the message, which also holds for one that is in the list but
        // hidden by the search.
        QCOMPARE(model.rowOf(emails[0].key()), -1);
    }
};

QM_TEST_MAIN(EmailListModelTest)

} // namespace tst_emaillistmodel

#include "tst_emaillistmodel.moc"
