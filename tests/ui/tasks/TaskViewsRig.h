#pragma once

#include "app/TestAppContext.h"
#include "fakes/SteppingSleeper.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailTask.h"
#include "platform/sqlite/SqliteConnection.h"
#include "services/store/DatabaseService.h"
#include "services/store/PersistentContainer.h"
#include "state/AppState.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/tasks/TaskCardHost.h"
#include "ui/tasks/TaskSelectionCallbacks.h"

#include <QCoreApplication>
#include <QStringList>

namespace qm::test {

// The task views over the program's graph on fakes (a real store file, the
// fake model servers, a standing clock), with a sleeper the test releases
// and a stand-in for the tasks tab that records what the views ask of it.
struct TaskViewsRig
{
    [[nodiscard]] AppContext& context() { return app.context(); }
    [[nodiscard]] AppState& state() { return app.context().appState(); }
    [[nodiscard]] TaskCardHost::Dependencies hostDependencies()
    {
        return {state(), context().taskService(), sleeper.sleeper(), app.clock.clock()};
    }

    // A stored task named `name` (its action summary) for the message
    // "<id>@<account>" (see sampleMessage), in `stage`.
    EmailTask addTask(const QString& name, const QString& messageKey, TaskStage stage = TaskStage::inbox,
                      bool isAIDetected = false)
    {
        TaskService& service = context().taskService();
        TaskState& tasks = *state().tasks();
        const EmailTask task = service.createTask(sampleMessage(messageKey), false, isAIDetected, name, tasks);
        if (stage != TaskStage::inbox)
            service.moveTask(task.id, stage, std::nullopt, std::nullopt, tasks);
        return tasks.tasks().at(tasks.indexOf(task.id));
    }

    // Makes the store refuse `event` ("UPDATE", "DELETE") on the task rows
    // for which `condition` (SQL over NEW or OLD) holds.
    void refuseTaskRows(const QString& event, const QString& condition)
    {
        context().databaseService().persistentContainer().connection().execute(
            QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON TaskEntity WHEN %2 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(event, condition));
    }

    // The tab's callbacks: each request lands in `requests` as
    // "<callback> <task name>"; no press completes a double press.
    [[nodiscard]] TaskSelectionCallbacks recordingCallbacks()
    {
        const auto nameOf = [](const EmailTask& task) { return task.actionSummary.value_or(QString()); };
        TaskSelectionCallbacks callbacks;
        callbacks.onSingleSelection = [this, nameOf](const EmailTask& task) {
            requests.append(QStringLiteral("single ") + nameOf(task));
        };
        callbacks.onToggleSelection = [this, nameOf](const EmailTask& task) {
            requests.append(QStringLiteral("toggle ") + nameOf(task));
        };
        callbacks.onRangeSelection = [this, nameOf](const EmailTask& task, const QList<EmailTask>& range) {
            QStringList names;
            for (const EmailTask& each : range)
                names.append(nameOf(each));
            requests.append(QStringLiteral("range ") + nameOf(task) + QStringLiteral(" in ") + names.join(u','));
        };
        callbacks.onHandleTap = [](const EmailTask&) { return false; };
        callbacks.onResetTapTiming = [] {};
        callbacks.onViewDetails = [this, nameOf](const EmailTask& task) {
            requests.append(QStringLiteral("details ") + nameOf(task));
        };
        return callbacks;
    }

    // Ends the pending 0.3 s waits and lets the cards act on them.
    void elapse()
    {
        while (sleeper.release(std::chrono::milliseconds(300))) {
        }
        QCoreApplication::processEvents();
    }

    TestAppContext app;
    SteppingSleeper sleeper;
    QStringList requests;
};

} // namespace qm::test
