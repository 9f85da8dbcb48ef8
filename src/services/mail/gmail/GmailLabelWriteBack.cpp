#include "services/mail/gmail/GmailLabelWriteBack.h"

#include "core/AppLogger.h"
#include "core/Error.h"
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

QString labelRefused(int status)
{
    return HttpFailureText::failed(u"Could not apply the label in Gmail.", u"Gmail", status);
}

} // namespace

GmailLabelWriteBack::GmailLabelWriteBack(const ProviderHttp& http, const GmailLabelWriter& labels)
    : m_http(http)
    , m_labels(labels)
{
}

QUrl GmailLabelWriteBack::modifyUrl(const ProviderHttp& http, const QString& messageId)
{
    const QUrl url = http.gmailUrl(u"messages/"_s + ProviderHttp::pathSegment(messageId) + u"/modify"_s);
    if (!url.isValid())
        throw EmailFetchError::invalidUrl();
    return url;
}

QCoro::Task<void> GmailLabelWriteBack::apply(Email message, QString label, AccountSession session, Mode mode) const
{
    const Logger& log = AppLogger::email();
    const QUrl url = modifyUrl(m_http, message.id);
    // The secondary labels written after the category are the ones it keeps.
    const Plan plan{{label}, mode, message.secondaryLabels};
    const HttpResponse response = co_await send(url, plan, session, std::make_shared<Lookup>());
    if (response.status >= 200 && response.status <= 299) {
        log.info(u"Successfully applied Gmail label '%1' to email: %2"_s, pub(label), message.subject);
        co_return;
    }
    if (ProviderHttp::isRefusal(response.status))
        co_await refusedAgain(response, message.subject, session);
    log.error(u"Failed to apply Gmail label. Status: %1, Body: %2"_s, response.status,
              pub(ProviderHttp::bodyText(response)));
    throw EmailFetchError(response.status, labelRefused(response.status));
}

QCoro::Task<bool> GmailLabelWriteBack::applyCategory(Email message, QString category, AccountSession session) const
{
    const Logger& log = AppLogger::email();
    const QUrl url = modifyUrl(m_http, message.id);
    Plan plan{{category}, Mode::replaceCategory, message.secondaryLabels};
    for (const SecondaryLabel label : message.secondaryLabels)
        plan.names.append(MailboxNames::labelPrefix.toString() + enumToString(label));
    const LookupSlot found = std::make_shared<Lookup>();
    const HttpResponse response = co_await send(url, plan, session, found);
    // Only a 400 can be a label Gmail will not take; any other answer would
    // meet the category alone as well. Written one by one, each label left out
    // here is tried and, if it fails again, named there.
    const bool oneByOne = response.status == 400 && found->ids.size() >= 2;
    if (!oneByOne) {
        for (const auto& [name, error] : found->omitted)
            logOmitted(message, name, error);
    }
    if (response.status >= 200 && response.status <= 299) {
        log.info(u"Successfully applied Gmail labels '%1' to email: %2"_s, pub(plan.names.join(u"', '"_s)),
                 message.subject);
        co_return found->omitted.isEmpty();
    }
    if (ProviderHttp::isRefusal(response.status))
        co_await refusedAgain(response, message.subject, session);
    if (!oneByOne) {
        log.log(ProviderHttp::writeFailureLevel(response.status),
                u"Failed to apply Gmail label. Status: %1, Body: %2"_s,
                {response.status, pub(ProviderHttp::bodyText(response))});
        throw EmailFetchError(response.status, labelRefused(response.status));
    }
    log.info(u"Gmail refused the category and its labels together (HTTP %1); writing them one by one"_s,
             response.status);
    const bool complete = co_await applyOneByOne(std::move(message), std::move(category), std::move(session));
    co_return complete;
}

QCoro::Task<bool> GmailLabelWriteBack::applyOneByOne(Email message, QString category, AccountSession session) const
{
    co_await apply(message, category, session, Mode::replaceCategory);
    bool complete = true;
    for (const SecondaryLabel label : message.secondaryLabels) {
        const QString labelName = MailboxNames::labelPrefix.toString() + enumToString(label);
        try {
            co_await apply(message, labelName, session);
        } catch (const std::exception& error) {
            logOmitted(message, labelName, errorDescription(error));
            complete = false;
        }
    }
    co_return complete;
}

QCoro::Task<void> GmailLabelWriteBack::refusedAgain(HttpResponse response, QString subject,
                                                    AccountSession session) const
{
    // A token that may read but not change the mailbox still lists its
    // labels: that refusal is the sign-in's whatever the listing says.
    if (ProviderHttp::refusesTheTokensScope(response)) {
        AppLogger::email().error(u"Gmail refuses to change '%1': the sign-in lacks the permission to change mail"_s,
                                 subject);
        throw AuthenticationError(AuthenticationError::Code::missingPermissions);
    }
    // A 403 while the account's labels are still listed with the renewed
    // token is the message's own; anything else is the sign-in's.
    bool accountServed = false;
    if (response.status == HttpStatus::forbidden) {
        const bool listed = co_await m_labels.relist(session);
        accountServed = listed;
    }
    if (accountServed) {
        AppLogger::email().error(u"Gmail refuses to change the labels of '%1' alone"_s, subject);
        throw EmailFetchError::refusedForMessage(u"Gmail");
    }
    throw AuthenticationError(AuthenticationError::Code::authenticationFailed);
}

void GmailLabelWriteBack::logOmitted(const Email& message, const QString& labelName, const QString& error)
{
    const QString displayName = labelName.mid(MailboxNames::labelPrefix.size());
    AppLogger::email().error(u"Failed to apply secondary label '%1' to email '%2': %3. Continuing anyway."_s,
                             pub(displayName), message.subject, pub(error));
}

QCoro::Task<HttpResponse> GmailLabelWriteBack::send(QUrl url, Plan plan, AccountSession session, LookupSlot found) const
{
    const ProviderHttp::Attempt attempt = [this, url, plan, session, found](const QString&) {
        return lookUpAndModify(url, plan, session, found);
    };
    // A refusal of the renewed token comes back as the answer, for the
    // caller to tell the message's own from the sign-in's.
    const ProviderHttp::Refusal refusal{
        .renewing = u"Gmail auth error (status %1) applying label, refreshing token and retrying..."_s,
        .refusedAgain = u"Gmail auth failed after token refresh. Status: %1, Body: %2"_s,
        .keepRefusedAnswer = true,
    };
    const HttpResponse response = co_await m_http.sendRenewing(session, attempt, refusal);
    co_return response;
}

QCoro::Task<HttpResponse> GmailLabelWriteBack::lookUpAndModify(QUrl url, Plan plan, AccountSession session,
                                                               LookupSlot found) const
{
    const QUuid accountId = session.account().id;
    const bool keptList = m_labels.keepsLabels(accountId);
    const HttpResponse response = co_await resolveAndModify(url, plan, session, found);
    if (!keptList || !meetsMissingLabel(response.status))
        co_return response;
    // The kept list may name a label deleted since it was listed.
    AppLogger::email().info(u"Gmail refused a kept label (HTTP %1); listing the labels again"_s, response.status);
    m_labels.forgetLabels(accountId);
    const HttpResponse retried = co_await resolveAndModify(url, plan, session, found);
    co_return retried;
}

QCoro::Task<HttpResponse> GmailLabelWriteBack::resolveAndModify(QUrl url, Plan plan, AccountSession session,
                                                                LookupSlot found) const
{
    Lookup lookup = co_await lookUp(plan, session);
    *found = lookup;
    const QByteArray body = modifyBody(lookup.ids, lookup.listed, plan.mode, plan.keptLabels);
    // Judged by its status: the message Gmail answers with is not read.
    HttpRequest request = m_http.withJson("POST", url, session.accessToken(), body);
    request.bodyRequired = false;
    const HttpResponse response = co_await m_http.send(request, session.cancelToken());
    co_return response;
}

QCoro::Task<GmailLabelWriteBack::Lookup> GmailLabelWriteBack::lookUp(Plan plan, AccountSession session) const
{
    Lookup lookup;
    for (qsizetype i = 0; i < plan.names.size(); ++i) {
        try {
            GmailLabelWriter::Resolved resolved = co_await m_labels.resolve(plan.names.at(i), session);
            if (!lookup.ids.contains(resolved.id))
                lookup.ids.append(resolved.id);
            lookup.listed = std::move(resolved.labels);
        } catch (const std::exception& error) {
            // Only the first name is required.
            if (i == 0)
                throw;
            lookup.omitted.append({plan.names.at(i), errorDescription(error)});
        }
    }
    co_return lookup;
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

QByteArray GmailLabelWriteBack::modifyBody(const QStringList& addedIds, const QList<GmailLabel>& listed, Mode mode,
                                           const QList<SecondaryLabel>& keptLabels)
{
    QJsonObject body{{u"addLabelIds"_s, QJsonArray::fromStringList(addedIds)}};
    // Gmail refuses a modify that adds and removes the same label.
    QJsonArray removed;
    if (mode == Mode::replaceCategory) {
        for (const GmailLabel& other : listed) {
            if (!addedIds.contains(other.id) && isReplaced(other, keptLabels) && !removed.contains(other.id))
                removed.append(other.id);
        }
    }
    if (!removed.isEmpty())
        body.insert(u"removeLabelIds"_s, removed);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace qm
