#include "services/mail/gmail/GmailLabelWriteBack.h"

#include "core/AppLogger.h"
#include "services/mail/EmailFetchError.h"
#include "services/mail/MailboxNames.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm {

using namespace Qt::StringLiterals;

GmailLabelWriteBack::GmailLabelWriteBack(const ProviderHttp& http, const GmailLabelWriter& labels)
    : m_http(http)
    , m_labels(labels)
{
}

QCoro::Task<void> GmailLabelWriteBack::apply(Email message, QString label, AccountSession session, Mode mode) const
{
    const Logger& log = AppLogger::email();
    const QUrl url = m_http.gmailUrl(u"messages/"_s + ProviderHttp::pathSegment(message.id) + u"/modify"_s);
    if (!url.isValid())
        throw EmailFetchError::invalidUrl();

    // The secondary labels written after the category are the ones it keeps.
    const QList<SecondaryLabel> keptLabels = message.secondaryLabels;
    const ProviderHttp::Attempt attempt = [this, label, url, mode, keptLabels, session](const QString&) {
        return lookUpAndModify(label, url, mode, keptLabels, session);
    };
    const ProviderHttp::Refusal refusal{
        .renewing = u"Gmail auth error (status %1) applying label, refreshing token and retrying..."_s,
        .refusedAgain = u"Gmail auth failed after token refresh. Status: %1, Body: %2"_s,
    };
    const HttpResponse response = co_await m_http.sendRenewing(session, attempt, refusal);
    if (response.status >= 200 && response.status <= 299) {
        log.info(u"Successfully applied Gmail label '%1' to email: %2"_s, pub(label), message.subject);
        co_return;
    }
    log.error(u"Failed to apply Gmail label. Status: %1, Body: %2"_s, response.status,
              pub(ProviderHttp::bodyText(response)));
    throw EmailFetchError(response.status, u"Failed to apply Gmail label (HTTP %1)"_s.arg(response.status));
}

QCoro::Task<HttpResponse> GmailLabelWriteBack::lookUpAndModify(QString label, QUrl url, Mode mode,
                                                               QList<SecondaryLabel> keptLabels,
                                                               AccountSession session) const
{
    const QUuid accountId = session.account().id;
    const bool keptList = m_labels.keepsLabels(accountId);
    const HttpResponse response = co_await resolveAndModify(label, url, mode, keptLabels, session);
    if (!keptList || !meetsMissingLabel(response.status))
        co_return response;
    // The kept list may name a label deleted since it was listed.
    AppLogger::email().info(u"Gmail refused a kept label (HTTP %1); listing the labels again"_s, response.status);
    m_labels.forgetLabels(accountId);
    const HttpResponse retried = co_await resolveAndModify(label, url, mode, keptLabels, session);
    co_return retried;
}

QCoro::Task<HttpResponse> GmailLabelWriteBack::resolveAndModify(QString label, QUrl url, Mode mode,
                                                                QList<SecondaryLabel> keptLabels,
                                                                AccountSession session) const
{
    const GmailLabelWriter::Resolved resolved = co_await m_labels.resolve(label, session);
    const HttpRequest request =
        m_http.withJson("POST", url, session.accessToken(), modifyBody(resolved, mode, keptLabels));
    const HttpResponse response = co_await m_http.send(request);
    co_return response;
}

bool GmailLabelWriteBack::meetsMissingLabel(int status)
{
    // Gmail answers a modify naming an unknown label id with 400.
    return status == 400 || status == 404;
}

namespace {

// A label this program wrote earlier and the new categorisation drops.
bool isReplaced(const GmailLabel& label, const QList<SecondaryLabel>& keptLabels)
{
    if (label.name.startsWith(MailboxNames::categoryPrefix))
        return true;
    if (!label.name.startsWith(MailboxNames::labelPrefix))
        return false;
    const auto secondary =
        enumFromString<SecondaryLabel>(QStringView(label.name).mid(MailboxNames::labelPrefix.size()));
    return secondary && !keptLabels.contains(*secondary);
}

} // namespace

QByteArray GmailLabelWriteBack::modifyBody(const GmailLabelWriter::Resolved& resolved, Mode mode,
                                           const QList<SecondaryLabel>& keptLabels)
{
    QJsonObject body{{u"addLabelIds"_s, QJsonArray{resolved.id}}};
    QJsonArray removed;
    if (mode == Mode::replaceCategory) {
        for (const GmailLabel& other : resolved.labels) {
            if (other.id != resolved.id && isReplaced(other, keptLabels) && !removed.contains(other.id))
                removed.append(other.id);
        }
    }
    if (!removed.isEmpty())
        body.insert(u"removeLabelIds"_s, removed);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace qm
