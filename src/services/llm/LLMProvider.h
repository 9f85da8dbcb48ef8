#pragma once

#include "platform/CancelToken.h"
#include "services/llm/CategorizationRequest.h"
#include "services/llm/CategorizationResult.h"
#include "services/llm/LLMProviderType.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qm {

// A language-model back end as the categorisation pipeline sees it. The
// implementations only forward to their client; errors of the client pass
// through unchanged. Keep the provider alive while its calls run.
class LLMProvider
{
public:
    virtual ~LLMProvider() = default;

    [[nodiscard]] virtual LLMProviderType providerType() const = 0;
    // Shown in the pipeline's texts; in lower case it keys the learned parallelism.
    [[nodiscard]] virtual QString name() const = 0;
    // Whether the back end can be used now (see each implementation for what
    // is returned as false and what is thrown).
    [[nodiscard]] virtual QCoro::Task<bool> checkStatus(CancelToken cancel) = 0;
    [[nodiscard]] virtual QCoro::Task<CategorizationResult> categorizeEmail(CategorizationRequest request,
                                                                            CancelToken cancel) = 0;

    // The most requests the back end's own pacing lets through per minute,
    // which also bounds useful parallelism; none when it does not pace.
    [[nodiscard]] virtual std::optional<int> requestsPerMinuteLimit() const { return std::nullopt; }
    // HTTP 429 answers the back end has seen so far: a batch during which this
    // grew was rate-limited.
    [[nodiscard]] virtual qint64 rateLimitedReplies() const { return 0; }

protected:
    LLMProvider() = default;
    LLMProvider(const LLMProvider&) = default;
    LLMProvider& operator=(const LLMProvider&) = default;
};

} // namespace qm
