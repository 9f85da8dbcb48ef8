/*
 * Replays short key scripts against three targets and compares where the focus, selection, range
 * anchor and last selected row end up. One shared table supplies each script and its expected
 * result in row letters; a runner turns letters into ids, applies the keys one by one and turns
 * the final state back into letters. The shared helpers work on plain local variables, while the
 * feed and the email list keep their own selection and are driven through the same two calls.
 * Since expectations hold letters only, the same table serves text ids and UUID ids alike.
 */
#include "TestMain.h"
#include "ui/newsletters/FeedRig.h"

#include "state/mail/MailState.h"
#include "ui/common/KeyboardNavigationHelpers.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/newsletters/NewsletterFeedModel.h"

#include <QUuid>

#include <functional>
#include <memory>

namespace tst_listnavigation {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A letter's position here is also its row index, and the runners convert both ways through it.
// The id lists are built from this string, so positions in both always agree.
const QString letters = u"ABCDE"_s;

// Where a run of keys ends, written in row letters: the focus, the selection
// in row order, the range anchor and the last selected ("" for none).
struct Outcome
{
    QString focus;
    QString selected;
    QString anchor;
    // Can differ from the focus: in "anchor gone" the focus reaches D while this stays on C.
    QString last;
};

// The rows A to E, each known by an id of the kind under test.
QStringList idsFor(bool uuidIds)
{
    QStringList ids;
    // A version 5 UUID is computed from its namespace and name, so each letter gets the same id on
    // every run. The upper-case text differs from the lower-case form QUuid prints, and the
    // lookups by text are case-sensitive, so a list must hand ids back exactly as given.
    for (const QChar letter : letters)
        ids.append(uuidIds ? QUuid::createUuidV5(QUuid(), QString(letter)).toString(QUuid::WithoutBraces).toUpper()
                           : QString(letter));
    return ids;
}

// The keys: "down", "up", "S-down", "S-up", "click:X" (a Ctrl-click on row X)
// and "hide:X" (row X leaves the list).
void addRows(bool withHiddenRows)
{
    // The rows below stream their values in this column order. All five are strings, so a swapped
    // pair would still compile. The names must match those fetched by the tests.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("last");

    // The focus on B, nothing selected: "down down".
    QTest::newRow("Shift-Down from B") << u"down down S-down"_s << u"C"_s << u"BC"_s << u"B"_s << u"C"_s;
    // The first "down" finds no focus and lands on A, the second reaches B. Shift then anchors at
    // B and extends to C and D.
    QTest::newRow("Shift-Down twice") << u"down down S-down S-down"_s << u"D"_s << u"BCD"_s << u"B"_s << u"D"_s;
    QTest::newRow("then Shift-Up shrinks")
        << u"down down S-down S-down S-up"_s << u"C"_s << u"BC"_s << u"B"_s << u"C"_s;
    QTest::newRow("back to the anchor") << u"down down S-down S-down S-up S-up"_s << u"B"_s << u"B"_s << u"B"_s
                                        << u"B"_s;
    // From B to D the range is BCD. Three steps up move the focus to C, B and A; C and D drop out
    // and the range becomes A to B, still anchored at B.
    QTest::newRow("past the anchor flips")
        << u"down down S-down S-down S-up S-up S-up"_s << u"A"_s << u"AB"_s << u"B"_s << u"A"_s;
    // The click selects E and three steps up reach B without selecting anything. The range then
    // spans at most B to D, so E survives next to the final AB.
    QTest::newRow("a row the range never covers stays")
        << u"click:E up up up S-down S-down S-up S-up S-up"_s << u"A"_s << u"ABE"_s << u"B"_s << u"A"_s;
    // D is clicked first, then covered by the range B to D. Shrinking to C removes D although it
    // was selected before the range began.
    QTest::newRow("a row the range covers and leaves is dropped")
        << u"click:D up up S-down S-down S-up"_s << u"C"_s << u"BC"_s << u"B"_s << u"C"_s;
    // The plain "down" moves the focus to D and leaves BC selected. The next Shift-Down anchors at
    // D and adds DE to what is there.
    QTest::newRow("a plain arrow closes the range, the next opens anew")
        << u"down down S-down down S-down"_s << u"E"_s << u"BCDE"_s << u"D"_s << u"E"_s;
    QTest::newRow("no focus: the first row, with Shift too") << u"S-down"_s << u"A"_s << u""_s << u""_s << u""_s;
    QTest::newRow("Up on the first row keeps the range")
        << u"down down S-up S-up S-up"_s << u"A"_s << u"AB"_s << u"B"_s << u"A"_s;
    QTest::newRow("Down on the last row keeps the range")
        << u"down down down down S-down S-down"_s << u"E"_s << u"DE"_s << u"D"_s << u"E"_s;
    // The remaining rows need a runner whose list can lose rows while keeping its selection state.
    if (!withHiddenRows)
        return;
    QTest::newRow("empty list: nothing changes")
        << u"hide:A hide:B hide:C hide:D hide:E S-down down"_s << u""_s << u""_s << u""_s << u""_s;
    QTest::newRow("focus gone: the first row, nothing else")
        << u"down down hide:B S-down"_s << u"A"_s << u""_s << u""_s << u""_s;
    // B is hidden while it anchors the selected range BC. Shift-Down still moves the focus from C
    // to D, but selection, anchor and last selected stay as they were, hidden B included.
    QTest::newRow("anchor gone: the focus moves, the rest stays")
        << u"down down S-down hide:B S-down"_s << u"D"_s << u"BC"_s << u"B"_s << u"C"_s;
}

// The keys run straight against the shared helpers.
template <typename Id>
Outcome runOnHelpers(const QList<Id>& ids, const QString& keys)
{
    // Hiding shrinks this copy only. The full list stays intact, so letters keep their index and a
    // hidden row can still be named in the outcome.
    QList<Id> items = ids;
    std::optional<Id> focus;
    std::optional<Id> anchor;
    std::optional<Id> last;
    QSet<Id> selected;
    const auto idOf = [&ids](QChar letter) { return ids.at(letters.indexOf(letter)); };
    for (const QString& key : keys.split(u' ')) {
        if (key.startsWith(u"hide:"_s)) {
            items.removeOne(idOf(key.back()));
        } else if (key.startsWith(u"click:"_s)) {
            const Id id = idOf(key.back());
            // QSet::remove returns true if the id was present, so this toggles. Last selected and
            // focus move to the row even when the click deselects it; the anchor is left alone.
            if (!selected.remove(id))
                selected.insert(id);
            last = id;
            focus = id;
        } else {
            const bool shift = key.startsWith(u"S-"_s);
            const ArrowDirection direction = key.endsWith(u"down"_s) ? ArrowDirection::down : ArrowDirection::up;
            // Focus, selection, anchor and last selected are updated in place, so each key starts
            // from the state the previous one left.
            KeyboardNavigationHelpers::handleArrowNavigation(direction, shift, items, std::identity(), focus, selected,
                                                             anchor, &last);
        }
    }
    const auto letterOf = [&ids](const std::optional<Id>& id) {
        return id ? QString(letters.at(ids.indexOf(*id))) : QString();
    };
    // A QSet has no fixed order, so walking the full id list gives the letters in row order,
    // hidden rows included.
    QString selectedLetters;
    for (const Id& id : ids) {
        if (selected.contains(id))
            selectedLetters += letterOf(id);
    }
    return {letterOf(focus), selectedLetters, letterOf(anchor), letterOf(last)};
}

QList<QUuid> uuidsOf(const QStringList& texts)
{
    // Keeps the order of the texts, so the index of a UUID still matches its letter.
    QList<QUuid> result;
    for (const QString& text : texts)
        result.append(QUuid::fromString(text));
    return result;
}

// The same keys on a list of messages: the feed or the email list.
template <typename List>
Outcome runOnList(List& list, const QStringList& ids, const QString& keys,
                  const std::function<void(const QString& id)>& hide)
{
    const QString account = test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces);
    const auto idOf = [&ids](QChar letter) { return ids.at(letters.indexOf(letter)); };
    for (const QString& key : keys.split(u' ')) {
        if (key.startsWith(u"hide:"_s))
            hide(idOf(key.back()));
        else if (key.startsWith(u"click:"_s))
            list.toggleSelection(idOf(key.back()), account);
        else
            list.moveFocus(key.endsWith(u"down"_s), key.startsWith(u"S-"_s));
    }
    const EmailListSelection& selection = list.selection();
    // Looks only at the message id of the key; the account is checked just for selected rows,
    // where the lookup below needs both.
    const auto letterOf = [&ids](const std::optional<EmailKey>& key) {
        return key ? QString(letters.at(ids.indexOf(key->id))) : QString();
    };
    QString selectedLetters;
    for (const QString& id : ids) {
        if (selection.isSelected({id, test::sampleAccountId(u"A"_s)}))
            selectedLetters += QString(letters.at(ids.indexOf(id)));
    }
    return {letterOf(selection.focused()), selectedLetters, letterOf(selection.rangeAnchor()),
            letterOf(selection.lastSelected())};
}

} // namespace

// The arrow keys' rules over rows A to E: the shared helpers with text and
// UUID ids, and the newsletter feed and the email list that use them.
class TestListNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpersWithTextIds_data() { addRows(true); }
    void helpersWithTextIds();
    void helpersWithUuidIds_data() { addRows(true); }
    void helpersWithUuidIds();
    void newsletterFeed_data();
    void newsletterFeed();
    void emailList_data();
    void emailList();
};

// A macro rather than a function, because QFETCH and QCOMPARE return from the enclosing function
// on failure: here that ends the test itself. The run is evaluated once, before the expected
// values are fetched.
#define QM_COMPARE_OUTCOME(run)                                                                                        \
    do {                                                                                                               \
        const Outcome outcome = run;                                                                                   \
        QFETCH(QString, focus);                                                                                        \
        QFETCH(QString, selected);                                                                                     \
        QFETCH(QString, anchor);                                                                                       \
        QFETCH(QString, last);                                                                                         \
        QCOMPARE(outcome.focus, focus);                                                                                \
        QCOMPARE(outcome.selected, selected);                                                                          \
        QCOMPARE(outcome.anchor, anchor);                                                                              \
        QCOMPARE(outcome.last, last);                                                                                  \
    } while (false)

void TestListNavigation::helpersWithTextIds()
{
    QFETCH(QString, keys);
    QM_COMPARE_OUTCOME(runOnHelpers(idsFor(false), keys));
}

void TestListNavigation::helpersWithUuidIds()
{
    QFETCH(QString, keys);
    QM_COMPARE_OUTCOME(runOnHelpers(uuidsOf(idsFor(true)), keys));
}

void TestListNavigation::newsletterFeed_data()
{
    addRows(true);
}

void TestListNavigation::newsletterFeed()
{
    QFETCH(QString, keys);
    // Each id kind gets a fresh rig, so no selection or hidden row carries over into the second
    // pass.
    for (const bool uuidIds : {false, true}) {
        test::FeedRig rig;
        const QStringList ids = idsFor(uuidIds);
        rig.state().mail()->setEmails(test::FeedRig::newsletters(ids));
        const auto feed = rig.makeFeed();
        QCOMPARE(feed->rows()->rowCount(), 5);
        const auto hide = [&](const QString& id) {
            // Starts from the ids already excluded, so that several "hide" keys add up; the empty
            // list row hides all five one after another.
            QSet<EmailKey> excluded = rig.state().mail()->temporarilyExcludedEmailIds();
            excluded.insert({id, test::sampleAccountId(u"A"_s)});
            rig.state().mail()->setTemporarilyExcludedEmailIds(excluded);
            // The next key has to act on the shortened list, so the feed is refreshed before the
            // runner goes on.
            feed->refresh();
        };
        QM_COMPARE_OUTCOME(runOnList(*feed, ids, keys, hide));
    }
}

void TestListNavigation::emailList_data()
{
    // The email list drops what leaves its messages, so only rows that keep them.
    addRows(false);
}

void TestListNavigation::emailList()
{
    QFETCH(QString, keys);
    for (const bool uuidIds : {false, true}) {
        test::FeedRig rig;
        const QStringList ids = idsFor(uuidIds);
        const AppContext& context = rig.app.context();
        // Declared after the rig and therefore destroyed before it, while the context it was built
        // from still exists.
        EmailListViewModel list(EmailListViewModel::partsOf(context), EmailListViewModel::servicesOf(context));
        list.setEmails(test::FeedRig::newsletters(ids));
        QCOMPARE(list.model()->rowCount(), 5);
        // The table for this test has no "hide" keys, so the callback is a guard: it records a
        // failure if such a row is ever added.
        QM_COMPARE_OUTCOME(runOnList(list, ids, keys, [](const QString&) { QFAIL("no row leaves the email list"); }));
    }
}

QM_TEST_MAIN(TestListNavigation)

} // namespace tst_listnavigation

#include "tst_listnavigation.moc"
