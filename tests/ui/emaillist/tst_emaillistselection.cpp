/*
 * Drives the selection rules of an email list without a window: taps, toggles, ranges, arrow keys,
 * select-all and pruning. Rows are keys m0, m1 and so on of one fixed account, and most tests read
 * the selection back as row numbers. Range and arrow calls are handed the visible rows by the
 * caller, so a test decides for each call what is on screen. The tests on click timing pass in a
 * clock that reads a local variable and move it by hand.
 */
#include "TestMain.h"

#include "ui/emaillist/EmailListSelection.h"

namespace tst_emaillistselection {

using namespace qm;
using namespace Qt::StringLiterals;
using Direction = EmailListSelection::Direction;

namespace {

const QUuid account = QUuid::fromString(u"{00000000-0000-0000-0000-00000000000a}"_s);

EmailKey row(int i)
{
    return {u"m%1"_s.arg(i), account};
}

QList<EmailKey> rows(int count)
{
    QList<EmailKey> result;
    for (int i = 0; i < count; ++i)
        result.append(row(i));
    return result;
}

// Answers in list order, not in the order of selection, and sees nothing at or beyond count, so
// count has to cover every row a test may select.
QList<int> selectedRows(const EmailListSelection& selection, int count)
{
    QList<int> result;
    for (int i = 0; i < count; ++i) {
        if (selection.isSelected(row(i)))
            result.append(i);
    }
    return result;
}

} // namespace

class EmailListSelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tellsDoubleClicksByTime_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("secondRow");
        QTest::addColumn<bool>("isDouble");

        QTest::newRow("0.29 s on one row") << 0.29 << 0 << true;
        QTest::newRow("0.31 s on one row") << 0.31 << 0 << false;
        // Speed alone is not enough: the second tap must also land on the same row.
        QTest::newRow("quick on another row") << 0.1 << 1 << false;
    }

    void tellsDoubleClicksByTime()
    {
        QFETCH(double, gap);
        QFETCH(int, secondRow);
        QFETCH(bool, isDouble);
        double now = 100;
        // The clock captures now by reference, so adding to now moves the time the selection sees;
        // now must outlive the selection.
        EmailListSelection selection([&now] { return now; });

        QVERIFY(!selection.handleTap(row(0)));
        now += gap;
        QCOMPARE(selection.handleTap(row(secondRow)), isDouble);
    }

    void aResetMakesTheNextClickAFirstOne()
    {
        double now = 100;
        EmailListSelection selection([&now] { return now; });
        QVERIFY(!selection.handleTap(row(0)));
        now += 0.1;
        QVERIFY(selection.handleTap(row(0)));
        selection.resetTapTiming();
        now += 0.1;
        // This tap comes at 100.2, just 0.1 s after the one before, a gap that made the second tap
        // a double click.
        QVERIFY(!selection.handleTap(row(0)));
    }

    void shiftClicksExtendFromTheLastClick()
    {
        EmailListSelection selection;
        const QList<EmailKey> visible = rows(10);
        // With no earlier click to start from, a range is just the clicked row.
        selection.rangeSelection(row(4), visible);
        QCOMPARE(selectedRows(selection, 10), (QList<int>{4}));

        selection.singleSelection(row(2));
        selection.toggleSelection(row(9));
        selection.toggleSelection(row(9));
        // Row 9 is switched on and off again, so row 0 is the last one clicked on: the range to 5
        // starts there, not at row 2.
        selection.toggleSelection(row(0));
        selection.rangeSelection(row(5), visible);
        QCOMPARE(selectedRows(selection, 10), (QList<int>{0, 1, 2, 3, 4, 5}));
        selection.rangeSelection(row(8), visible);
        QCOMPARE(selectedRows(selection, 10), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
        QCOMPARE(selection.focused(), row(8));
    }

    void unselectingTheLastClickHandsTheRangeStartOn()
    {
        EmailListSelection selection;
        selection.singleSelection(row(1));
        selection.toggleSelection(row(3));
        // Once row 3 is off again, the range start falls back to row 1, which is still selected.
        // With row 1 off too there is no start left, and the range to 4 holds only row 4.
        selection.toggleSelection(row(3));
        QCOMPARE(selection.lastSelected(), row(1));
        selection.toggleSelection(row(1));
        QCOMPARE(selection.lastSelected(), std::nullopt);
        selection.rangeSelection(row(4), rows(6));
        QCOMPARE(selectedRows(selection, 6), (QList<int>{4}));
    }

    void arrowsMoveTheFocusAndShiftArrowsTheRange()
    {
        EmailListSelection selection;
        const QList<EmailKey> visible = rows(10);
        // Without a focus the first arrow just puts it on row 0; even with Shift held nothing is
        // selected.
        selection.handleArrowKeyNavigation(Direction::down, true, visible);
        QCOMPARE(selection.focused(), row(0));
        QVERIFY(selection.selected().isEmpty());
        selection.handleArrowKeyNavigation(Direction::up, false, visible);
        QCOMPARE(selection.focused(), row(0));

        selection.singleSelection(row(4));
        for (int i = 0; i < 3; ++i)
            selection.handleArrowKeyNavigation(Direction::down, true, visible);
        QCOMPARE(selectedRows(selection, 10), (QList<int>{4, 5, 6, 7}));
        QCOMPARE(selection.rangeAnchor(), row(4));
        // The anchor stays at 4 while the focus goes from 7 back to 6, so the range shrinks and
        // row 7 is dropped.
        selection.handleArrowKeyNavigation(Direction::up, true, visible);
        QCOMPARE(selectedRows(selection, 10), (QList<int>{4, 5, 6}));
        QCOMPARE(selection.focused(), row(6));

        selection.singleSelection(row(9));
        // The last row is a stop: the focus does not wrap round to row 0.
        selection.handleArrowKeyNavigation(Direction::down, false, visible);
        QCOMPARE(selection.focused(), row(9));
    }

    void selectAllTakesOnlyTheVisibleRows()
    {
        EmailListSelection selection;
        selection.singleSelection(row(0));
        // Row 0 is not among the rows passed in, so it loses its selection but keeps the focus.
        selection.selectAll({row(1), row(2)});
        QCOMPARE(selectedRows(selection, 4), (QList<int>{1, 2}));
        QCOMPARE(selection.focused(), row(0));
        QCOMPARE(selection.lastSelected(), std::nullopt);
    }

    void pruningDropsWhatLeftTheList()
    {
        EmailListSelection selection;
        selection.singleSelection(row(1));
        selection.toggleSelection(row(2));
        // Shift and Down from row 2 anchors the range there and takes row 3, which makes rows 1, 2
        // and 3 selected.
        selection.handleArrowKeyNavigation(Direction::down, true, rows(5));
        QCOMPARE(selection.rangeAnchor(), row(2));

        selection.prune({row(1), row(3)});
        QCOMPARE(selectedRows(selection, 5), (QList<int>{1, 3}));
        QCOMPARE(selection.focused(), row(3));
        QCOMPARE(selection.rangeAnchor(), std::nullopt);

        // Row 3 held the focus and goes, so the focus is cleared, while the last selected row
        // falls back to the one that remains.
        selection.prune({row(1)});
        QCOMPARE(selection.lastSelected(), row(1));
        QCOMPARE(selection.focused(), std::nullopt);
    }
};

QM_TEST_MAIN(EmailListSelectionTest)

} // namespace tst_emaillistselection

#include "tst_emaillistselection.moc"
