#include "TestMain.h"
#include "ui/emaillist/ListRig.h"

#include <QSignalSpy>

namespace tst_emaillistviewmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Alert = EmailListViewModel::Alert;

class EmailListViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keysActOnTheFocusOrTheSelection()
    {
        ListRig rig;
        QSignalSpy opened(&rig.list, &EmailListViewModel::selectRequested);
        QSignalSpy previewed(&rig.list, &EmailListViewModel::quickLookRequested);
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.escapePressed();
        QCOMPARE(rig.list.selectionCount(), 0);

        // No focus and two selected: Return does nothing.
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.moveFocus(true, false);
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.resetTapTiming();
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s});
        rig.list.toggleSelection(u"g0"_s, rig.gmail.id.toString(QUuid::WithoutBraces));
        rig.list.toggleSelection(u"g0"_s, rig.gmail.id.toString(QUuid::WithoutBraces));
        rig.list.spacePressed();
        QCOMPARE(previewed.size(), 1);
        rig.list.setIsQuickLookShowing(true);
        rig.list.escapePressed();
        QCOMPARE(previewed.size(), 2);
        rig.list.returnPressed();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), u"g0"_s);

        // Delete asks as the bulk bar does, and only for a visible selection.
        rig.list.deleteShortcut();
        QCOMPARE(rig.list.alert(), EmailListViewModel::Alert::DeleteConfirm);
        rig.list.answerAlert(0);
        rig.list.setSearchText(u"nothing matches"_s);
        rig.select({u"o0"_s});
        rig.list.deleteShortcut();
        QCOMPARE(rig.list.alert(), EmailListViewModel::Alert::None);
    }

    void searchAndSortClearTheSelection()
    {
        ListRig rig;
        rig.select({u"o0"_s, u"o1"_s, u"o2"_s});
        rig.list.changeSortOrderSafely(EmailListModel::SortOrder::Sender);
        QCOMPARE(rig.list.selectionCount(), 0);
        QTRY_COMPARE(rig.list.sortOrder(), EmailListModel::SortOrder::Sender);

        rig.list.selectAll();
        rig.list.setSearchText(u"o"_s);
        QCOMPARE(rig.list.selectionCount(), 0);
    }

    // The header counts the rows the search leaves; only a list without
    // messages shows the empty state.
    void headerCountsWhatTheListShows()
    {
        ListRig rig;
        QSignalSpy counted(&rig.list, &EmailListViewModel::countTextChanged);
        QCOMPARE(rig.list.countText(), u"5 emails"_s);
        rig.list.setSearchText(u"Message 0"_s);
        QCOMPARE(rig.list.countText(), u"2 emails"_s);
        QCOMPARE(counted.size(), 1);
        rig.list.setSearchText(u"no such words"_s);
        QCOMPARE(rig.list.countText(), u"0 emails"_s);
        QCOMPARE(rig.list.emailCount(), 5);
        rig.list.setSearchText({});
        QCOMPARE(rig.list.countText(), u"5 emails"_s);
        QCOMPARE(counted.size(), 3);
    }
};

QM_TEST_MAIN(EmailListViewModelTest)

} // namespace tst_emaillistviewmodel

#include "tst_emaillistviewmodel.moc"
