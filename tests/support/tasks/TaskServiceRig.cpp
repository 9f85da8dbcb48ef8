/*
 * Wires a task service to a real task store, in-memory state and fake mail providers. Tests add
 * tasks through the service, can make the store refuse chosen rows, and compare `storedTasks` with
 * `tasksInMemory` to see whether both sides agree.
 */
#include "tasks/TaskServiceRig.h"

#include "platform/PendingWork.h"

#include "models/Email.h"

#include <algorithm>

namespace qm::test {

using namespace Qt::StringLiterals;

namespace {

// Sorted by the text of the id, so two lists with the same tasks compare equal whatever order they
// came in.
QList<QJsonObject> inIdOrder(QList<EmailTask> tasks)
{
    std::sort(tasks.begin(), tasks.end(),
              [](const EmailTask& a, const EmailTask& b) { return a.id.toString() < b.id.toString(); });
    QList<QJsonObject> objects;
    for (const EmailTask& task : std::as_const(tasks))
        objects.append(task.toJson());
    return objects;
}

} // namespace

bool MemoryMail::updateEmail(const Email& email)
{
    for (qsizetype at = 0; at < m_emails.size(); ++at) {
        if (m_emails.at(at).key() == email.key()) {
            // Puts a new object in the list instead of changing the shared one, so whoever holds
            // the old pointer keeps the old message.
            m_emails.replace(at, std::make_shared<const Email>(email));
            return true;
        }
    }
    return false;
}

// Members are built in the order the header declares them, and later ones take references to
// earlier ones: `store` comes first for its database and clock, `service` last. Moving a field in
// the header can break this.
TaskServiceRig::TaskServiceRig(std::optional<Endpoints> identityEndpoints, bool sealBodies,
                               std::chrono::milliseconds requestTimeout)
    : store(sealBodies)
    , taskStore(store.db(), store.clock().clock())
    , providers(std::move(identityEndpoints), requestTimeout)
    , quota(settings, store.clock().clock())
    , preferences(settings, providers.keys, store.encryption(), quota, providers.http, endpoints, store.clock().clock())
    , tasks(taskStore, settings, store.clock().clock())
    , accounts(settings, store.db())
    , refreshTokens(providers.keys, processing, Sleeper())
    , service(taskStore, store.db(), providers.service, refreshTokens, store.clock().clock())
{
}

TaskServiceRig::~TaskServiceRig()
{
    PendingWork::finishAll();
}

// The trigger is named after the event, so a store can take one refusal for each event. SQLite
// offers only NEW on INSERT and only OLD on DELETE, so the condition must fit the event.
void TaskServiceRig::refuseTaskRows(const QString& event, const QString& condition)
{
    store.exec(
        u"CREATE TRIGGER refuse_%1 BEFORE %1 ON TaskEntity WHEN %2 BEGIN SELECT RAISE(ABORT, 'refused'); END"_s.arg(
            event, condition));
}

EmailTask TaskServiceRig::addTask(const Email& email, bool isAIDetected)
{
    return service.createTask(email, false, isAIDetected, std::nullopt, tasks);
}

QList<QJsonObject> TaskServiceRig::storedTasks()
{
    return inIdOrder(taskStore.fetchAllTasks());
}

QList<QJsonObject> TaskServiceRig::tasksInMemory() const
{
    return inIdOrder(tasks.tasks());
}

} // namespace qm::test
