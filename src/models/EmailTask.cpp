#include "models/EmailTask.h"

#include "core/Clock.h"
#include "core/JsonCoding.h"
#include "models/Email.h"
#include "models/RecordHash.h"

namespace qm {

EmailTask EmailTask::create(const EmailKey& email, const Clock& clock)
{
    const QDateTime now = clock.now();
    EmailTask task;
    task.id = QUuid::createUuid();
    task.emailId = email.id;
    task.providerAccountId = email.providerAccountId;
    task.createdDate = now;
    task.modifiedDate = now;
    return task;
}

EmailTask EmailTask::create(const Email& email, const Clock& clock)
{
    EmailTask task = create(email.key(), clock);
    task.sourceCategory = email.category;
    task.takeSnapshot(email);
    return task;
}

void EmailTask::takeSnapshot(const Email& email)
{
    const QString senderText = email.from.name.value_or(email.from.address);
    emailSubject = email.subject;
    emailSenderName = senderText.isEmpty() ? std::nullopt : std::optional(senderText);
    emailSenderAddress = email.from.address;
}

bool EmailTask::isOverdue(const Clock& clock) const
{
    return dueDate && stage != TaskStage::done && *dueDate < clock.now();
}

void EmailTask::moveTo(TaskStage newStage, const std::optional<QString>& newWaitingFor,
                       const std::optional<QString>& newWaitingForEmail, const Clock& clock)
{
    const TaskStage oldStage = stage;
    const QDateTime now = clock.now();
    stage = newStage;
    modifiedDate = now;

    if (newStage == TaskStage::waiting) {
        waitingFor = newWaitingFor;
        waitingForEmail = newWaitingForEmail;
        waitingStartDate = now;
        replyDetected = false;
    } else {
        if (oldStage == TaskStage::waiting) {
            waitingStartDate.reset();
            replyDetected = false;
        }
        if (newStage == TaskStage::done) {
            completedDate = now;
            return;
        }
    }
    if (oldStage == TaskStage::done)
        completedDate.reset();
}

QJsonObject EmailTask::toJson(DateCoding dates) const
{
    return JsonWriter(dates)
        .set(u"id", id)
        .set(u"emailId", emailId)
        .set(u"providerAccountId", providerAccountId)
        .set(u"sourceCategory", sourceCategory)
        .set(u"stage", stage)
        .set(u"priority", rawValue(priority))
        .set(u"dueDate", dueDate)
        .set(u"waitingFor", waitingFor)
        .set(u"waitingForEmail", waitingForEmail)
        .set(u"waitingStartDate", waitingStartDate)
        .set(u"replyDetected", replyDetected)
        .set(u"completedDate", completedDate)
        .set(u"createdDate", createdDate)
        .set(u"modifiedDate", modifiedDate)
        .set(u"isManuallyCreated", isManuallyCreated)
        .set(u"isAIDetected", isAIDetected)
        .set(u"actionSummary", actionSummary)
        .set(u"emailSubject", emailSubject)
        .set(u"emailSenderName", emailSenderName)
        .set(u"emailSenderAddress", emailSenderAddress)
        .object();
}

EmailTask EmailTask::fromJson(const QJsonObject& object, DateCoding dates)
{
    const JsonReader r(object, dates);
    EmailTask t;
    t.id = r.uuid(u"id");
    t.emailId = r.string(u"emailId");
    t.providerAccountId = r.uuid(u"providerAccountId");
    t.sourceCategory = r.optionalString(u"sourceCategory");
    t.stage = r.enumeration<TaskStage>(u"stage");
    const auto priority = taskPriorityFromRawValue(r.integer(u"priority"));
    if (!priority)
        throw JsonDecodeError(JsonDecodeError::Code::invalidValue, QStringLiteral("priority"));
    t.priority = *priority;
    t.dueDate = r.optionalDate(u"dueDate");
    t.waitingFor = r.optionalString(u"waitingFor");
    t.waitingForEmail = r.optionalString(u"waitingForEmail");
    t.waitingStartDate = r.optionalDate(u"waitingStartDate");
    t.replyDetected = r.boolean(u"replyDetected");
    t.completedDate = r.optionalDate(u"completedDate");
    t.createdDate = r.date(u"createdDate");
    t.modifiedDate = r.date(u"modifiedDate");
    t.isManuallyCreated = r.boolean(u"isManuallyCreated");
    t.isAIDetected = r.boolean(u"isAIDetected");
    t.actionSummary = r.optionalString(u"actionSummary");
    t.emailSubject = r.optionalString(u"emailSubject");
    t.emailSenderName = r.optionalString(u"emailSenderName");
    t.emailSenderAddress = r.optionalString(u"emailSenderAddress");
    return t;
}

size_t qHash(const EmailTask& t, size_t seed)
{
    return hashFields(seed, t.id);
}

} // namespace qm
