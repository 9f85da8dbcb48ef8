#pragma once

#include "models/EmailList.h"
#include "models/TaskStage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace qm {
struct Email;
struct EmailAccount;
struct EmailCategory;
struct EmailTask;
} // namespace qm

namespace qm::test {

// Compact sample data for the state's selector and count tests. Accounts are
// named by a capital letter ("A", "B", ...) with a fixed id per letter.

[[nodiscard]] QUuid sampleAccountId(const QString& letter);
[[nodiscard]] EmailAccount sampleAccount(const QString& letter);
[[nodiscard]] QList<EmailAccount> sampleAccounts(const QStringList& letters);

// One category per name, in order, each with its own id (also for repeated names).
[[nodiscard]] QList<EmailCategory> sampleCategories(const QStringList& names);

// A message written as "<id>@<account>[:<category>] [read] [out|in] [sent]":
// no colon means no category, a bare colon an empty one; "out" and "in" set
// the inbox state (absent otherwise), "read" marks it read and "sent" as sent
// by the user. Unknown words fail the test.
[[nodiscard]] Email sampleMessage(const QString& sample);
[[nodiscard]] QList<Email> sampleMessages(const QStringList& samples);

// A task named `name` for the message "<id>@<account>", in `stage`.
[[nodiscard]] EmailTask sampleTask(const QString& name, const QString& messageKey, TaskStage stage);

// "<id>@<account>" of each message, in order.
[[nodiscard]] QString keyLabel(const Email& email);
[[nodiscard]] QStringList keyLabels(const EmailList& emails);
// The names given to sampleTask, in order.
[[nodiscard]] QStringList taskNames(const QList<EmailTask>& tasks);

} // namespace qm::test
