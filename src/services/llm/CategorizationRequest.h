#pragma once

#include "models/ActionLearning.h"
#include "models/CategoryLearning.h"
#include "models/Email.h"
#include "models/EmailCategory.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

// Everything a back end is told about one message to categorise.
struct CategorizationRequest
{
    Email email;
    // The user's categories; prompts list them in this order.
    QList<EmailCategory> categories;
    CategoryLearning learning;
    // None: the prompt has no action-example block.
    std::optional<ActionLearning> actionLearning;
    // The user's global rules, in order.
    QStringList customInstructions;
    // The owning account's own instructions.
    std::optional<QString> accountInstructions;
    // Write "[DETAILED] " traces (full prompt, reply, response time).
    bool detailedLogging = false;
};

} // namespace qm
