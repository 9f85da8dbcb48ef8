#include "services/mail/RateLimitRetry.h"

#include "core/AppLogger.h"
#include "platform/HttpStatus.h"
#include "platform/NetworkError.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/ProviderHttp.h"

#include <charconv>
#include <cmath>
#include <memory>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<HttpResponse> sendRemembering(RateLimitRetry::Operation operation, std::shared_ptr<HttpResponse> last)
{
    HttpResponse response = co_await operation();
    *last = response;
    co_return response;
}

} // namespace

RateLimitRetry::RateLimitRetry(Sleeper sleeper)
    : m_sleeper(std::move(sleeper))
{
}

QCoro::Task<std::optional<HttpResponse>> RateLimitRetry::retryOnRateLimit(int maxRetries, Operation operation,
                                                                          CancelToken cancel, Retried retried) const
{
    int retryCount = 0;
    while (true) {
        // A stopped caller sends nothing more, the first request included.
        cancel.throwIfCancelled();
        std::optional<HttpResponse> response;
        std::exception_ptr timedOut;
        try {
            response = co_await operation();
        } catch (const NetworkError& error) {
            if (retried != Retried::passingFailures || error.code() != NetworkError::Code::timedOut)
                throw;
            timedOut = std::current_exception();
        }
        if (response && !isRetried(response->status, retried))
            co_return response;
        const int retryNumber = retryCount + 1;
        retryCount = retryNumber;
        if (retryNumber > maxRetries || !cancel.waitsToRetry()) {
            if (timedOut)
                std::rethrow_exception(timedOut);
            if (retryNumber <= maxRetries)
                AppLogger::email().info(u"Answered %1, not waited out: the request is left for a later try"_s,
                                        response->status);
            co_return std::nullopt;
        }
        const std::chrono::milliseconds wait = response ? delay(*response, retryNumber) : delay(retryNumber);
        const double seconds = static_cast<double>(wait.count()) / 1000.0;
        // A limit waited out is the provider's pacing, not a failure.
        if (!response)
            AppLogger::email().error(u"Request timed out, retry %1/%2 after %3s"_s, retryNumber, maxRetries, seconds);
        else if (response->status == HttpStatus::tooManyRequests)
            AppLogger::email().info(u"Rate limited (429), retry %1/%2 after %3s"_s, retryNumber, maxRetries, seconds);
        else
            AppLogger::email().error(u"Server answered %1, retry %2/%3 after %4s"_s, response->status, retryNumber,
                                     maxRetries, seconds);
        co_await m_sleeper.sleep(wait, cancel);
    }
}

QCoro::Task<HttpResponse> RateLimitRetry::lastAnswer(int maxRetries, Operation operation, CancelToken cancel,
                                                     Retried retried) const
{
    auto last = std::make_shared<HttpResponse>();
    const Operation remembering = [operation = std::move(operation), last] { return sendRemembering(operation, last); };
    const std::optional<HttpResponse> answer =
        co_await retryOnRateLimit(maxRetries, remembering, std::move(cancel), retried);
    if (answer)
        co_return *answer;
    co_return *last;
}

QCoro::Task<RateLimitRetry::Outcome> RateLimitRetry::attempt(int maxRetries, Operation operation,
                                                             CancelToken cancel) const
{
    Outcome outcome;
    try {
        outcome.response = co_await retryOnRateLimit(maxRetries, std::move(operation), std::move(cancel));
        outcome.retriesExhausted = !outcome.response;
    } catch (const Error& error) {
        outcome.failure = error.message();
        const bool renewalOffline = AuthenticationError::isNetworkUnavailable(error);
        outcome.isNetworkError = isURLSessionNetworkError(error) || renewalOffline;
        outcome.isAuthError = dynamic_cast<const AuthenticationError*>(&error) && !renewalOffline;
        const auto* transport = dynamic_cast<const NetworkError*>(&error);
        outcome.cutOff = transport && transport->code() == NetworkError::Code::cancelled;
    } catch (const std::exception& error) {
        outcome.failure = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

std::optional<QString> RateLimitRetry::Outcome::refusal() const
{
    if (isAuthError)
        return failure;
    if (response && ProviderHttp::isRefusal(response->status))
        return u"HTTP "_s + QString::number(response->status);
    return std::nullopt;
}

std::chrono::milliseconds RateLimitRetry::delay(const HttpResponse& response, int retryNumber)
{
    const std::optional<QByteArray> header = response.header("Retry-After");
    const std::optional<double> asked = header ? retryAfterSeconds(*header) : std::nullopt;
    if (!asked)
        return delay(retryNumber);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(*asked));
}

std::chrono::milliseconds RateLimitRetry::delay(int retryNumber)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::ldexp(1.0, retryNumber - 1)));
}

bool RateLimitRetry::isRetried(int status, Retried retried)
{
    if (status == HttpStatus::tooManyRequests)
        return true;
    if (retried == Retried::rateLimits)
        return false;
    return status == HttpStatus::requestTimeout || status == 500 || status == 502 || status == 503 || status == 504;
}

std::optional<double> RateLimitRetry::retryAfterSeconds(const QByteArray& value)
{
    const char* begin = value.constData();
    const char* const end = begin + value.size();
    // A leading "+" is a sign like "-"; from_chars takes only the latter.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '+' || *begin == '-'))
            return std::nullopt;
    }
    if (begin == end)
        return std::nullopt;
    double seconds = 0;
    const auto [stop, error] = std::from_chars(begin, end, seconds);
    if (error != std::errc() || stop != end || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return std::min(seconds, longestRetryAfterSeconds);
}

} // namespace qm
