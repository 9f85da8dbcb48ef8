/*
 * Drives the model behind the task detail sheet without any window: edits, saving, closing,
 * deleting, and regenerating the summary against fake servers. A test builds a Fixture, which adds
 * one task to the rig and opens the sheet on it, then edits through the model's setters as the
 * fields would. Results are read from separate places, the database rows, the task state in memory
 * and the task service's log lines, because a save has to reach them all. Opening the sheet again
 * replaces the model, so a reference taken earlier is then no longer valid.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "log/LogCapture.h"
#include "security/FakeOwnerAuthenticator.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "models/Email.h"
#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/llm/GeminiQuotaService.h"
#include "services/llm/LLMProviderType.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskDetailSheetModel.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <memory>

namespace tst_taskdetailsheet {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A fixed zone handed to the model, so the ends of days do not depend on where the tests run.
const QTimeZone berlin("Europe/Berlin");

// The sheet over the rig, with a keyring of its own that really stores (the
// test host's stores nothing) for the Gemini key.
struct Sheet
{
    // The password is set up and awaited here because the key service below is built over these
    // passwords, and a test may store a key as soon as the sheet exists.
    Sheet() { test::waitForTask(passwords.setupApplicationPassword()); }

    // Also used to open the sheet a second time. The new model is built first, then the assignment
    // destroys the old one along with anything it still had running. Callers must go through
    // `model` again afterwards.
    void open(const EmailTask& task)
    {
        AppContext& context = rig.context();
        model = std::make_unique<TaskDetailSheetModel>(TaskDetailSheetModel::Dependencies{
            context.appState(), context.taskService(), context.ollamaServiceFactory(), keys, context.httpClient(),
            rig.app.gemini.endpoint(), rig.app.clock.clock(), berlin});
        model->setTaskId(json::uuidText(task.id));
    }

    // Reads the row back from the database, past the state in memory. A missing task gives a
    // default one, so the caller's comparison shows the difference.
    [[nodiscard]] EmailTask stored(const QUuid& id)
    {
        for (const EmailTask& task : rig.context().taskDatabaseService().fetchAllTasks()) {
            if (task.id == id)
                return task;
        }
        return {};
    }
    // The task must still be there: indexOf gives -1 for a deleted one, and at() does not accept
    // that.
    [[nodiscard]] EmailTask inMemory(const QUuid& id)
    {
        const TaskState& tasks = *rig.state().tasks();
        return tasks.tasks().at(tasks.indexOf(id));
    }
    [[nodiscard]] Preferences& preferences() { return *rig.state().preferences(); }

    // The task service's writes, in order, as short names.
    [[nodiscard]] static QStringList writes(const test::LogCapture& log)
    {
        // An empty prefix takes in the whole "general" category, and messages that match none of
        // the branches are skipped. The list grows for as long as the capture lives, so a second
        // save's names follow the first one's.
        QStringList names;
        for (const QString& message : log.messagesStartingWith({}, u"general"_s)) {
            if (message.startsWith(u"Moved task"))
                names.append(u"stage"_s);
            else if (message.startsWith(u"Updated task waiting details"))
                names.append(u"waiting"_s);
            else if (message.startsWith(u"Updated task priority"))
                names.append(u"priority"_s);
            else if (message.startsWith(u"Updated task due date"))
                names.append(u"due"_s);
            else if (message.startsWith(u"Updated task action summary"))
                names.append(u"summary"_s);
        }
        return names;
    }

    void regenerateAndWait()
    {
        // The spy stands before the call, since a refusal can finish inside
        // regenerateActionSummary() and its signal would otherwise be missed.
        QSignalSpy finished(model.get(), &TaskDetailSheetModel::regenerationFinished);
        model->regenerateActionSummary();
        // A refusal before any request ends at once.
        if (finished.isEmpty())
            QVERIFY(finished.wait(20000));
        QVERIFY(!model->isRegeneratingActionSummary());
    }

    // The order of these members matters: the passwords are built from the three members before
    // them and the keys from the passwords. The model comes last, so it is destroyed first, while
    // the services it was given still exist.
    test::TaskViewsRig rig;
    MemoryKeychain keychain;
    test::FakeOwnerAuthenticator authenticator;
    SettingsStore passwordSettings;
    ApplicationPasswordService passwords{keychain, authenticator, passwordSettings, false};
    KeychainService keys{keychain, passwords, false};
    std::unique_ptr<TaskDetailSheetModel> model;
};

// A rig whose first task, for the loaded message "m1@A", is `task`.
struct Fixture
{
    // The stage is a parameter because a task that starts in waiting takes another path on saving
    // than one that is moved there. The task's action summary is "t", which the tests rely on as
    // the text before an edit.
    explicit Fixture(TaskStage stage = TaskStage::inbox)
    {
        rig().state().mail()->setEmails({test::sampleMessage(u"m1@A"_s)});
        sheet.open(rig().addTask(u"t"_s, u"m1@A"_s, stage, true));
    }

    test::TaskViewsRig& rig() { return sheet.rig; }

    Sheet sheet;
};

} // namespace

class TestTaskDetailSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dirty_data();
    void dirty();
    void savesInOrderOnlyWhatDiffers();
    void aRefusedWriteKeepsTheSheetOpenAndTheRetryWritesTheRest();
    void dueTodayIsNotOverdueLateOnADaylightSavingDay();
    void waitingDetailsKeepTheWaitingStart();
    void completeFollowsTheStoredStageAndDeleteTeachesNothing();
    void regeneratesWithTheConfiguredLocalModel();
    void regeneratesWithGeminiWithinTheQuota();
    void theEmailsDayReadsAsTheDueDayDoes();
};

// The sheet shows two days, the email's and the due one, and writes both
// alike in the user's locale, not one in the locale and one in American.
void TestTaskDetailSheet::theEmailsDayReadsAsTheDueDayDoes()
{
    // Copies the current default so it can be put back. British English tells the two styles
    // apart: the day comes first, as in 9 Mar 2025, where American English would put the month
    // first.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    Fixture fixture;
    Email email = test::sampleMessage(u"m1@A"_s);
    email.receivedDate = QDateTime(QDate(2025, 3, 9), QTime(12, 0));
    // The message is replaced after the fixture has opened its sheet, so the sheet is opened again
    // to show the new date.
    fixture.rig().state().mail()->setEmails({email});
    fixture.sheet.open(fixture.rig().state().tasks()->tasks().constFirst());
    const QString shown = fixture.sheet.model->emailSection().value(u"date"_s).toString();
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the British locale to the tests that follow.
    QLocale::setDefault(previous);
    QCOMPARE(shown, u"9 Mar 2025"_s);
}

void TestTaskDetailSheet::dirty_data()
{
    // The edit is a list of step words parted by commas, carried out in order. An empty text means
    // no step at all.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("dirty");

    QTest::addRow("nothing") << u""_s << false;
    QTest::addRow("stage") << u"stage"_s << true;
    QTest::addRow("priority") << u"priority"_s << true;
    QTest::addRow("due date switched on") << u"due on"_s << true;
    QTest::addRow("due date switched on and off") << u"due on,due off"_s << false;
    // The save turns the date into the end of 10 March, 23:59:59, and the step then sets 01:00 of
    // that day. The two times differ, yet the sheet must stay clean, so the comparison has to go
    // by day.
    QTest::addRow("due date: another time of the same day") << u"due on,save,same day"_s << false;
    QTest::addRow("due date: another day") << u"due on,save,next day"_s << true;
    QTest::addRow("waiting for") << u"waiting"_s << true;
    QTest::addRow("waiting for, then back") << u"waiting,unwaiting"_s << false;
    // Blanks are compared as they stand with the stored "t", so they count as an edit.
    QTest::addRow("summary of blanks") << u"blanks"_s << true;
    QTest::addRow("the archive option is no edit") << u"archive"_s << false;
}

void TestTaskDetailSheet::dirty()
{
    QFETCH(QString, edit);
    QFETCH(bool, dirty);

    Fixture fixture;
    TaskDetailSheetModel& sheet = *fixture.sheet.model;
    // A sheet that has just been opened must be clean; otherwise the rows expecting true would
    // prove nothing.
    QVERIFY(!sheet.hasUnsavedChanges());
    const QDateTime noon(QDate(2025, 3, 10), QTime(12, 0), berlin);
    for (const QString& step : edit.split(u',', Qt::SkipEmptyParts)) {
        if (step == u"stage")
            sheet.setSelectedStage(intValue(TaskStage::someday));
        else if (step == u"priority")
            sheet.setSelectedPriority(static_cast<int>(TaskPriority::low));
        else if (step == u"due on") {
            // Switching the date on picks a day by itself, so the wanted one is set afterwards.
            sheet.setHasDueDate(true);
            sheet.setDueDate(noon);
        } else if (step == u"due off")
            sheet.setHasDueDate(false);
        else if (step == u"save")
            QVERIFY(sheet.saveChanges());
        else if (step == u"same day")
            sheet.setDueDate(noon.addSecs(-3600 * 11));
        else if (step == u"next day")
            sheet.setDueDate(noon.addDays(1));
        else if (step == u"waiting")
            sheet.setWaitingFor(u"Bob"_s);
        else if (step == u"unwaiting")
            sheet.setWaitingFor({});
        else if (step == u"blanks")
            sheet.setActionSummary(u"   "_s);
        else if (step == u"archive")
            sheet.setShowArchiveOption(false);
    }
    QCOMPARE(sheet.hasUnsavedChanges(), dirty);

    // One request has one of two outcomes: a clean sheet closes without asking, and a dirty one
    // asks and stays open.
    QSignalSpy closed(&sheet, &TaskDetailSheetModel::closeRequested);
    QSignalSpy asked(&sheet, &TaskDetailSheetModel::unsavedChangesAlertRequested);
    sheet.requestClose();
    QCOMPARE(closed.size(), dirty ? 0 : 1);
    QCOMPARE(asked.size(), dirty ? 1 : 0);
}

void TestTaskDetailSheet::savesInOrderOnlyWhatDiffers()
{
    Fixture fixture;
    Sheet& sheet = fixture.sheet;
    TaskDetailSheetModel& model = *sheet.model;
    const EmailTask task = fixture.rig().state().tasks()->tasks().constFirst();
    // Capturing begins after the fixture is built, so the writes that set up the task are not
    // counted.
    test::LogCapture log;

    QSignalSpy closed(&model, &TaskDetailSheetModel::closeRequested);
    // With nothing edited, saving writes nothing but still closes the sheet.
    model.saveAndClose();
    QCOMPARE(Sheet::writes(log), QStringList());
    QCOMPARE(closed.size(), 1);

    // The fields are filled in nearly the reverse of the order expected below, so the order of the
    // writes cannot simply follow that of the edits.
    model.setActionSummary(u"Call back"_s);
    model.setHasDueDate(true);
    model.setDueDate(QDateTime(QDate(2025, 3, 12), QTime(9, 30), berlin));
    model.setSelectedPriority(static_cast<int>(TaskPriority::high));
    model.setWaitingFor(u"Bob"_s);
    model.setSelectedStage(intValue(TaskStage::waiting));
    QVERIFY(model.saveChanges());
    // No "waiting" appears: the name Bob travels with the move into the waiting stage instead of
    // needing a write of its own.
    QCOMPARE(Sheet::writes(log), (QStringList{u"stage"_s, u"priority"_s, u"due"_s, u"summary"_s}));
    // The sheet stays open after saveChanges() and now compares its fields with what has just been
    // stored.
    QVERIFY(!model.hasUnsavedChanges());

    const EmailTask stored = sheet.stored(task.id);
    QCOMPARE(stored.stage, TaskStage::waiting);
    QCOMPARE(stored.waitingFor, u"Bob"_s);
    QCOMPARE(stored.waitingForEmail, std::nullopt);
    QCOMPARE(stored.priority, TaskPriority::high);
    // The time 09:30 is dropped; a due date is stored as the last second of its day in the sheet's
    // zone.
    QCOMPARE(stored.dueDate, QDateTime(QDate(2025, 3, 12), QTime(23, 59, 59), berlin));
    QCOMPARE(stored.actionSummary, u"Call back"_s);

    // Out of waiting passes no waiting texts, whatever the fields hold; a
    // cleared summary is none.
    model.setSelectedStage(intValue(TaskStage::next));
    // An empty text is stored as no summary, not as an empty one.
    model.setActionSummary({});
    QVERIFY(model.saveChanges());
    // Skips the four writes of the first save, which the same capture still holds.
    QCOMPARE(Sheet::writes(log).mid(4), (QStringList{u"stage"_s, u"summary"_s}));
    QCOMPARE(sheet.stored(task.id).actionSummary, std::nullopt);
    QCOMPARE(sheet.stored(task.id).stage, TaskStage::next);
}

void TestTaskDetailSheet::aRefusedWriteKeepsTheSheetOpenAndTheRetryWritesTheRest()
{
    Fixture fixture;
    Sheet& sheet = fixture.sheet;
    TaskDetailSheetModel& model = *sheet.model;
    const EmailTask task = fixture.rig().state().tasks()->tasks().constFirst();
    // The rig refuses an UPDATE just when it changes the priority. The stage write before it goes
    // through, and the save stops halfway.
    fixture.rig().refuseTaskRows(u"UPDATE"_s, u"NEW.priority <> OLD.priority"_s);
    QSignalSpy closed(&model, &TaskDetailSheetModel::closeRequested);
    QSignalSpy failed(&model, &TaskDetailSheetModel::saveFailed);
    test::LogCapture log;

    model.setSelectedStage(intValue(TaskStage::next));
    model.setSelectedPriority(static_cast<int>(TaskPriority::urgent));
    model.setActionSummary(u"Reply"_s);
    // The edits are stage, priority and summary, in the order the save writes them, with the
    // refused one in the middle.
    model.saveAndClose();

    QCOMPARE(closed.size(), 0);
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.at(0).at(0).toString().startsWith(u"Failed to save task changes: "_s));
    QCOMPARE(log.messagesStartingWith(u"Failed to save task changes: "_s, u"ui"_s).size(), 1);
    // The stage was stored before the refusal, and the summary after it was not attempted: its row
    // still holds the fixture's "t" below.
    QCOMPARE(Sheet::writes(log), QStringList{u"stage"_s});
    QCOMPARE(sheet.stored(task.id).stage, TaskStage::next);
    QCOMPARE(sheet.stored(task.id).actionSummary, u"t"_s);
    // The priority and the summary still differ from the store, so closing now would have to ask.
    QVERIFY(model.hasUnsavedChanges());

    // Lifts the refusal straight in the database; the sheet is not told, and the same edits are
    // simply saved again.
    fixture.rig().context().databaseService().persistentContainer().connection().execute(
        u"DROP TRIGGER refuse_UPDATE"_s);
    model.saveAndClose();
    QCOMPARE(closed.size(), 1);
    // The list spans both attempts: "stage" comes from the first, the other two from the retry.
    // The stage is not written twice because it no longer differs.
    QCOMPARE(Sheet::writes(log), (QStringList{u"stage"_s, u"priority"_s, u"summary"_s}));
    QCOMPARE(sheet.stored(task.id).priority, TaskPriority::urgent);
    QCOMPARE(sheet.inMemory(task.id).actionSummary, u"Reply"_s);
}

void TestTaskDetailSheet::dueTodayIsNotOverdueLateOnADaylightSavingDay()
{
    Fixture fixture;
    Sheet& sheet = fixture.sheet;
    test::ManualClock& clock = fixture.rig().app.clock;
    // The clocks go forward at 02:00 on 30 March 2025 in Berlin: a 23-hour day.
    clock.set(QDateTime(QDate(2025, 3, 30), QTime(9, 0), berlin));
    const EmailTask task = fixture.rig().state().tasks()->tasks().constFirst();
    sheet.open(task);
    // No date is set here: switching it on takes the current day of the rig's clock, 30 March.
    sheet.model->setHasDueDate(true);
    QVERIFY(sheet.model->saveChanges());

    // The end has to be found by the calendar. Adding 86399 seconds to midnight on this 23-hour
    // day would give 00:59:59 on 31 March, and the task would be due a day late.
    QCOMPARE(sheet.stored(task.id).dueDate, QDateTime(QDate(2025, 3, 30), QTime(23, 59, 59), berlin));
    // One hour before midnight the task is still on time; at the first instant of the next day,
    // below, it is overdue.
    clock.set(QDateTime(QDate(2025, 3, 30), QTime(23, 0), berlin));
    QVERIFY(!sheet.inMemory(task.id).isOverdue(clock.clock()));
    clock.set(QDateTime(QDate(2025, 3, 31), QTime(0, 0), berlin));
    QVERIFY(sheet.inMemory(task.id).isOverdue(clock.clock()));
}

void TestTaskDetailSheet::waitingDetailsKeepTheWaitingStart()
{
    Fixture fixture(TaskStage::waiting);
    Sheet& sheet = fixture.sheet;
    const EmailTask task = fixture.rig().state().tasks()->tasks().constFirst();
    // The start that must survive. It is set because the fixture put the task straight into the
    // waiting stage.
    const std::optional<QDateTime> started = sheet.stored(task.id).waitingStartDate;
    QVERIFY(started);
    // An hour passes, so a wait begun afresh by the save would show a different start.
    fixture.rig().app.clock.advance(3600);
    test::LogCapture log;

    sheet.model->setWaitingFor(u"Carol"_s);
    sheet.model->setWaitingForEmail(u"carol@example.com"_s);
    QVERIFY(sheet.model->saveChanges());

    // Both texts go out in one write, and with the stage unchanged there is no stage move, which
    // is what could restart the wait.
    QCOMPARE(Sheet::writes(log), QStringList{u"waiting"_s});
    // The row and the state in memory are updated separately, so both copies are checked.
    for (const EmailTask& copy : {sheet.stored(task.id), sheet.inMemory(task.id)}) {
        QCOMPARE(copy.stage, TaskStage::waiting);
        QCOMPARE(copy.waitingFor, u"Carol"_s);
        QCOMPARE(copy.waitingForEmail, u"carol@example.com"_s);
        QCOMPARE(copy.waitingStartDate, started);
    }
}

void TestTaskDetailSheet::completeFollowsTheStoredStageAndDeleteTeachesNothing()
{
    Fixture fixture;
    Sheet& sheet = fixture.sheet;
    TaskDetailSheetModel& model = *sheet.model;
    const EmailTask task = fixture.rig().state().tasks()->tasks().constFirst();
    QVERIFY(model.showsCompleteAction());
    model.setSelectedStage(intValue(TaskStage::done));
    // Picking done in the sheet is just an edit; the action disappears once the save has stored
    // it.
    QVERIFY(model.showsCompleteAction());
    QVERIFY(model.saveChanges());
    QVERIFY(!model.showsCompleteAction());
    model.setSelectedStage(intValue(TaskStage::next));
    // The other way round as well: next is picked but not saved, the stored stage is still done,
    // and the action stays hidden.
    QVERIFY(!model.showsCompleteAction());

    QSignalSpy closed(&model, &TaskDetailSheetModel::closeRequested);
    // Deleting from the sheet removes the task and closes the sheet without asking, although the
    // stage edit above is unsaved. It must leave no negative example for the action learning.
    model.deleteTask();
    QCOMPARE(closed.size(), 1);
    QCOMPARE(fixture.rig().state().tasks()->indexOf(task.id), -1);
    QCOMPARE(sheet.preferences().actionLearning().negativeExamples.size(), 0);
}

void TestTaskDetailSheet::regeneratesWithTheConfiguredLocalModel()
{
    Fixture fixture;
    Sheet& sheet = fixture.sheet;
    TaskDetailSheetModel& model = *sheet.model;
    test::FakeOllamaServer& ollama = fixture.rig().app.ollama;
    sheet.preferences().setOllamaBaseURL(ollama.baseURL());
    sheet.preferences().setOllamaModel(u"qwen2.5:7b"_s);
    // With Gemini chosen but no key stored, the local model answers.
    sheet.preferences().setLlmProviderType(LLMProviderType::gemini);
    ollama.enqueueGenerate(u"Send the signed form"_s);

    // This text is not saved; finding it in the prompt below shows that the request is built from
    // the field as it stands, not from the stored task.
    model.setActionSummary(u"my notes"_s);
    sheet.regenerateAndWait();
    QCOMPARE(model.actionSummary(), u"Send the signed form"_s);
    QCOMPARE(ollama.generateRequests().size(), 1);
    QCOMPARE(ollama.generateRequests().constFirst().value(u"model"_s).toString(), u"qwen2.5:7b"_s);
    QVERIFY(ollama.generateRequests().constFirst().value(u"prompt"_s).toString().contains(u"my notes"_s));
    // An answer by the local model must not use up a Gemini call, even with Gemini chosen in the
    // settings.
    QCOMPARE(sheet.preferences().geminiQuota().geminiCallsThisMonth(), 0);

    // A failure keeps the text and says why; the next run clears it.
    ollama.enqueueGenerate(test::FakeResponse{500, "{\"error\":\"model crashed\"}"});
    sheet.regenerateAndWait();
    QCOMPARE(model.actionSummary(), u"Send the signed form"_s);
    QVERIFY(model.regenerationError().startsWith(u"Failed to regenerate: "_s));

    // A regeneration that outlives its sheet ends quietly; the next sheet
    // works as ever.
    ollama.holdGenerate();
    model.regenerateActionSummary();
    // The two runs above made the first two requests. Waiting for the third makes sure it is under
    // way before the sheet is replaced; otherwise there would be nothing to outlive it.
    QTRY_COMPARE(ollama.generateRequests().size(), 3);
    sheet.open(fixture.rig().state().tasks()->tasks().constFirst());
    // The reply is set before the held request is let go, so the request of the new sheet finds it
    // ready.
    ollama.setGenerateReply(u"Fresh"_s);
    ollama.releaseGenerate();
    sheet.regenerateAndWait();
    // Read through sheet.model, because `model` refers to the sheet that open() has just
    // destroyed.
    QCOMPARE(sheet.model->actionSummary(), u"Fresh"_s);
}

void TestTaskDetailSheet::regeneratesWithGeminiWithinTheQuota()
{
    Fixture fixture;
    Sheet& sheet = fixture.sheet;
    TaskDetailSheetModel& model = *sheet.model;
    test::FakeGeminiServer& gemini = fixture.rig().app.gemini;
    // Without a stored key the local model would answer instead, so the key has to be in place
    // before the first run.
    test::waitForTask(sheet.keys.saveGeminiAPIKey(u"key-1"_s));
    sheet.preferences().setLlmProviderType(LLMProviderType::gemini);
    GeminiQuotaService& quota = sheet.preferences().geminiQuota();
    // Small enough to reach in a few steps: one call that succeeds, one that fails, then the
    // limit.
    quota.setGeminiMonthlyQuota(2);

    gemini.enqueueReply(u"Book the venue"_s);
    sheet.regenerateAndWait();
    QCOMPARE(model.actionSummary(), u"Book the venue"_s);
    QCOMPARE(quota.geminiCallsThisMonth(), 1);
    QCOMPARE(gemini.generateRequests().constFirst().parameter(u"key"_s), u"key-1"_s);

    // A failed call gives its unit back.
    gemini.enqueueGenerate(test::FakeGeminiServer::errorResponse(500, u"internal"_s));
    sheet.regenerateAndWait();
    QVERIFY(model.regenerationError().startsWith(u"Failed to regenerate: "_s));
    // The count stood at 1 and is 1 again: the failed request must not cost the user a call.
    QCOMPARE(quota.geminiCallsThisMonth(), 1);

    // Puts the count at the limit, 2 of 2, so the next run has to be refused.
    quota.setGeminiCallsThisMonth(2);
    sheet.regenerateAndWait();
    QCOMPARE(model.regenerationError(), u"Failed to regenerate: Monthly Gemini API quota reached"_s);
    // The two requests are the successful and the failed one; the refusal came before a third was
    // sent.
    QCOMPARE(gemini.generateRequests().size(), 2);
    QCOMPARE(model.actionSummary(), u"Book the venue"_s);
}

QM_TEST_MAIN(TestTaskDetailSheet)

} // namespace tst_taskdetailsheet

#include "tst_taskdetailsheet.moc"
