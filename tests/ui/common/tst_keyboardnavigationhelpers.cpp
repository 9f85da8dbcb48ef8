/*
 * Replays short sequences of arrow keys over a list of rows and compares the state they leave:
 * focused row, selection, range anchor and last choice. Each table row gives the starting state
 * and the keys as text; the test splits the text and feeds one key at a time to
 * handleArrowNavigation, which changes the four values in place. The result of one key is
 * therefore the input of the next, and only the final state is compared.
 */
#include "TestMain.h"

#include "ui/common/KeyboardNavigationHelpers.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tst_keyboardnavigationhelpers {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The table's columns hold plain strings, so an empty one stands for "no focus" or "no anchor" and
// becomes nullopt here.
std::optional<QString> optionalName(const QString& name)
{
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// A QSet has no fixed order, so the names are sorted before comparing; the expected selections in
// the table must be written in alphabetical order.
QStringList sortedNames(const QSet<QString>& names)
{
    QStringList list(names.cbegin(), names.cend());
    list.sort();
    return list;
}

} // namespace

// Arrow keys over a list of rows named by letters. A key sequence is written
// as words: "down", "up", "S-down", "S-up" (Shift held).
class TestKeyboardNavigationHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arrowKeys_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expectedFocus");
        QTest::addColumn<QStringList>("expectedSelected");
        QTest::addColumn<QString>("expectedAnchor");
        QTest::addColumn<QString>("expectedLast");

        const QStringList rows{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s};
        QTest::newRow("empty list changes nothing") << QStringList() << u"B"_s << QStringList{u"B"_s} << u"B"_s
                                                    << u"S-down"_s << u"B"_s << QStringList{u"B"_s} << u"B"_s << u"z"_s;
        // Without a usable focus even a Shift arrow only puts the focus on the first row: no range
        // starts, so selection, anchor and last choice stay as they were.
        QTest::newRow("no focus: the first row, nothing selected")
            << rows << QString() << QStringList() << QString() << u"S-down"_s << u"A"_s << QStringList() << QString()
            << u"z"_s;
        QTest::newRow("focus hidden by a search: the first row")
            << rows << u"X"_s << QStringList{u"C"_s} << u"X"_s << u"S-up"_s << u"A"_s << QStringList{u"C"_s} << u"X"_s
            << u"z"_s;
        QTest::newRow("Shift-Down twice from row 2")
            << rows << u"B"_s << QStringList() << QString() << u"S-down S-down"_s << u"D"_s
            << QStringList{u"B"_s, u"C"_s, u"D"_s} << u"B"_s << u"D"_s;
        QTest::newRow("then Shift-Up shrinks the range")
            << rows << u"B"_s << QStringList() << QString() << u"S-down S-down S-up"_s << u"C"_s
            << QStringList{u"B"_s, u"C"_s} << u"B"_s << u"C"_s;
        // With B as anchor the selection goes from B, C to B alone, then to A, B: the anchor stays
        // selected while the range grows on its other side.
        QTest::newRow("past the anchor the range flips")
            << rows << u"B"_s << QStringList() << QString() << u"S-down S-up S-up"_s << u"A"_s
            << QStringList{u"A"_s, u"B"_s} << u"B"_s << u"A"_s;
        // The range reaches from B to D at its widest, so E, selected beforehand, is never touched
        // by its shrinking.
        QTest::newRow("a row the range never covers stays")
            << rows << u"B"_s << QStringList{u"E"_s} << QString() << u"S-down S-down S-up"_s << u"C"_s
            << QStringList{u"B"_s, u"C"_s, u"E"_s} << u"B"_s << u"C"_s;
        // D was selected before the range reached it, but is lost when the range shrinks from B..D
        // to B..C: what a range has covered is not restored.
        QTest::newRow("a row the range covers and leaves is dropped")
            << rows << u"B"_s << QStringList{u"D"_s} << QString() << u"S-down S-down S-up"_s << u"C"_s
            << QStringList{u"B"_s, u"C"_s} << u"B"_s << u"C"_s;
        // The first range leaves B and C selected. The plain arrow moves the focus to D and keeps
        // them, and the next Shift-Down starts a new range at D, adding D and E.
        QTest::newRow("a plain arrow moves the focus and closes the range")
            << rows << u"B"_s << QStringList() << QString() << u"S-down down S-down"_s << u"E"_s
            << QStringList{u"B"_s, u"C"_s, u"D"_s, u"E"_s} << u"D"_s << u"E"_s;
        QTest::newRow("at the end nothing changes, the anchor stays")
            << rows << u"E"_s << QStringList{u"D"_s, u"E"_s} << u"D"_s << u"down"_s << u"E"_s
            << QStringList{u"D"_s, u"E"_s} << u"D"_s << u"z"_s;
        // X is not among the rows, so no range can be drawn from it to the focus.
        QTest::newRow("a hidden anchor: the focus moves, nothing else")
            << rows << u"B"_s << QStringList{u"B"_s} << u"X"_s << u"S-down"_s << u"C"_s << QStringList{u"B"_s} << u"X"_s
            << u"z"_s;
    }

    void arrowKeys()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, focus);
        QFETCH(QStringList, selected);
        QFETCH(QString, anchor);
        QFETCH(QString, keys);
        QFETCH(QString, expectedFocus);
        QFETCH(QStringList, expectedSelected);
        QFETCH(QString, expectedAnchor);
        QFETCH(QString, expectedLast);

        std::optional<QString> focused = optionalName(focus);
        QSet<QString> selection(selected.cbegin(), selected.cend());
        std::optional<QString> rangeAnchor = optionalName(anchor);
        // "z" marks a last choice no key may change.
        std::optional<QString> last = u"z"_s;
        for (const QString& key : keys.split(u' ')) {
            // Any word that does not end in "down" counts as up, so a new table row must spell its
            // keys exactly.
            const ArrowDirection direction = key.endsWith(u"down") ? ArrowDirection::down : ArrowDirection::up;
            // The rows are their own names here, so std::identity serves as the function that
            // gives a row's id.
            KeyboardNavigationHelpers::handleArrowNavigation(direction, key.startsWith(u"S-"), rows, std::identity(),
                                                             focused, selection, rangeAnchor, &last);
        }
        QCOMPARE(focused, optionalName(expectedFocus));
        QCOMPARE(sortedNames(selection), expectedSelected);
        QCOMPARE(rangeAnchor, optionalName(expectedAnchor));
        QCOMPARE(last, optionalName(expectedLast));
    }
};

QM_TEST_MAIN(TestKeyboardNavigationHelpers)

} // namespace tst_keyboardnavigationhelpers

#include "tst_keyboardnavigationhelpers.moc"
