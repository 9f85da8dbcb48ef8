#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "models/ActionLearning.h"
#include "models/EmailAccount.h"
#include "models/SecondaryLabel.h"
#include "models/TaskDismissLearning.h"
#include "state/AccountsState.h"
#include "state/MailState.h"
#include "state/MessageLabels.h"
#include "state/Preferences.h"
#include "ui/tasks/TaskCardPress.h"
#include "ui/tasks/TaskListViewModel.h"
#include "ui/tasks/TaskRowsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tst_tasklistviewmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The list of the rig, its rows watched by a model tester.
struct List
{
    explicit List(test::TaskViewsRig& rig)
        : model({rig.hostDependencies(), rig.context().messageLabels()})
        , tester(model.rows())
    {
        model.setSelectionCallbacks(rig.recordingCallbacks());
    }

    [[nodiscard]] QStringList names() const { return test::taskNames(model.rows()->tasks()); }

    TaskListViewModel model;
    QAbstractItemModelTester tester;
};

Email message(const QString& key, const QString& subject, const std::optional<QString>& name, const QString& address)
{
    Email email = test::sampleMessage(key);
    email.subject = subject;
    email.from.name = name;
    email.from.address = address;
    return email;
}

} // namespace

class TestTaskListViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void search_data();
    void search();
    void deleteFollowsTheDismissLearningPreference_data();
    void deleteFollowsTheDismissLearningPreference();
    void aLabelEditTouchesOnlyTheTasksMessageAndSurvivesAReload();
    void aPendingClickSurvivesAChangeOfItsTask();
};

void TestTaskListViewModel::search_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("no search: every task") << u""_s << QStringList{u"loaded"_s, u"snapshot"_s, u"bare"_s, u"nosubj"_s};
    QTest::addRow("subject, any letter case") << u"QUARTERLY"_s << QStringList{u"loaded"_s};
    QTest::addRow("a sender with a name is still found by address") << u"ann@corp"_s << QStringList{u"loaded"_s};
    QTest::addRow("sender name") << u"ann lee"_s << QStringList{u"loaded"_s};
    QTest::addRow("snapshot subject of a message gone") << u"invoice"_s << QStringList{u"snapshot"_s};
    QTest::addRow("snapshot address when there is no snapshot name") << u"billing@shop"_s << QStringList{u"bare"_s};
    QTest::addRow("no snapshot subject: never a match, whatever its sender") << u"ghost"_s << QStringList();
    QTest::addRow("a space matches only fields holding one") << u" "_s << QStringList{u"loaded"_s, u"snapshot"_s};
    QTest::addRow("the summary is not searched") << u"nosubj"_s << QStringList();
}

void TestTaskListViewModel::search()
{
    QFETCH(QString, search);
    QFETCH(QStringList, expected);

    test::TaskViewsRig rig;
    rig.state().mail()->setEmails({message(u"m1@A"_s, u"Quarterly report"_s, u"Ann Lee"_s, u"ann@corp.example"_s)});
    rig.addTask(u"loaded"_s, u"m1@A"_s);
    TaskState& tasks = *rig.state().tasks();
    const auto snapshot = [&](const QString& name, const QString& key, const std::optional<QString>& subject,
                              const std::optional<QString>& sender, const std::optional<QString>& address) {
        EmailTask task = rig.addTask(name, key);
        task.emailSubject = subject;
        task.emailSenderName = sender;
        task.emailSenderAddress = address;
        tasks.updateTask(task);
    };
    snapshot(u"snapshot"_s, u"m2@A"_s, u"Invoice due"_s, u"Shop"_s, u"shop@example.com"_s);
    snapshot(u"bare"_s, u"m3@A"_s, u"Order"_s, std::nullopt, u"billing@shop.example"_s);
    snapshot(u"nosubj"_s, u"m4@A"_s, std::nullopt, u"Ghost"_s, u"ghost@example.com"_s);
    List list(rig);

    list.model.setSearchText(search);
    QCOMPARE(list.names(), expected);
}

void TestTaskListViewModel::deleteFollowsTheDismissLearningPreference_data()
{
    QTest::addColumn<TaskDismissLearning>("preference");
    QTest::addColumn<bool>("isAIDetected");
    QTest::addColumn<int>("answer"); // to the alert, when it asks: -1 none
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("learned");

    QTest::addRow("made by hand: at once, no learning")
        << TaskDismissLearning::alwaysLearn << false << -1 << false << true << false;
    QTest::addRow("always learn") << TaskDismissLearning::alwaysLearn << true << -1 << false << true << true;
    QTest::addRow("never learn") << TaskDismissLearning::neverLearn << true << -1 << false << true << false;
    QTest::addRow("ask: Delete & Learn") << TaskDismissLearning::askEveryTime << true << 0 << true << true << true;
    QTest::addRow("ask: Delete Only") << TaskDismissLearning::askEveryTime << true << 1 << true << true << false;
    QTest::addRow("ask: Cancel keeps the task")
        << TaskDismissLearning::askEveryTime << true << 2 << true << false << false;
}

void TestTaskListViewModel::deleteFollowsTheDismissLearningPreference()
{
    QFETCH(TaskDismissLearning, preference);
    QFETCH(bool, isAIDetected);
    QFETCH(int, answer);
    QFETCH(bool, asks);
    QFETCH(bool, deleted);
    QFETCH(bool, learned);

    test::TaskViewsRig rig;
    rig.state().mail()->setEmails({test::sampleMessage(u"m1@A"_s)});
    rig.state().preferences()->setTaskDismissLearning(preference);
    const EmailTask task = rig.addTask(u"t"_s, u"m1@A"_s, TaskStage::inbox, isAIDetected);
    List list(rig);
    QSignalSpy dialog(&list.model, &TaskListViewModel::showingDismissLearningDialogChanged);

    list.model.deleteTaskRequested(json::uuidText(task.id));
    QCOMPARE(list.model.showingDismissLearningDialog(), asks);
    if (asks)
        list.model.answerDismissLearning(answer);
    QVERIFY(!list.model.showingDismissLearningDialog());
    QCOMPARE(rig.state().tasks()->indexOf(task.id) < 0, deleted);
    QCOMPARE(rig.state().preferences()->actionLearning().negativeExamples.size(), learned ? 1 : 0);
}

void TestTaskListViewModel::aLabelEditTouchesOnlyTheTasksMessageAndSurvivesAReload()
{
    test::TaskViewsRig rig;
    AppState& state = rig.state();
    state.accounts()->setAccounts(test::sampleAccounts({u"A"_s, u"B"_s}));
    const QList<Email> emails{test::StoreFixture::email(u"same"_s, test::sampleAccountId(u"A"_s)),
                              test::StoreFixture::email(u"same"_s, test::sampleAccountId(u"B"_s))};
    rig.context().databaseService().saveBatch(emails);
    state.mail()->setEmails(emails);
    const EmailTask task = rig.addTask(u"t"_s, u"same@B"_s);
    List list(rig);
    QSignalSpy requested(&list.model, &TaskListViewModel::editLabelsRequested);

    QVERIFY(list.model.editLabels(json::uuidText(task.id)));
    QCOMPARE(requested.size(), 1);
    const QString accountB = requested.at(0).at(1).toString();
    QCOMPARE(QUuid(accountB), test::sampleAccountId(u"B"_s));
    test::LogCapture log;
    list.model.applyLabels(u"same"_s, accountB, {enumToString(SecondaryLabel::finance)}, {});
    QCOMPARE(log.messagesStartingWith(u"Updated labels for task email"_s, u"ui"_s).size(), 1);

    const auto labelsOf = [&](const QString& letter) {
        const MailState& mail = *state.mail();
        return mail.emails().at(mail.indexOf(u"same"_s, test::sampleAccountId(letter))).secondaryLabels;
    };
    QCOMPARE(labelsOf(u"A"_s), QList<SecondaryLabel>());
    QCOMPARE(labelsOf(u"B"_s), QList<SecondaryLabel>{SecondaryLabel::finance});

    state.mail()->setEmails({});
    test::waitForTask(state.mail()->loadEmailsFromDatabase(true));
    QCOMPARE(labelsOf(u"A"_s), QList<SecondaryLabel>());
    QCOMPARE(labelsOf(u"B"_s), QList<SecondaryLabel>{SecondaryLabel::finance});
}

void TestTaskListViewModel::aPendingClickSurvivesAChangeOfItsTask()
{
    test::TaskViewsRig rig;
    const EmailTask first = rig.addTask(u"first"_s, u"m1@A"_s);
    rig.addTask(u"second"_s, u"m2@A"_s);
    List list(rig);
    QSignalSpy resets(list.model.rows(), &QAbstractItemModel::modelReset);
    TaskCardPress press(rig.sleeper.sleeper());

    press.handleTap(Qt::NoModifier, list.model.cardCallbacks(first.id));
    TaskState& tasks = *rig.state().tasks();
    rig.context().taskService().updatePriority(first.id, TaskPriority::urgent, tasks);
    rig.addTask(u"third"_s, u"m3@A"_s);
    rig.elapse();

    QCOMPARE(resets.size(), 0);
    QCOMPARE(list.names(), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    QCOMPARE(rig.requests, QStringList{u"single first"_s});
}

QM_TEST_MAIN(TestTaskListViewModel)

} // namespace tst_tasklistviewmodel

#include "tst_tasklistviewmodel.moc"
