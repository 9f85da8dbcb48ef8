#include "TestMain.h"
#include "ui/tasks/TaskViewsRig.h"

#include "platform/SettingsStore.h"
#include "state/settings/Preferences.h"
#include "ui/tasks/TaskBoardModel.h"
#include "ui/tasks/TaskListViewModel.h"
#include "ui/tasks/TaskRowsModel.h"
#include "ui/tasks/TasksTabModel.h"

#include <QSignalSpy>

#include <memory>

namespace tst_taskstabmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QString idText(const EmailTask& task)
{
    return task.id.toString(QUuid::WithoutBraces);
}

// "<stage>=<count>" for each group of the header's counts.
QStringList countTexts(const TasksTabModel& tab)
{
    QStringList texts;
    for (const QVariant& group : tab.stageCounts()) {
        const QVariantMap map = group.toMap();
        texts.append(map.value(u"stage"_s).toString() + u'=' + map.value(u"count"_s).toString());
    }
    return texts;
}

} // namespace

// The tasks tab over a standing list: a, b (inbox, account A), c (waiting,
// account A), d (done, account A), e (done, account B), f (inbox, account B).
class TestTasksTabModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_rig = std::make_unique<test::TaskViewsRig>();
        m_tasks = {test::sampleTask(u"a"_s, u"m1@A"_s, TaskStage::inbox),
                   test::sampleTask(u"b"_s, u"m2@A"_s, TaskStage::inbox),
                   test::sampleTask(u"c"_s, u"m3@A"_s, TaskStage::waiting),
                   test::sampleTask(u"d"_s, u"m4@A"_s, TaskStage::done),
                   test::sampleTask(u"e"_s, u"m5@B"_s, TaskStage::done),
                   test::sampleTask(u"f"_s, u"m6@B"_s, TaskStage::inbox)};
        m_rig->state().tasks()->setTasks(m_tasks);
        m_tab = std::make_unique<TasksTabModel>(dependencies());
    }

    void cleanup()
    {
        m_tab.reset();
        m_rig.reset();
    }

    void countsFollowTheAccountFilterExceptDone_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("counts");
        // Stages by number: inbox 0, next 1, waiting 2, someday 3, done 4.
        QTest::newRow("all accounts") << QString() << QString()
                                      << QStringList{u"0=3"_s, u"1=0"_s, u"2=1"_s, u"3=0"_s, u"4=2"_s};
        QTest::newRow("account A") << u"A"_s << QString()
                                   << QStringList{u"0=2"_s, u"1=0"_s, u"2=1"_s, u"3=0"_s, u"4=2"_s};
        QTest::newRow("an account without tasks")
            << u"Z"_s << QString() << QStringList{u"0=0"_s, u"1=0"_s, u"2=0"_s, u"3=0"_s, u"4=2"_s};
        QTest::newRow("the list's stage tab plays no part")
            << QString() << u"waiting"_s << QStringList{u"0=3"_s, u"1=0"_s, u"2=1"_s, u"3=0"_s, u"4=2"_s};
    }

    void countsFollowTheAccountFilterExceptDone()
    {
        QFETCH(QString, filter);
        QFETCH(QString, stage);
        QFETCH(QStringList, counts);
        QSignalSpy changed(m_tab.get(), &TasksTabModel::countsChanged);
        TaskState& tasks = *m_rig->state().tasks();
        if (!filter.isEmpty())
            tasks.setTaskAccountFilter(test::sampleAccountId(filter));
        if (!stage.isEmpty())
            tasks.setSelectedTaskStage(enumFromString<TaskStage>(stage));
        m_tab->list()->setSearchText(u"nothing matches this"_s);
        QCOMPARE(changed.isEmpty(), filter.isEmpty());
        QCOMPARE(countTexts(*m_tab), counts);
        QVERIFY(m_tab->hasTasks());
    }

    void withoutTasksThereIsNoCountsRow()
    {
        m_rig->state().tasks()->setTasks({});
        QVERIFY(!m_tab->hasTasks());
    }

    void theSortOrderIsStoredAtOnceAndTheBoardComesFirst()
    {
        QCOMPARE(m_tab->viewMode(), TasksTabModel::TaskViewMode::kanban);
        QCOMPARE(m_tab->sortTitles().at(3), u"Due Date"_s);
        m_tab->setSortIndex(3);
        QCOMPARE(m_rig->state().preferences()->taskSortOrder(), TaskSortOrder::dueDate);
        QCOMPARE(m_rig->context().settings().string(u"taskSortOrder"_s), u"dueDate"_s);

        TasksTabModel reopened(dependencies());
        QCOMPARE(reopened.sortIndex(), 3);
        QCOMPARE(reopened.viewMode(), TasksTabModel::TaskViewMode::kanban);
    }

    void bothPresentationsShowOneSelectionWhicheverIsShown()
    {
        const TaskCardCallbacks card = m_tab->board()->cardCallbacks(m_tasks.at(1).id);
        card.onSingleSelection();
        QCOMPARE(m_tab->selectedCount(), 1);
        m_tab->setViewModeIndex(0);
        for (TaskCardHost* host :
             {static_cast<TaskCardHost*>(m_tab->board()), static_cast<TaskCardHost*>(m_tab->list())}) {
            QVERIFY(host->isSelected(idText(m_tasks.at(1))));
            QVERIFY(host->isFocused(idText(m_tasks.at(1))));
        }

        // The checkbox beside a list row adds to the tab's selection.
        m_tab->list()->toggleSelection(idText(m_tasks.at(0)));
        QCOMPARE(m_tab->selectedCount(), 2);
        QVERIFY(m_tab->board()->isSelected(idText(m_tasks.at(0))));
    }

    // The board opens with Done closed, the list with no search and no
    // question pending, however each was left; the selection stays.
    void eachPresentationStartsAfreshWhenShownAgain()
    {
        EmailTask proposed = m_tasks.at(0);
        proposed.isAIDetected = true;
        m_rig->state().tasks()->updateTask(proposed);
        m_tab->board()->cardCallbacks(m_tasks.at(1).id).onSingleSelection();
        m_tab->board()->setShowDoneColumn(true);

        m_tab->setViewModeIndex(0);
        QVERIFY(!m_tab->board()->showDoneColumn());
        m_tab->list()->setSearchText(u"m1"_s);
        m_tab->list()->deleteTaskRequested(idText(proposed));
        QVERIFY(m_tab->list()->showingDismissLearningDialog());

        m_tab->setViewModeIndex(1);
        m_tab->board()->setShowDoneColumn(true);
        m_tab->setViewModeIndex(0);
        QCOMPARE(m_tab->list()->searchText(), QString());
        QVERIFY(!m_tab->list()->showingDismissLearningDialog());
        QCOMPARE(m_tab->list()->rows()->count(), static_cast<int>(m_tasks.size()));
        m_tab->setViewModeIndex(1);
        QVERIFY(!m_tab->board()->showDoneColumn());
        QCOMPARE(m_tab->selection().selectedTaskIds(), QSet<QUuid>{m_tasks.at(1).id});
        QCOMPARE(m_rig->state().tasks()->tasks().size(), m_tasks.size());
    }

    void theToolbarSelectsOverTheFiltersAndAsksForDialogs()
    {
        m_rig->state().tasks()->setTaskAccountFilter(test::sampleAccountId(u"A"_s));
        m_rig->state().tasks()->setSelectedTaskStage(TaskStage::inbox);
        m_tab->list()->setSearchText(u"nothing matches this"_s);
        m_tab->board()->cardCallbacks(m_tasks.at(2).id).onToggleSelection();

        m_tab->triggerToolbarAction(u"selectAll"_s);
        QCOMPARE(m_tab->selection().selectedTaskIds(), (QSet<QUuid>{m_tasks.at(0).id, m_tasks.at(1).id}));

        QSignalSpy dialogs(m_tab.get(), &TasksTabModel::dialogRequested);
        for (const QString& action : {u"moveToCategory"_s, u"reassess"_s, u"markSpam"_s, u"delete"_s, u"archive"_s})
            m_tab->triggerToolbarAction(action);
        QCOMPARE(dialogs.size(), 4);
        QCOMPARE(dialogs.last().at(0).toString(), u"delete"_s);

        m_tab->triggerToolbarAction(u"deselectAll"_s);
        QCOMPARE(m_tab->selectedCount(), 0);
        QCOMPARE(m_tab->selection().focusedTaskId(), m_tasks.at(2).id);
    }

    void aDoublePressOpensTheEditorUntilItCloses()
    {
        const TaskCardCallbacks card = m_tab->list()->cardCallbacks(m_tasks.at(2).id);
        QVERIFY(!card.onHandleTap());
        m_now += 0.2;
        QVERIFY(card.onHandleTap());
        card.onViewDetails();
        QCOMPARE(m_tab->detailTaskId(), idText(m_tasks.at(2)));
        QCOMPARE(m_tab->selectedCount(), 0);
        m_tab->closeDetails();
        QVERIFY(m_tab->detailTaskId().isEmpty());
    }

private:
    [[nodiscard]] TasksTabModel::Dependencies dependencies()
    {
        return {{m_rig->hostDependencies(), m_rig->context().messageLabels(), m_rig->context().messageActions()},
                TaskBulkActions::dependenciesOf(m_rig->context()),
                [this] { return m_now; }};
    }

    std::unique_ptr<test::TaskViewsRig> m_rig;
    std::unique_ptr<TasksTabModel> m_tab;
    QList<EmailTask> m_tasks;
    double m_now = 10.0;
};

QM_TEST_MAIN(TestTasksTabModel)

} // namespace tst_taskstabmodel

#include "tst_taskstabmodel.moc"
