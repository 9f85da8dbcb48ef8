#include "TestMain.h"
#include "ui/tasks/TaskViewsRig.h"

#include "ui/tasks/TaskSelectionModel.h"

#include <QSignalSpy>

#include <memory>

namespace tst_taskselectionmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Names of the selected tasks among `tasks`, in their order.
QStringList selectedNames(const TaskSelectionModel& model, const QList<EmailTask>& tasks)
{
    QStringList names;
    for (const EmailTask& task : tasks) {
        if (model.selectedTaskIds().contains(task.id))
            names.append(task.actionSummary.value_or(QString()));
    }
    return names;
}

} // namespace

// The tasks tab's selection over a standing list of tasks a, b, c (inbox,
// account A), d (waiting, account A) and e (inbox, account B), with a clock
// the test moves.
class TestTaskSelectionModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_rig = std::make_unique<test::TaskViewsRig>();
        m_tasks = {test::sampleTask(u"a"_s, u"m1@A"_s, TaskStage::inbox),
                   test::sampleTask(u"b"_s, u"m2@A"_s, TaskStage::inbox),
                   test::sampleTask(u"c"_s, u"m3@A"_s, TaskStage::inbox),
                   test::sampleTask(u"d"_s, u"m4@A"_s, TaskStage::waiting),
                   test::sampleTask(u"e"_s, u"m5@B"_s, TaskStage::inbox)};
        m_rig->state().tasks()->setTasks(m_tasks);
        m_now = 10.0;
        m_model = std::make_unique<TaskSelectionModel>(*m_rig->state().tasks(), [this] { return m_now; });
    }

    void cleanup()
    {
        m_model.reset();
        m_rig.reset();
    }

    void aSecondPressIsDoubleOnlyStrictlyWithinTheInterval_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("sameTask");
        QTest::addColumn<bool>("isDouble");
        QTest::newRow("0.29 s, same task") << 0.29 << true << true;
        QTest::newRow("0.31 s, same task") << 0.31 << true << false;
        QTest::newRow("exactly 0.3 s") << 0.3 << true << false;
        QTest::newRow("0.1 s, another task") << 0.1 << false << false;
    }

    void aSecondPressIsDoubleOnlyStrictlyWithinTheInterval()
    {
        QFETCH(double, gap);
        QFETCH(bool, sameTask);
        QFETCH(bool, isDouble);
        QVERIFY(!m_model->handleTap(task(0)));
        m_now += gap;
        QCOMPARE(m_model->handleTap(sameTask ? task(0) : task(1)), isDouble);
    }

    void aResetOrAnotherTaskBetweenPressesBreaksTheDoublePress()
    {
        QVERIFY(!m_model->handleTap(task(0)));
        m_model->resetTapTiming();
        m_now += 0.1;
        QVERIFY(!m_model->handleTap(task(0)));
        m_now += 0.1;
        QVERIFY(!m_model->handleTap(task(1)));
        m_now += 0.1;
        QVERIFY(!m_model->handleTap(task(0)));
        m_now += 0.1;
        QVERIFY(m_model->handleTap(task(0)));
    }

    void singleSelectionSetsFocusAndBothAnchors()
    {
        m_model->setSelectedTaskIds({task(1).id, task(2).id});
        m_model->singleSelection(task(0));
        QCOMPARE(selectedNames(*m_model, m_tasks), QStringList{u"a"_s});
        QCOMPARE(m_model->lastSelectedTaskId(), task(0).id);
        QCOMPARE(m_model->rangeSelectionAnchor(), task(0).id);
        QCOMPARE(m_model->focusedTaskId(), task(0).id);
    }

    void rangeFallsBackToSingleWithoutALastChoiceInTheList_data()
    {
        QTest::addColumn<bool>("chooseFirst");
        QTest::newRow("nothing chosen yet") << false;
        QTest::newRow("last choice in another column") << true;
    }

    void rangeFallsBackToSingleWithoutALastChoiceInTheList()
    {
        QFETCH(bool, chooseFirst);
        if (chooseFirst)
            m_model->singleSelection(task(3));
        // The column of inbox tasks, which does not hold d.
        m_model->rangeSelection(task(2), {task(0), task(1), task(2)});
        QCOMPARE(selectedNames(*m_model, m_tasks), QStringList{u"c"_s});
        QCOMPARE(m_model->lastSelectedTaskId(), task(2).id);
    }

    void rangesOnlyAddAndMoveTheLastChoice()
    {
        const QList<EmailTask> column{task(0), task(1), task(2)};
        m_model->singleSelection(task(0));
        m_model->rangeSelection(task(2), column);
        m_model->rangeSelection(task(1), column);
        QCOMPARE(selectedNames(*m_model, m_tasks), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        QCOMPARE(m_model->lastSelectedTaskId(), task(1).id);
        QCOMPARE(m_model->focusedTaskId(), task(1).id);
        QCOMPARE(m_model->rangeSelectionAnchor(), task(0).id);
    }

    void togglingOffTheOnlySelectedTaskEmptiesTheSelectionAndKeepsFocus()
    {
        m_model->singleSelection(task(0));
        QSignalSpy changes(m_model.get(), &TaskSelectionModel::changed);
        m_model->toggleSelection(task(0));
        QVERIFY(m_model->selectedTaskIds().isEmpty());
        QCOMPARE(m_model->lastSelectedTaskId(), std::nullopt);
        QCOMPARE(m_model->focusedTaskId(), task(0).id);
        QCOMPARE(m_model->rangeSelectionAnchor(), task(0).id);
        QCOMPARE(changes.count(), 1);
    }

    void togglingOffTheLastChoiceHandsItToAnotherSelectedTask()
    {
        m_model->singleSelection(task(0));
        m_model->toggleSelection(task(1));
        QCOMPARE(m_model->lastSelectedTaskId(), task(1).id);
        m_model->toggleSelection(task(1));
        QCOMPARE(m_model->lastSelectedTaskId(), task(0).id);
    }

    void selectAllTakesTheFiltersAndReplacesTheSelection_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<std::optional<TaskStage>>("stage");
        QTest::addColumn<QStringList>("selected");
        QTest::newRow("no filter") << QString() << std::optional<TaskStage>()
                                   << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
        QTest::newRow("account A") << u"A"_s << std::optional<TaskStage>()
                                   << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        QTest::newRow("account A, waiting")
            << u"A"_s << std::optional<TaskStage>(TaskStage::waiting) << QStringList{u"d"_s};
        QTest::newRow("inbox") << QString() << std::optional<TaskStage>(TaskStage::inbox)
                               << QStringList{u"a"_s, u"b"_s, u"c"_s, u"e"_s};
    }

    void selectAllTakesTheFiltersAndReplacesTheSelection()
    {
        QFETCH(QString, account);
        QFETCH(std::optional<TaskStage>, stage);
        QFETCH(QStringList, selected);
        TaskState& tasks = *m_rig->state().tasks();
        if (!account.isEmpty())
            tasks.setTaskAccountFilter(test::sampleAccountId(account));
        tasks.setSelectedTaskStage(stage);
        m_model->singleSelection(task(4));
        m_model->setFocusedTaskId(task(1).id);
        m_model->selectAllVisibleTasks();
        QCOMPARE(selectedNames(*m_model, m_tasks), selected);
        QCOMPARE(m_model->focusedTaskId(), task(1).id);
        QCOMPARE(m_model->lastSelectedTaskId(), task(4).id);
        QCOMPARE(m_model->rangeSelectionAnchor(), task(4).id);
    }

    void shiftArrowsRangeOverTheShownListFromTheFocusedTask()
    {
        const QList<EmailTask> shown{task(0), task(1), task(2), task(4)};
        m_model->singleSelection(task(1));
        m_model->setRangeSelectionAnchor(std::nullopt);
        QSignalSpy changes(m_model.get(), &TaskSelectionModel::changed);
        m_model->handleArrowNavigation(ArrowDirection::down, true, shown);
        m_model->handleArrowNavigation(ArrowDirection::down, true, shown);
        QCOMPARE(selectedNames(*m_model, m_tasks), (QStringList{u"b"_s, u"c"_s, u"e"_s}));
        QCOMPARE(m_model->focusedTaskId(), task(4).id);
        QCOMPARE(m_model->lastSelectedTaskId(), task(4).id);
        QCOMPARE(m_model->rangeSelectionAnchor(), task(1).id);
        QCOMPARE(changes.count(), 2);
    }

    void theSelectionOutlivesItsTasks()
    {
        m_model->singleSelection(task(0));
        m_rig->state().tasks()->setTasks({});
        QCOMPARE(m_model->selectedTaskIds(), QSet<QUuid>{task(0).id});
    }

    void theCallbacksDriveTheModel()
    {
        QStringList opened;
        const TaskSelectionCallbacks callbacks = m_model->callbacks(
            [&opened](const EmailTask& task) { opened.append(task.actionSummary.value_or(QString())); });
        callbacks.onSingleSelection(task(0));
        callbacks.onRangeSelection(task(2), {task(0), task(1), task(2)});
        callbacks.onToggleSelection(task(1));
        QCOMPARE(selectedNames(*m_model, m_tasks), (QStringList{u"a"_s, u"c"_s}));
        QVERIFY(!callbacks.onHandleTap(task(3)));
        m_now += 0.2;
        QVERIFY(callbacks.onHandleTap(task(3)));
        callbacks.onViewDetails(task(3));
        QCOMPARE(opened, QStringList{u"d"_s});
    }

private:
    [[nodiscard]] const EmailTask& task(int i) const { return m_tasks.at(i); }

    std::unique_ptr<test::TaskViewsRig> m_rig;
    std::unique_ptr<TaskSelectionModel> m_model;
    QList<EmailTask> m_tasks;
    double m_now = 0;
};

QM_TEST_MAIN(TestTaskSelectionModel)

} // namespace tst_taskselectionmodel

#include "tst_taskselectionmodel.moc"
