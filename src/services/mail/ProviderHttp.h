#pragma once

#include "core/LogLevel.h"
#include "models/EmailAccount.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace qm {

class AccountSession;
class RateLimitRetry;

// The request plumbing every provider operation shares: addresses under the
// Microsoft Graph v1.0 root and the Gmail API root, the bearer header and the
// time-out. Sends one request at a time through the given client.
class ProviderHttp
{
public:
    // One try of a request, or of several requests of which the last answer
    // decides, with the given access token.
    using Attempt = std::function<QCoro::Task<HttpResponse>(const QString& accessToken)>;
    // Throws the error a site reports in place of `failure`.
    using Raise = std::function<void(std::exception_ptr failure)>;

    // How a site reports one kind of refusal of its token.
    struct Refusal
    {
        // Logged before the one renewal; "%1" is the refused status.
        QString renewing;
        // Logged when the renewed token is refused too; "%1" is the status,
        // "%2" the answer's body.
        QString refusedAgain;
        // Given the failed renewal's error; none: it passes unchanged.
        Raise onRenewalFailure;
        // Given AuthenticationError `authenticationFailed` for the second
        // refusal; none: it passes unchanged.
        Raise onRefusedAgain;
        // A refusal of the renewed token completes the call with its answer
        // (or rethrows the attempt's error) instead: the site turns a
        // refused answer into its own error, as it does any other status.
        bool keepRefusedAnswer = false;
    };

    // The Graph preference for ids that survive a move: without it Exchange
    // gives an archived or junked message a new id, and every later request
    // by the stored id fails with 404.
    static constexpr char immutableIdPreference[] = R"(IdType="ImmutableId")";

    ProviderHttp(HttpClient& http, Endpoints endpoints, std::chrono::milliseconds timeout);

    // A copy whose `send` waits out an answer of 429 and sends again as
    // `retry` rules, at most `maxRetries` more times, and then completes with
    // the last answer whatever its status. `retry` must outlive the copy.
    [[nodiscard]] ProviderHttp retryingRateLimits(const RateLimitRetry& retry, int maxRetries) const;
    // The same for a server failing for the moment as well: an answer of
    // 408, 429, 500, 502, 503 or 504 and a transfer that timed out are
    // waited out and sent again; a time-out on the last allowed send is
    // thrown.
    [[nodiscard]] ProviderHttp retryingPassingFailures(const RateLimitRetry& retry, int maxRetries) const;

    [[nodiscard]] const Endpoints& endpoints() const { return m_endpoints; }
    [[nodiscard]] std::chrono::milliseconds timeout() const { return m_timeout; }

    // The Graph v1.0 root followed by `relative` ("me/mailFolders/inbox/...");
    // `relative` is percent-encoded path text with an optional query, in which
    // spaces travel as %20 and nothing else is changed.
    [[nodiscard]] QUrl graphUrl(const QString& relative) const;
    // The Gmail API root "/gmail/v1/users/me/" followed by `relative`, as above.
    [[nodiscard]] QUrl gmailUrl(const QString& relative) const;
    // True when `url` is on the Graph service (scheme, host and port of its
    // base), so that a link named by an answer may carry the account's token.
    [[nodiscard]] bool isGraphUrl(const QUrl& url) const;

    // A GET with "Authorization: Bearer <token>" and the time-out.
    [[nodiscard]] HttpRequest get(const QUrl& url, const QString& accessToken) const;
    // A request with a JSON body ("Content-Type: application/json").
    [[nodiscard]] HttpRequest withJson(const QByteArray& method, const QUrl& url, const QString& accessToken,
                                       const QByteArray& body) const;

    // Adds `immutableIdPreference` to the "Prefer" header of a request under
    // the Graph v1.0 root, beside any preference it carries; a copy made by
    // `retryingRateLimits` waits out a 429 there. Throws what the client
    // throws when no answer arrives, and CancellationError when a retrying
    // copy finds `cancel` cancelled before a send or during a wait between
    // two (a send under way runs to its end).
    [[nodiscard]] QCoro::Task<HttpResponse> send(HttpRequest request, CancelToken cancel = {}) const;

    // Runs `attempt` with the session's access token and completes with its
    // last answer. When the token is refused (a 401 or 403 answer, or, where
    // `nested` is given, an EmailFetchError 401 or 403 thrown by `attempt`),
    // logs the site's text, renews once through the session and tries again;
    // a second refusal logs the site's text and throws AuthenticationError
    // `authenticationFailed` (both through the site's Refusal), unless the
    // site keeps the refused answer. Throws
    // AuthenticationError `noAccessToken` before a try without a token, and
    // every other error of `attempt` unchanged.
    [[nodiscard]] QCoro::Task<HttpResponse> sendRenewing(AccountSession session, Attempt attempt, Refusal answered,
                                                         std::optional<Refusal> nested = std::nullopt) const;

    // `request` with the session's access token as its bearer, sent once
    // more with a renewed token when the first is refused (see
    // `sendRenewing`); the session's cancel token ends a wait of a retrying
    // copy. Completes with the last answer, a second refusal
    // included; throws the renewal's error unchanged. `operation` ("listing
    // the inbox") names the request in the log lines of a refusal.
    [[nodiscard]] QCoro::Task<HttpResponse> sendAuthorized(AccountSession session, HttpRequest request,
                                                           QString operation) const;
    // The log texts of a refusal met while doing `operation`; the refused
    // answer is kept.
    [[nodiscard]] static Refusal refusalWhile(const QString& operation);

    // "me" for the signed-in user's own mailbox; "users/" + the address,
    // percent-encoded, for a shared mailbox (a login address present and not
    // exactly equal to the mailbox address).
    [[nodiscard]] static QString mailboxPath(const EmailAccount& account);
    // `text` as one path segment: everything but A-Z a-z 0-9 "-._~" is
    // percent-encoded, so a "/" or "+" in a message id stays inside it.
    [[nodiscard]] static QString pathSegment(const QString& text);
    // The answer's body as UTF-8 text, or "No error details".
    [[nodiscard]] static QString bodyText(const HttpResponse& response);
    // 401 or 403: the provider refused the token, which one renewal may mend.
    [[nodiscard]] static bool isRefusal(int status) { return status == 401 || status == 403; }
    // A 403 whose reason is the token's permission (Google's
    // "insufficientPermissions" or "ACCESS_TOKEN_SCOPE_INSUFFICIENT"), which
    // every request of the kind would meet.
    [[nodiscard]] static bool refusesTheTokensScope(const HttpResponse& response);
    // How a write that failed with `status` is logged: a rate limit, which
    // leaves the write for a later try, is no error.
    [[nodiscard]] static LogLevel writeFailureLevel(int status);

private:
    [[nodiscard]] bool isGraphApiUrl(const QUrl& url) const;

    HttpClient& m_http;
    Endpoints m_endpoints;
    std::chrono::milliseconds m_timeout;
    const RateLimitRetry* m_rateLimitRetry = nullptr;
    int m_rateLimitRetries = 0;
    bool m_retriesPassingFailures = false;
};

} // namespace qm
