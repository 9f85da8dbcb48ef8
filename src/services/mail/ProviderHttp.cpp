#include "services/mail/ProviderHttp.h"

#include "core/AppLogger.h"
#include "platform/HttpStatus.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/AccountSession.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/RateLimitRetry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

// The refused status of a failed attempt: an EmailFetchError with 401 or 403.
std::optional<int> refusalOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EmailFetchError& error) {
        if (ProviderHttp::isRefusal(error.code()))
            return error.code();
    } catch (...) {
    }
    return std::nullopt;
}

void preferImmutableIds(HttpRequest& request)
{
    const QByteArray given = request.header("Prefer");
    const QList<QByteArray> preferences = given.split(',');
    const bool asked = std::any_of(preferences.begin(), preferences.end(), [](const QByteArray& preference) {
        return preference.trimmed() == ProviderHttp::immutableIdPreference;
    });
    if (asked)
        return;
    const QByteArray preference(ProviderHttp::immutableIdPreference);
    request.setHeader("Prefer", given.isEmpty() ? preference : given + ", " + preference);
}

[[noreturn]] void throwForSite(const ProviderHttp::Raise& site, const std::exception_ptr& failure)
{
    if (site)
        site(failure);
    std::rethrow_exception(failure);
}

} // namespace

ProviderHttp::ProviderHttp(HttpClient& http, Endpoints endpoints, std::chrono::milliseconds timeout)
    : m_http(http)
    , m_endpoints(std::move(endpoints))
    , m_timeout(timeout)
{
}

ProviderHttp ProviderHttp::retryingRateLimits(const RateLimitRetry& retry, int maxRetries) const
{
    ProviderHttp copy = *this;
    copy.m_rateLimitRetry = &retry;
    copy.m_rateLimitRetries = maxRetries;
    return copy;
}

ProviderHttp ProviderHttp::retryingPassingFailures(const RateLimitRetry& retry, int maxRetries) const
{
    ProviderHttp copy = retryingRateLimits(retry, maxRetries);
    copy.m_retriesPassingFailures = true;
    return copy;
}

QUrl ProviderHttp::graphUrl(const QString& relative) const
{
    return Endpoints::url(m_endpoints.graph, u"/v1.0/"_s + relative);
}

QUrl ProviderHttp::gmailUrl(const QString& relative) const
{
    return Endpoints::url(m_endpoints.gmail, u"/gmail/v1/users/me/"_s + relative);
}

bool ProviderHttp::isGraphUrl(const QUrl& url) const
{
    const QUrl& base = m_endpoints.graph;
    return url.isValid() && url.scheme() == base.scheme() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
           && url.port(-1) == base.port(-1);
}

bool ProviderHttp::isGraphApiUrl(const QUrl& url) const
{
    return isGraphUrl(url) && url.path().startsWith(graphUrl(QString()).path());
}

HttpRequest ProviderHttp::get(const QUrl& url, const QString& accessToken) const
{
    return HttpRequest::get(url).setBearerToken(accessToken).setTimeout(m_timeout);
}

HttpRequest ProviderHttp::withJson(const QByteArray& method, const QUrl& url, const QString& accessToken,
                                   const QByteArray& body) const
{
    HttpRequest request = HttpRequest::post(url, body, "application/json");
    request.method = method;
    request.setBearerToken(accessToken).setTimeout(m_timeout);
    return request;
}

QCoro::Task<HttpResponse> ProviderHttp::send(HttpRequest request, CancelToken cancel) const
{
    if (isGraphApiUrl(request.url))
        preferImmutableIds(request);
    if (!m_rateLimitRetry)
        return m_http.send(std::move(request));
    const RateLimitRetry::Operation sendOnce = [&http = m_http, request] { return http.send(request); };
    const RateLimitRetry::Retried retried = m_retriesPassingFailures ? RateLimitRetry::Retried::passingFailures
                                                                     : RateLimitRetry::Retried::rateLimits;
    return m_rateLimitRetry->lastAnswer(m_rateLimitRetries, sendOnce, std::move(cancel), retried);
}

QCoro::Task<HttpResponse> ProviderHttp::sendRenewing(AccountSession session, Attempt attempt, Refusal answered,
                                                     std::optional<Refusal> nested) const
{
    const Logger& log = AppLogger::email();
    bool renewed = false;
    while (true) {
        const QString accessToken = session.accessToken();
        std::optional<HttpResponse> response;
        std::exception_ptr failure;
        try {
            response = co_await attempt(accessToken);
        } catch (...) {
            failure = std::current_exception();
        }
        std::optional<int> refused;
        if (failure && nested)
            refused = refusalOf(failure);
        else if (!failure && isRefusal(response->status))
            refused = response->status;
        if (!refused && failure)
            std::rethrow_exception(failure);
        if (!refused)
            co_return *response;

        const Refusal& site = failure ? *nested : answered;
        if (renewed) {
            log.error(site.refusedAgain, *refused, pub(response ? bodyText(*response) : QString()));
            if (site.keepRefusedAnswer && failure)
                std::rethrow_exception(failure);
            if (site.keepRefusedAnswer)
                co_return *response;
            const AuthenticationError refusedAgain(AuthenticationError::Code::authenticationFailed);
            throwForSite(site.onRefusedAgain, std::make_exception_ptr(refusedAgain));
        }
        log.error(site.renewing, *refused);
        std::exception_ptr renewalFailure;
        try {
            co_await session.renewAfterRefusal();
        } catch (...) {
            renewalFailure = std::current_exception();
        }
        if (renewalFailure)
            throwForSite(site.onRenewalFailure, renewalFailure);
        renewed = true;
    }
}

QCoro::Task<HttpResponse> ProviderHttp::sendAuthorized(AccountSession session, HttpRequest request,
                                                       QString operation) const
{
    const Attempt attempt = [this, request, cancel = session.cancelToken()](const QString& accessToken) {
        HttpRequest authorized = request;
        authorized.setBearerToken(accessToken);
        return send(std::move(authorized), cancel);
    };
    const Refusal refusal = refusalWhile(operation);
    const HttpResponse response = co_await sendRenewing(std::move(session), attempt, refusal);
    co_return response;
}

ProviderHttp::Refusal ProviderHttp::refusalWhile(const QString& operation)
{
    return {
        .renewing = u"Auth error (status %1) "_s + operation + u", refreshing token and retrying..."_s,
        .refusedAgain = u"Auth failed after token refresh while "_s + operation + u". Status: %1, Body: %2"_s,
        .keepRefusedAnswer = true,
    };
}

bool ProviderHttp::refusesTheTokensScope(const HttpResponse& response)
{
    if (response.status != HttpStatus::forbidden)
        return false;
    const QJsonObject error = QJsonDocument::fromJson(response.body).object().value(u"error").toObject();
    const auto hasReason = [&error](QStringView list, QStringView reason) {
        const QJsonArray entries = error.value(list).toArray();
        return std::any_of(entries.cbegin(), entries.cend(), [reason](const QJsonValue& entry) {
            return entry.toObject().value(u"reason").toString() == reason;
        });
    };
    return hasReason(u"errors", u"insufficientPermissions")
           || hasReason(u"details", u"ACCESS_TOKEN_SCOPE_INSUFFICIENT");
}

LogLevel ProviderHttp::writeFailureLevel(int status)
{
    return status == HttpStatus::tooManyRequests ? LogLevel::info : LogLevel::error;
}

QString ProviderHttp::mailboxPath(const EmailAccount& account)
{
    if (!account.loginEmail || *account.loginEmail == account.email)
        return u"me"_s;
    return u"users/"_s + pathSegment(account.email);
}

QString ProviderHttp::pathSegment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString ProviderHttp::bodyText(const HttpResponse& response)
{
    return response.utf8Body().value_or(u"No error details"_s);
}

} // namespace qm
