#pragma once

#include "core/DateCoding.h"
#include "models/EmailKey.h"
#include "models/TaskPriority.h"
#include "models/TaskStage.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

class QJsonObject;

namespace qm {

class Clock;
struct Email;

// The task attached to one message, identified by `id`; its message is
// `emailKey()`. Equality and hashing use `id` alone (see operator==).
struct EmailTask
{
    QUuid id;
    // The provider message id of the task's message.
    QString emailId;
    QUuid providerAccountId;
    // The message's primary category when the task was created.
    std::optional<QString> sourceCategory;
    TaskStage stage = TaskStage::inbox;
    TaskPriority priority = TaskPriority::none;
    std::optional<QDateTime> dueDate;
    // Who or what the task waits for, as the user wrote it.
    std::optional<QString> waitingFor;
    // The address whose reply ends the wait.
    std::optional<QString> waitingForEmail;
    // Set exactly while the stage is waiting.
    std::optional<QDateTime> waitingStartDate;
    bool replyDetected = false;
    // Set exactly while the stage is done.
    std::optional<QDateTime> completedDate;
    QDateTime createdDate;
    QDateTime modifiedDate;
    bool isManuallyCreated = false;
    bool isAIDetected = false;
    std::optional<QString> actionSummary;
    // A snapshot of the message, so the task can be shown when the message is gone.
    std::optional<QString> emailSubject;
    std::optional<QString> emailSenderName;
    std::optional<QString> emailSenderAddress;

    // A new task for a message: fresh id, inbox, no priority, created and
    // modified now. The caller fills in the rest.
    [[nodiscard]] static EmailTask create(const EmailKey& email, const Clock& clock);
    // The same for a loaded message, with its category as the source
    // category and the snapshot of its subject and sender taken.
    [[nodiscard]] static EmailTask create(const Email& email, const Clock& clock);

    // Copies the message's subject, sender display text and sender address,
    // so the task stays showable once the message is gone. The display text
    // is the sender's name when the address carries one, even an empty one,
    // else the address; none when that leaves nothing to show.
    void takeSnapshot(const Email& email);

    [[nodiscard]] EmailKey emailKey() const { return {emailId, providerAccountId}; }

    // Due strictly before now and not done.
    [[nodiscard]] bool isOverdue(const Clock& clock) const;

    // Moves to `stage` (any stage, its own included) and renews `modifiedDate`.
    // Entering waiting (again) starts the wait afresh with the two texts
    // (none clears them); leaving waiting keeps the texts but clears the start
    // date and the detected reply; entering done (again) renews the
    // completion date, and leaving done clears it.
    void moveTo(TaskStage newStage, const std::optional<QString>& newWaitingFor,
                const std::optional<QString>& newWaitingForEmail, const Clock& clock);

    // "priority" is written as its raw value (0 to 4), "stage" as its raw text.
    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // Throws JsonDecodeError, also for a stage text or priority number without a case.
    [[nodiscard]] static EmailTask fromJson(const QJsonObject& object, DateCoding dates = DateCoding::referenceSeconds);

    // A task is its `id`: two values with the same id are the same task even
    // when a copy is behind on stage, dates or texts. Compare `toJson()` to
    // tell whether two copies hold the same data.
    friend bool operator==(const EmailTask& a, const EmailTask& b) { return a.id == b.id; }
};

[[nodiscard]] size_t qHash(const EmailTask& task, size_t seed = 0);

} // namespace qm
