#pragma once

#include "models/SecondaryLabel.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm {

// What a model back end decides for one message.
struct CategorizationResult
{
    // One of the given category names as stored, or "Other".
    QString category;
    // At most three; the same label may occur twice.
    QList<SecondaryLabel> secondaryLabels;
    bool actionRequired = false;
    // Only when action is required and the model gave one.
    std::optional<QString> actionSummary;

    friend bool operator==(const CategorizationResult&, const CategorizationResult&) = default;
};

} // namespace qm
