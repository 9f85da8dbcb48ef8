#pragma once

#include "platform/CancelToken.h"
#include "platform/HttpResponse.h"
#include "platform/Sleeper.h"

#include <QByteArray>
#include <QCoroTask>

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace qm {

// The one back-off rule for requests answered 429 (too many requests), used
// by the batched mailbox actions and the category write-back: wait as
// "Retry-After" asks (at most 300 s), or 1, 2, 4 ... s, and send again, a
// bounded number of times. The change feeds wait out a passing failure of
// the server the same way.
class RateLimitRetry
{
public:
    // Sends one prepared request once and completes with its answer.
    using Operation = std::function<QCoro::Task<HttpResponse>()>;

    // What is waited out: answers of 429 only, or also a server that is
    // failing or overloaded for the moment (408, 500, 502, 503, 504) and a
    // transfer that timed out.
    enum class Retried { rateLimits, passingFailures };

    static constexpr int batchMaxRetries = 3;
    static constexpr double longestRetryAfterSeconds = 300.0;

    explicit RateLimitRetry(Sleeper sleeper = {});

    // Runs `operation` and, while its answer is 429 (or another `retried`
    // failure), waits and runs it again, at most `maxRetries` more times
    // (none for a `cancel` made without retry waits). Completes with the
    // first answer that is not retried, whatever its status, or with none
    // when the last allowed send was still answered so (no wait follows it). Throws the operation's error at any
    // attempt (a retried time-out only when it was the last allowed send), and CancellationError when `cancel` ends a
    // wait or was cancelled before a send (which is then not made).
    [[nodiscard]] QCoro::Task<std::optional<HttpResponse>> retryOnRateLimit(
        int maxRetries, Operation operation, CancelToken cancel = {}, Retried retried = Retried::rateLimits) const;

    // `retryOnRateLimit` for callers that judge every status themselves:
    // completes with the last answer, the last retried one included when the
    // retries ran out. Throws as `retryOnRateLimit` does.
    [[nodiscard]] QCoro::Task<HttpResponse> lastAnswer(int maxRetries, Operation operation, CancelToken cancel = {},
                                                       Retried retried = Retried::rateLimits) const;

    // How one retried send ended, for callers that fold every failure into
    // their result instead of throwing.
    struct Outcome
    {
        // The answer that was not 429; none when the send failed or the
        // retries ran out.
        std::optional<HttpResponse> response;
        // Still 429 after the last allowed send.
        bool retriesExhausted = false;
        // The failure's description when the send failed.
        std::optional<QString> failure;
        // The failure was a lost or missing network, a renewal of a refused
        // token that found none included.
        bool isNetworkError = false;
        // The failure was a renewal of a refused token that failed otherwise.
        bool isAuthError = false;
        // The failure ended a request in flight, aborted before its answer by
        // a cancel or the program's end: it may have taken effect.
        bool cutOff = false;

        // When the credentials were refused, what refused them: "HTTP
        // <status>" for an answer of 401 or 403, the failure's description
        // for a failed renewal; none otherwise.
        [[nodiscard]] std::optional<QString> refusal() const;
    };

    // `retryOnRateLimit` that never throws: its error, a cancelled wait
    // included, becomes `failure`.
    [[nodiscard]] QCoro::Task<Outcome> attempt(int maxRetries, Operation operation, CancelToken cancel = {}) const;

    // The wait before retry number `retryNumber` (1 for the first) after
    // `response`: its usable "Retry-After", else 2^(retryNumber - 1) seconds.
    [[nodiscard]] static std::chrono::milliseconds delay(const HttpResponse& response, int retryNumber);
    // The wait when no answer came: 2^(retryNumber - 1) seconds.
    [[nodiscard]] static std::chrono::milliseconds delay(int retryNumber);

    // Whether an answer of `status` is waited out under `retried`.
    [[nodiscard]] static bool isRetried(int status, Retried retried);

    // A "Retry-After" value in seconds when the whole text is a finite,
    // non-negative decimal number (no blanks, no unit, no HTTP-date), capped
    // at 300; none otherwise.
    [[nodiscard]] static std::optional<double> retryAfterSeconds(const QByteArray& value);

private:
    Sleeper m_sleeper;
};

} // namespace qm
