/*
 * Checks the board that sorts tasks into one rows model per stage, and the menu entries offered
 * for a task. A board test first stores its tasks through a TaskViewsRig and then builds a Board
 * over the rig's state, so the model starts from tasks that already exist. It then acts through
 * the model, or through the task state and service behind it, and reads the columns back as lists
 * of task names. Signal spies, the log and the rig's recorded requests show how a change arrived
 * as well as what it left behind.
 */
#include "TestMain.h"
#include "log/LogCapture.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "models/ActionLearning.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/tasks/TaskBoardModel.h"
#include "ui/tasks/TaskMenuEntries.h"
#include "ui/tasks/TaskRowsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace tst_taskboardmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Keeps the column's row order, so a comparison checks the sorting as well as which tasks are
// there.
QStringList columnNames(const TaskBoardModel& board, TaskStage stage)
{
    return test::taskNames(board.column(stage)->tasks());
}

// Flattens a menu to its titles with "-" for a separator, so one list comparison covers wording,
// order and dividers.
QStringList titles(const QList<TaskMenuEntry>& entries)
{
    QStringList result;
    for (const TaskMenuEntry& entry : entries)
        result.append(entry.action == TaskMenuEntry::Action::separator ? u"-"_s : entry.title);
    return result;
}

// The board of the rig, each column watched by a model tester.
struct Board
{
    // The rig has to outlive the board: the model works on the rig's state, and the callbacks
    // append to the rig's requests.
    explicit Board(test::TaskViewsRig& rig)
        : model(rig.hostDependencies())
    {
        // Stages 0 to 4, the same raw values as in the menu rows below. The testers are attached
        // before the test changes anything, so they see the row signals of each later change.
        for (int stage = 0; stage < 5; ++stage)
            testers.push_back(std::make_unique<QAbstractItemModelTester>(model.column(stage)));
        model.setSelectionCallbacks(rig.recordingCallbacks());
    }

    // Declared before the testers and therefore destroyed after them, since they watch the columns
    // it owns.
    TaskBoardModel model;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

} // namespace

class TestTaskBoardModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void menuPerStage_data();
    void menuPerStage();
    void groupsUnderTheAccountFilterAndSortsEachColumn();
    void aTaskChangeMovesOneRowAndResetsNothing();
    void movesCompletesAndDeletesThroughTheService();
    void aRefusedMoveOnlyLogs();
    void aShiftPressSelectsWithinItsColumn();
};

// The expected menus vary in two ways besides the stage's own rules: a move to the task's current
// stage is left out, and "Not a Task (Learn)" comes before Delete for tasks the model proposed.
void TestTaskBoardModel::menuPerStage_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("isAIDetected");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("inbox, manual") << 0 << false << QStringList{u"Move to Next"_s,
                                                                u"Move to Waiting"_s,
                                                                u"Move to Someday"_s,
                                                                u"Move to Done"_s,
                                                                u"-"_s,
                                                                u"Complete"_s,
                                                                u"-"_s,
                                                                u"Delete"_s};
    QTest::addRow("waiting, proposed by the model") << 2 << true << QStringList{u"Move to Inbox"_s,
                                                                                u"Move to Next"_s,
                                                                                u"Move to Someday"_s,
                                                                                u"Move to Done"_s,
                                                                                u"-"_s,
                                                                                u"Complete"_s,
                                                                                u"-"_s,
                                                                                u"Not a Task (Learn)"_s,
                                                                                u"Delete"_s};
    // Five stages less the task's own leave four moves. With Complete gone nothing stands between
    // the two dividers, so both show up next to each other.
    QTest::addRow("done: no move to Done, no Complete, the dividers meet")
        << 4 << true
        << QStringList{
               u"Move to Inbox"_s,      u"Move to Next"_s, u"Move to Waiting"_s, u"Move to Someday"_s, u"-"_s, u"-"_s,
               u"Not a Task (Learn)"_s, u"Delete"_s};
}

void TestTaskBoardModel::menuPerStage()
{
    QFETCH(int, stage);
    QFETCH(bool, isAIDetected);
    QFETCH(QStringList, expected);
    const QList<TaskMenuEntry> entries = boardMenuEntries(TaskStage(stage), isAIDetected);
    QCOMPARE(titles(entries), expected);
    for (const TaskMenuEntry& entry : entries) {
        // The target is dereferenced below, so the action has to be checked first; the other
        // entries have no stage to lead to.
        if (entry.action == TaskMenuEntry::Action::move)
            QCOMPARE(entry.symbol, icon(*entry.target));
    }
}

void TestTaskBoardModel::groupsUnderTheAccountFilterAndSortsEachColumn()
{
    test::TaskViewsRig rig;
    rig.addTask(u"a1"_s, u"m1@A"_s);
    rig.addTask(u"b1"_s, u"m2@B"_s);
    rig.addTask(u"a2"_s, u"m3@A"_s, TaskStage::waiting);
    rig.addTask(u"a3"_s, u"m4@A"_s);
    rig.addTask(u"b2"_s, u"m5@B"_s, TaskStage::done);
    TaskState& tasks = *rig.state().tasks();
    // The stage filter of the list plays no part on the board.
    tasks.setSelectedTaskStage(TaskStage::next);
    // Built after the tasks and the stage filter are in place, so the first contents come from the
    // state as found and not from change signals.
    Board board(rig);

    // No priority has been set by the test yet, so the inbox shows its tasks in the order they
    // were added.
    QCOMPARE(columnNames(board.model, TaskStage::inbox), (QStringList{u"a1"_s, u"b1"_s, u"a3"_s}));
    QCOMPARE(columnNames(board.model, TaskStage::waiting), QStringList{u"a2"_s});
    QCOMPARE(board.model.doneCount(), 1);

    // Created after the first count was read, so it records just the step from 1 to 0 that the
    // account filter causes by hiding b2.
    QSignalSpy doneCount(&board.model, &TaskBoardModel::doneCountChanged);
    tasks.setTaskAccountFilter(test::sampleAccountId(u"A"_s));
    QCOMPARE(columnNames(board.model, TaskStage::inbox), (QStringList{u"a1"_s, u"a3"_s}));
    QCOMPARE(board.model.doneCount(), 0);
    QCOMPARE(doneCount.size(), 1);

    // Higher priority first, column by column.
    rig.context().taskService().updatePriority(tasks.tasks().at(3).id, TaskPriority::high, tasks);
    // Index 3 of the unfiltered list (a1, b1, a2, a3, b2) is a3, which now passes a1 while the
    // filter still hides b1.
    QCOMPARE(columnNames(board.model, TaskStage::inbox), (QStringList{u"a3"_s, u"a1"_s}));
    QCOMPARE(columnNames(board.model, TaskStage::waiting), QStringList{u"a2"_s});
    tasks.setTaskAccountFilter(std::nullopt);
    // Without the filter b1 returns behind a1, in the order of adding, and a3 stays ahead by its
    // priority.
    QCOMPARE(columnNames(board.model, TaskStage::inbox), (QStringList{u"a3"_s, u"a1"_s, u"b1"_s}));
}

// A move has to reach the views as one removal and one insertion, and an edit as one data change.
// A model reset would make an attached view discard what it knows of the rows and read them again.
void TestTaskBoardModel::aTaskChangeMovesOneRowAndResetsNothing()
{
    test::TaskViewsRig rig;
    const EmailTask first = rig.addTask(u"one"_s, u"m1@A"_s);
    rig.addTask(u"two"_s, u"m2@A"_s);
    Board board(rig);
    TaskRowsModel* inbox = board.model.column(TaskStage::inbox);
    TaskRowsModel* next = board.model.column(TaskStage::next);
    QSignalSpy resets(inbox, &QAbstractItemModel::modelReset);
    QSignalSpy removed(inbox, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(next, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(inbox, &QAbstractItemModel::dataChanged);

    // The model takes the task id as text and the stage as its raw integer.
    board.model.moveTask(json::uuidText(first.id), intValue(TaskStage::next));
    QCOMPARE(columnNames(board.model, TaskStage::inbox), QStringList{u"two"_s});
    QCOMPARE(columnNames(board.model, TaskStage::next), QStringList{u"one"_s});
    QCOMPARE(removed.size(), 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(resets.size(), 0);

    TaskState& tasks = *rig.state().tasks();
    // The move changed the stage of "one" but not its place in the state's list, so index 1 is
    // still "two".
    rig.context().taskService().updateActionSummary(tasks.tasks().at(1).id, u"two, renamed"_s, tasks);
    // The spy has listened since before the move, so a count of 1 also shows that the move sent no
    // data change for the inbox.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(inbox->index(0).data(TaskRowsModel::CardRole).toMap().value(u"actionSummary"_s).toString(),
             u"two, renamed"_s);
    QCOMPARE(resets.size(), 0);
}

void TestTaskBoardModel::movesCompletesAndDeletesThroughTheService()
{
    test::TaskViewsRig rig;
    const EmailTask waiting = rig.addTask(u"wait"_s, u"m1@A"_s);
    const EmailTask done = rig.addTask(u"done"_s, u"m2@A"_s);
    const EmailTask gone = rig.addTask(u"gone"_s, u"m3@A"_s, TaskStage::inbox, true);
    Board board(rig);
    board.model.setSelectedTaskIds({waiting.id});
    TaskState& tasks = *rig.state().tasks();

    board.model.moveTask(json::uuidText(waiting.id), intValue(TaskStage::waiting));
    // The task returned by addTask is a copy from before the move, so the current one is looked up
    // by id.
    const EmailTask moved = tasks.tasks().at(tasks.indexOf(waiting.id));
    QCOMPARE(moved.stage, TaskStage::waiting);
    // A move from the board leaves both waiting fields unset, even when the target is the waiting
    // stage.
    QCOMPARE(moved.waitingFor, std::nullopt);
    QCOMPARE(moved.waitingForEmail, std::nullopt);
    // The selection holds ids, so it survives the task's change of column.
    QVERIFY(board.model.selectedTaskIds().contains(waiting.id));

    board.model.completeTask(json::uuidText(done.id));
    QCOMPARE(columnNames(board.model, TaskStage::done), QStringList{u"done"_s});

    // A task the model proposed, its message loaded: Delete teaches nothing.
    rig.state().mail()->setEmails(test::sampleMessages({u"m3@A"_s}));
    board.model.deleteTask(json::uuidText(gone.id));
    // For an id the state no longer holds, indexOf gives -1.
    QCOMPARE(tasks.indexOf(gone.id), -1);
    QCOMPARE(rig.state().preferences()->actionLearning().negativeExamples.size(), 0);
}

void TestTaskBoardModel::aRefusedMoveOnlyLogs()
{
    test::TaskViewsRig rig;
    const EmailTask task = rig.addTask(u"stuck"_s, u"m1@A"_s);
    Board board(rig);
    // The task is added first because the move and the delete are what the store should refuse.
    // The condition 1 holds for any row, and the event is part of the trigger's name, so the two
    // triggers do not clash.
    rig.refuseTaskRows(u"UPDATE"_s, u"1"_s);
    rig.refuseTaskRows(u"DELETE"_s, u"1"_s);
    test::LogCapture log;

    board.model.moveTask(json::uuidText(task.id), intValue(TaskStage::next));
    board.model.deleteTask(json::uuidText(task.id));

    // The refused writes leave the board and the state as they were: the task is still in the
    // inbox column and its stage is unchanged.
    QCOMPARE(columnNames(board.model, TaskStage::inbox), QStringList{u"stuck"_s});
    QCOMPARE(rig.state().tasks()->tasks().at(0).stage, TaskStage::inbox);
    // Two messages in all and one of each kind below: neither call logged twice, and no other
    // failure was reported under "ui".
    QCOMPARE(log.messagesStartingWith(u"Failed to"_s, u"ui"_s).size(), 2);
    QVERIFY(log.messagesStartingWith(u"Failed to move task: "_s, u"ui"_s).size() == 1);
    QVERIFY(log.messagesStartingWith(u"Failed to delete task: "_s, u"ui"_s).size() == 1);
    QVERIFY(rig.requests.isEmpty());
}

void TestTaskBoardModel::aShiftPressSelectsWithinItsColumn()
{
    test::TaskViewsRig rig;
    const EmailTask first = rig.addTask(u"i1"_s, u"m1@A"_s);
    // Added between i1 and i2, so a range cut from the whole task list would include n1. The range
    // the callback receives holds the tasks of the card's own column.
    rig.addTask(u"n1"_s, u"m2@A"_s, TaskStage::next);
    rig.addTask(u"i2"_s, u"m3@A"_s);
    Board board(rig);

    board.model.cardCallbacks(first.id).onRangeSelection();
    board.model.cardCallbacks(first.id).onToggleSelection();
    QCOMPARE(rig.requests, (QStringList{u"range i1 in i1,i2"_s, u"toggle i1"_s}));

    // The toggle beside a card flips only its own task.
    QSignalSpy edited(&board.model, &TaskCardHost::selectedTaskIdsEdited);
    // This edits the model's own set of selected ids, first on and then off, with one
    // selectedTaskIdsEdited for each of the two edits.
    board.model.toggleSelection(json::uuidText(first.id));
    QCOMPARE(board.model.selectedTaskIds(), QSet<QUuid>{first.id});
    board.model.toggleSelection(json::uuidText(first.id));
    QCOMPARE(board.model.selectedTaskIds(), QSet<QUuid>());
    QCOMPARE(edited.size(), 2);
}

QM_TEST_MAIN(TestTaskBoardModel)

} // namespace tst_taskboardmodel

#include "tst_taskboardmodel.moc"
