#pragma once

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailList.h"
#include "models/EmailTask.h"
#include "models/TaskStage.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace qm {

// The published collections the selectors read, taken as they are at one
// moment. Every member is shared, so filling one from the state parts copies
// no message.
struct MailSelectorInputs
{
    QList<EmailAccount> accounts;
    EmailList emails;
    QList<EmailCategory> categories;
    QList<EmailTask> tasks;
    QSet<EmailKey> temporarilyExcludedEmailIds;
    std::optional<QUuid> taskAccountFilter;
    std::optional<TaskStage> selectedTaskStage;
    std::optional<QUuid> newsletterAccountFilter;
};

} // namespace qm
