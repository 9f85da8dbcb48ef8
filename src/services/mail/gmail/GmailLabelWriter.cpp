#include "services/mail/gmail/GmailLabelWriter.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "platform/CancellationError.h"
#include "platform/HttpFailureText.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/ProviderNameMatch.h"
#include "services/mail/gmail/GmailLabelCache.h"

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

GmailLabelWriter::GmailLabelWriter(const ProviderHttp& http, const GmailLabels& labels, GmailLabelCache& names)
    : m_http(http)
    , m_labels(labels)
    , m_names(names)
{
}

QCoro::Task<QString> GmailLabelWriter::create(QString label, AccountSession session) const
{
    const Logger& log = AppLogger::email();
    const QByteArray body = creationBody(label);
    const QUrl url = m_http.gmailUrl(u"labels"_s);
    const ProviderHttp::Attempt request =
        [this, url, body, cancel = session.cancelToken()](const QString& accessToken) {
        return m_http.send(m_http.withJson("POST", url, accessToken, body), cancel);
    };
    const ProviderHttp::Refusal refusal{
        .renewing = u"Gmail auth error (status %1) creating label, refreshing token and retrying..."_s,
        .refusedAgain = u"Failed to create Gmail label after token refresh. Status: %1, Body: %2"_s,
    };
    const HttpResponse response = co_await m_http.sendRenewing(session, request, refusal);
    if (response.status < 200 || response.status > 299) {
        log.error(u"Failed to create Gmail label. Status: %1, Body: %2"_s, response.status,
                  pub(ProviderHttp::bodyText(response)));
        throw EmailFetchError(response.status,
                              HttpFailureText::failed(u"Could not create the Gmail label.", u"Gmail", response.status));
    }
    const QString id = GmailLabel::fromJson(JsonReader::parseObject(response.body)).id;
    log.info(u"Successfully created Gmail label '%1' with ID: %2"_s, pub(label), pub(id));
    co_return id;
}

bool GmailLabelWriter::keepsLabels(const QUuid& accountId) const
{
    return m_kept.find(accountId).has_value();
}

QCoro::Task<bool> GmailLabelWriter::relist(AccountSession session) const
{
    const QUuid accountId = session.account().id;
    std::exception_ptr failure;
    try {
        const HttpRequest request = m_http.get(m_http.gmailUrl(u"labels"_s), session.accessToken());
        const HttpResponse response = co_await m_http.send(request, session.cancelToken());
        if (response.status != 200)
            co_return false;
        const QList<GmailLabel> labels = GmailLabelsResponse::decode(response.body).labels;
        m_kept.store(accountId, labels);
        m_names.setLabels(labels, accountId);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowCancellation(failure);
    co_return false;
}

void GmailLabelWriter::remember(const QList<GmailLabel>& labels, const QUuid& accountId) const
{
    m_kept.store(accountId, labels);
}

void GmailLabelWriter::forgetLabels(const QUuid& accountId) const
{
    m_kept.forget(accountId);
}

QCoro::Task<QList<GmailLabel>> GmailLabelWriter::listedLabels(AccountSession session, bool fresh) const
{
    const QUuid accountId = session.account().id;
    if (!fresh) {
        if (std::optional<QList<GmailLabel>> kept = m_kept.find(accountId))
            co_return std::move(*kept);
    }
    QList<GmailLabel> listed = co_await m_labels.list(session);
    m_kept.store(accountId, listed);
    m_names.setLabels(listed, accountId);
    co_return listed;
}

QCoro::Task<GmailLabelWriter::Resolved> GmailLabelWriter::resolve(QString label, AccountSession session) const
{
    const Logger& log = AppLogger::email();
    const QUuid accountId = session.account().id;
    const AccountTurns::Turn turn = co_await m_turns.wait(accountId);
    const bool keptList = keepsLabels(accountId);
    QList<GmailLabel> labels = co_await listedLabels(session, false);
    if (keptList && !find(labels, label)) {
        // Another path may have made the label since the list was kept.
        labels = co_await listedLabels(session, true);
    }
    if (const auto existing = find(labels, label)) {
        log.debug(u"Found existing Gmail label '%1' with ID: %2"_s, pub(label), pub(existing->id));
        co_return Resolved{existing->id, labels};
    }

    log.info(u"Creating new Gmail label: '%1'"_s, pub(label));
    std::exception_ptr conflict;
    try {
        const QString id = co_await create(label, session);
        const GmailLabel created{id, label, u"user"_s};
        labels.append(created);
        m_kept.store(accountId, labels);
        m_names.addLabel(created, accountId);
        co_return Resolved{id, labels};
    } catch (const EmailFetchError& error) {
        if (error.code() != 409)
            throw;
        conflict = std::current_exception();
    }

    labels = co_await listedLabels(session, true);
    const auto created = find(labels, label);
    if (!created)
        std::rethrow_exception(conflict);
    log.info(u"Gmail label '%1' was created meanwhile; using ID: %2"_s, pub(label), pub(created->id));
    co_return Resolved{created->id, labels};
}

QCoro::Task<QString> GmailLabelWriter::getOrCreate(QString label, AccountSession session) const
{
    const Resolved resolved = co_await resolve(std::move(label), std::move(session));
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
