#pragma once

#include "core/Clock.h"
#include "models/EmailCategory.h"
#include "services/mail/AccountCallbacks.h"

#include <QTimeZone>

#include <functional>

namespace qm {

class EmailFetchService;
class SyncStateTable;

// What the engine's per-account passes share: the provider client, the
// sync records, the clock and time zone, the size of one store transaction,
// the engine's token-persistence handler for an operation label, and the
// user's categories as they are at the moment of asking (none when unset).
struct SyncPassContext
{
    EmailFetchService& mail;
    SyncStateTable& states;
    Clock clock;
    QTimeZone timeZone;
    int saveChunkSize = 200;
    std::function<AccountUpdate(const QString& operation)> tokenHandler;
    std::function<QList<EmailCategory>()> userCategories;

    [[nodiscard]] QList<EmailCategory> currentCategories() const
    {
        return userCategories ? userCategories() : QList<EmailCategory>();
    }
};

} // namespace qm
