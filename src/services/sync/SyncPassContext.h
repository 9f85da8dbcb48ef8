#pragma once

#include "core/Clock.h"
#include "services/mail/AccountCallbacks.h"

#include <QTimeZone>

#include <functional>

namespace qm {

class EmailFetchService;
class SyncStateTable;

// What the engine's per-account passes share: the provider client, the
// sync records, the clock and time zone, the size of one store transaction,
// and the engine's token-persistence handler for an operation label.
struct SyncPassContext
{
    EmailFetchService& mail;
    SyncStateTable& states;
    Clock clock;
    QTimeZone timeZone;
    int saveChunkSize = 200;
    std::function<AccountUpdate(const QString& operation)> tokenHandler;
};

} // namespace qm
