#include "services/mail/gmail/GmailLabelWriter.h"

#include "core/AppLogger.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/ProviderNameMatch.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

QByteArray creationBody(const QString& label)
{
    const QJsonObject body{
        {u"name"_s, label},
        {u"labelListVisibility"_s, u"labelShow"_s},
        {u"messageListVisibility"_s, u"show"_s},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

GmailLabelWriter::GmailLabelWriter(const ProviderHttp& http, const GmailLabels& labels, TokenRefresher refreshToken)
    : m_http(http)
    , m_labels(labels)
    , m_refreshToken(std::move(refreshToken))
{
}

QCoro::Task<QString> GmailLabelWriter::create(QString label, EmailAccount account, AccountUpdate onAccountUpdate) const
{
    const Logger& log = AppLogger::email();
    const QByteArray body = creationBody(label);
    bool mayRefresh = true;
    while (true) {
        if (!account.accessToken)
            throw AuthenticationError(AuthenticationError::Code::noAccessToken);
        const HttpRequest request = m_http.withJson("POST", m_http.gmailUrl(u"labels"_s), *account.accessToken, body);
        const HttpResponse response = co_await m_http.send(request);
        if (ProviderHttp::isRefusal(response.status) && mayRefresh) {
            log.error(u"Gmail auth error (status %1) creating label, refreshing token and retrying..."_s,
                      response.status);
            account = co_await m_refreshToken(account);
            mayRefresh = false;
            if (onAccountUpdate)
                onAccountUpdate(account);
            continue;
        }
        if (ProviderHttp::isRefusal(response.status)) {
            log.error(u"Failed to create Gmail label after token refresh. Status: %1, Body: %2"_s, response.status,
                      pub(ProviderHttp::bodyText(response)));
            throw AuthenticationError(AuthenticationError::Code::authenticationFailed);
        }
        if (response.status < 200 || response.status > 299) {
            log.error(u"Failed to create Gmail label. Status: %1, Body: %2"_s, response.status,
                      pub(ProviderHttp::bodyText(response)));
            throw EmailFetchError(response.status, u"Failed to create Gmail label (HTTP %1)"_s.arg(response.status));
        }
        const QString id = GmailLabel::fromJson(JsonReader::parseObject(response.body)).id;
        log.info(u"Successfully created Gmail label '%1' with ID: %2"_s, pub(label), pub(id));
        co_return id;
    }
}

QCoro::Task<GmailLabelWriter::Resolved> GmailLabelWriter::resolve(QString label, EmailAccount account,
                                                                  AccountUpdate onAccountUpdate) const
{
    const Logger& log = AppLogger::email();
    EmailAccount current = account;
    // A renewal inside the listing makes the renewed account this call's own.
    const AccountUpdate adopt = [&current, onAccountUpdate](const EmailAccount& renewed) {
        current = renewed;
        if (onAccountUpdate)
            onAccountUpdate(renewed);
    };

    QList<GmailLabel> labels = co_await m_labels.list(current, adopt);
    if (const auto existing = find(labels, label)) {
        log.debug(u"Found existing Gmail label '%1' with ID: %2"_s, pub(label), pub(existing->id));
        co_return Resolved{existing->id, labels};
    }

    log.info(u"Creating new Gmail label: '%1'"_s, pub(label));
    std::exception_ptr conflict;
    try {
        const QString id = co_await create(label, current, onAccountUpdate);
        labels.append(GmailLabel{id, label, u"user"_s});
        co_return Resolved{id, labels};
    } catch (const EmailFetchError& error) {
        if (error.code() != 409)
            throw;
        conflict = std::current_exception();
    }

    labels = co_await m_labels.list(current, adopt);
    const auto created = find(labels, label);
    if (!created)
        std::rethrow_exception(conflict);
    log.info(u"Gmail label '%1' was created meanwhile; using ID: %2"_s, pub(label), pub(created->id));
    co_return Resolved{created->id, labels};
}

QCoro::Task<QString> GmailLabelWriter::getOrCreate(QString label, EmailAccount account,
                                                   AccountUpdate onAccountUpdate) const
{
    const Resolved resolved = co_await resolve(std::move(label), std::move(account), std::move(onAccountUpdate));
    co_return resolved.id;
}

std::optional<GmailLabel> GmailLabelWriter::find(const QList<GmailLabel>& labels, const QString& name)
{
    for (const GmailLabel& label : labels) {
        if (sameProviderName(label.name, name))
            return label;
    }
    return std::nullopt;
}

} // namespace qm
