#include "services/mail/graph/Office365CategoryWriteBack.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "platform/CancellationError.h"
#include "platform/HttpFailureText.h"
#include "platform/HttpStatus.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/MailboxNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

constexpr QStringView categoryMailboxPath = u"me";

bool isProgramName(const QString& name)
{
    return name.startsWith(MailboxNames::categoryPrefix) || name.startsWith(MailboxNames::labelPrefix);
}

// The failure as the caller sees it: EmailFetchErrors and a stop as they
// are, anything else wrapped with code -1.
[[noreturn]] void rethrowClassified(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EmailFetchError&) {
        throw;
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw;
        const QString description = errorDescription(error);
        AppLogger::email().error(u"Unexpected error applying category: %1"_s, pub(description));
        throw EmailFetchError(EmailFetchError::noStatus, u"Failed to apply category: "_s + description, failure);
    }
}

[[noreturn]] void failedNestedRenewal(std::exception_ptr failure)
{
    AppLogger::email().error(u"Token refresh failed: %1"_s, pub(errorDescription(failure)));
    throw AuthenticationError(AuthenticationError::Code::tokenRefreshFailed);
}

} // namespace

Office365CategoryWriteBack::Office365CategoryWriteBack(const ProviderHttp& http)
    : m_http(http)
    , m_categories(http)
{
}

QCoro::Task<void> Office365CategoryWriteBack::apply(Email message, QString category,
                                                    QList<SecondaryLabel> secondaryLabels, AccountSession session) const
{
    const QString messagePath = ProviderHttp::mailboxPath(session.account());
    const QUuid accountId = session.account().id;
    const ProviderHttp::Attempt writeOnce = [this, message, category, secondaryLabels, messagePath, accountId,
                                             cancel = session.cancelToken()](const QString& accessToken) {
        return attempt(message, category, secondaryLabels, messagePath, accountId, accessToken, cancel);
    };
    // A refused update and a refused nested request are told apart in the log
    // and in what their failures become.
    const ProviderHttp::Refusal updateRefused{
        .renewing = u"Auth error (status %1) applying category, refreshing token and retrying..."_s,
        .refusedAgain = u"Auth failed after token refresh. Status: %1, Body: %2"_s,
        .onRenewalFailure = rethrowClassified,
        .keepRefusedAnswer = true,
    };
    const ProviderHttp::Refusal nestedRefused{
        .renewing = u"Auth error (code %1) in nested call, refreshing token and retrying..."_s,
        .refusedAgain = u"Auth error persists after token refresh"_s,
        .onRenewalFailure = failedNestedRenewal,
    };
    const HttpResponse answer = co_await m_http.sendRenewing(session, writeOnce, updateRefused, nestedRefused);
    if (!ProviderHttp::isRefusal(answer.status))
        co_return;
    // The renewed token was refused for the update too. A 403 while the
    // account's categories are still listed with that token is the
    // message's own; anything else is the sign-in's.
    bool accountServed = false;
    if (answer.status == HttpStatus::forbidden) {
        const bool listed = co_await m_categories.relist(accountId, categoryMailboxPath.toString(),
                                                         session.accessToken(), session.cancelToken());
        accountServed = listed;
    }
    if (accountServed) {
        AppLogger::email().error(u"Office 365 refuses to change the categories of '%1' alone"_s, message.subject);
        throw EmailFetchError::refusedForMessage(u"Office 365");
    }
    rethrowClassified(std::make_exception_ptr(AuthenticationError(AuthenticationError::Code::authenticationFailed)));
}

QCoro::Task<void> Office365CategoryWriteBack::restoreMasterCategories(QStringList names, AccountSession session) const
{
    const QUuid accountId = session.account().id;
    const ProviderHttp::Attempt restoreOnceWith =
        [this, names, accountId, cancel = session.cancelToken()](const QString& accessToken) {
        return restoreOnce(names, accountId, accessToken, cancel);
    };
    const ProviderHttp::Refusal refused = ProviderHttp::refusalWhile(u"restoring Office 365 categories"_s);
    (void)co_await m_http.sendRenewing(std::move(session), restoreOnceWith, refused, refused);
}

QCoro::Task<HttpResponse> Office365CategoryWriteBack::restoreOnce(QStringList names, QUuid accountId,
                                                                  QString accessToken, CancelToken cancel) const
{
    co_await m_categories.restore(std::move(names), accountId, categoryMailboxPath.toString(), std::move(accessToken),
                                  std::move(cancel));
    co_return HttpResponse{200, {}, {}};
}

QStringList Office365CategoryWriteBack::programNames(const QString& category, const QList<SecondaryLabel>& labels)
{
    QStringList names{category};
    for (const SecondaryLabel label : labels)
        names.append(MailboxNames::labelPrefix.toString() + enumToString(label));
    return names;
}

QStringList Office365CategoryWriteBack::mergedCategories(const QStringList& programNames, const QStringList& current)
{
    QStringList merged = programNames;
    for (const QString& name : current) {
        if (!isProgramName(name))
            merged.append(name);
    }
    return merged;
}

QCoro::Task<HttpResponse> Office365CategoryWriteBack::attempt(Email message, QString category,
                                                              QList<SecondaryLabel> secondaryLabels,
                                                              QString messagePath, QUuid accountId, QString accessToken,
                                                              CancelToken cancel) const
{
    std::exception_ptr failure;
    try {
        const HttpResponse response =
            co_await write(message, category, secondaryLabels, messagePath, accountId, accessToken, cancel);
        co_return response;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowClassified(failure);
}

QCoro::Task<HttpResponse> Office365CategoryWriteBack::write(Email message, QString category,
                                                            QList<SecondaryLabel> secondaryLabels, QString messagePath,
                                                            QUuid accountId, QString accessToken,
                                                            CancelToken cancel) const
{
    const QStringList names = programNames(category, secondaryLabels);
    co_await m_categories.getOrCreate(names, accountId, categoryMailboxPath.toString(), accessToken, cancel);

    const QUrl url = messageUrl(messagePath, message.id);
    Categories current{message.labels, message.labelsVersion};
    if (!current.version) {
        Categories fresh = co_await read(url, accessToken, cancel);
        current = std::move(fresh);
    }
    QStringList categories = mergedCategories(names, current.names);
    HttpResponse response = co_await update(url, categories, current, accessToken, cancel);
    for (int conflicts = 1; response.status == 412 && conflicts <= maxConflicts; ++conflicts) {
        AppLogger::email().info(u"Office 365 email '%1' changed since its categories were read; reading them again"_s,
                                message.subject);
        Categories fresh = co_await read(url, accessToken, cancel);
        current = std::move(fresh);
        categories = mergedCategories(names, current.names);
        HttpResponse again = co_await update(url, categories, current, accessToken, cancel);
        response = std::move(again);
    }
    if (ProviderHttp::isRefusal(response.status))
        co_return response;
    if (response.status >= 200 && response.status <= 299) {
        AppLogger::email().info(u"Successfully applied Office 365 categories [%1] to email: %2"_s,
                                pub(categories.join(u", "_s)), message.subject);
        co_return response;
    }
    AppLogger::email().log(ProviderHttp::writeFailureLevel(response.status),
                           u"Failed to apply Office 365 category. Status: %1, Body: %2"_s,
                           {response.status, pub(ProviderHttp::bodyText(response))});
    throw EmailFetchError(response.status, HttpFailureText::failed(u"Could not apply the category in Office 365.",
                                                                   u"Office 365", response.status));
}

QCoro::Task<HttpResponse> Office365CategoryWriteBack::update(QUrl url, QStringList categories, Categories current,
                                                             QString accessToken, CancelToken cancel) const
{
    const QByteArray body = QJsonDocument(QJsonObject{{u"categories"_s, QJsonArray::fromStringList(categories)}})
                                .toJson(QJsonDocument::Compact);
    HttpRequest request = m_http.withJson("PATCH", url, accessToken, body);
    request.setHeader("Prefer", "return=minimal");
    request.bodyRequired = false;
    if (current.version)
        request.setHeader("If-Match", current.version->toUtf8());
    const HttpResponse response = co_await m_http.send(std::move(request), std::move(cancel));
    co_return response;
}

QCoro::Task<Office365CategoryWriteBack::Categories> Office365CategoryWriteBack::read(QUrl messageUrl,
                                                                                     QString accessToken,
                                                                                     CancelToken cancel) const
{
    QUrl url = messageUrl;
    url.setQuery(u"%24select=categories"_s);
    const HttpResponse response = co_await m_http.send(m_http.get(url, accessToken), std::move(cancel));
    if (response.status != 200) {
        AppLogger::email().error(u"Failed to read Office 365 message categories. Status: %1, Body: %2"_s,
                                 response.status, pub(ProviderHttp::bodyText(response)));
        throw EmailFetchError(response.status,
                              HttpFailureText::failed(u"Could not read the email's categories in Office 365.",
                                                      u"Office 365", response.status));
    }
    const JsonReader reader(JsonReader::parseObject(response.body));
    co_return Categories{reader.optionalStringList(u"categories").value_or(QStringList{}),
                         reader.optionalString(u"@odata.etag")};
}

QUrl Office365CategoryWriteBack::messageUrl(const QString& messagePath, const QString& messageId) const
{
    const QUrl url = m_http.graphUrl(messagePath + u"/messages/"_s + ProviderHttp::pathSegment(messageId));
    if (!url.isValid())
        throw EmailFetchError::invalidUrl();
    return url;
}

} // namespace qm
