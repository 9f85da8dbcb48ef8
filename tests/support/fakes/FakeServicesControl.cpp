/*
 * Lets a test steer and inspect a running set of fake services over HTTP. The constructor ties
 * each path to a handler that holds a reference to one FakeServices object and keeps no state of
 * its own. GET routes report what the services hold or have recorded, and POST routes change them.
 * The changing routes that take input read it as text from the query or body, check it and only
 * then call the services, so a refused request leaves them untouched. Replies are compact JSON
 * objects.
 */
#include "fakes/FakeServicesControl.h"

#include "fakes/FakeServices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <optional>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

FakeResponse answer(const QJsonObject& object)
{
    return FakeResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Status 400 with the reason under "error", so a caller can tell a mistyped request from a
// successful one, whose reply goes through answer().
FakeResponse refusal(const QString& why)
{
    return FakeResponse::json(QJsonDocument(QJsonObject{{u"error"_s, why}}).toJson(QJsonDocument::Compact), 400);
}

// The fallback stands in only for a parameter that is absent. One given without a value, as in
// "?count=", yields the empty string, which number() then turns down. Full decoding matters for
// values such as a path pattern, whose reserved characters arrive percent-encoded.
QString parameterOr(const RecordedRequest& request, const QString& name, const QString& fallback = {})
{
    return request.query.hasQueryItem(name) ? request.query.queryItemValue(name, QUrl::FullyDecoded) : fallback;
}

// A whole number from `low` to `high`, or none.
std::optional<int> number(const QString& text, int low, int high)
{
    // toInt returns 0 for text it cannot convert, including empty or overflowing text, so the flag
    // is needed to tell that from a real "0". With bounds 0 and 86400, "0" gives 0 while "abc" and
    // "86401" give none.
    bool valid = false;
    const int value = text.toInt(&valid);
    return valid && value >= low && value <= high ? std::optional(value) : std::nullopt;
}

std::optional<FakeServices::Service> serviceNamed(const QString& name)
{
    using Service = FakeServices::Service;
    static const QList<std::pair<QString, Service>> names{
        {u"graph"_s, Service::graph},
        {u"gmail"_s, Service::gmail},
        {u"identity"_s, Service::identity},
        {u"ollama"_s, Service::ollama},
    };
    for (const auto& [text, service] : names) {
        if (text == name)
            return service;
    }
    return std::nullopt;
}

// Without "folder" and "count", one message arrives in the inbox; "account" has no default, so
// leaving it out is refused.
FakeResponse addMessages(FakeServices& services, const RecordedRequest& request)
{
    const QString account = parameterOr(request, u"account"_s);
    const QString folder = parameterOr(request, u"folder"_s, u"inbox"_s);
    const std::optional<int> count = number(parameterOr(request, u"count"_s, u"1"_s), 1, 10000);
    if (account != u"office365" && account != u"gmail")
        return refusal(u"account must be office365 or gmail"_s);
    if (folder != u"inbox" && folder != u"sent")
        return refusal(u"folder must be inbox or sent"_s);
    if (!count)
        return refusal(u"count must be a number from 1 to 10000"_s);
    // Each conditional treats whatever is not the tested name as the other choice, so it relies on
    // the checks above having let only two names through. Dereferencing the count relies on them
    // too.
    const QStringList ids = services.addMessages(
        account == u"gmail" ? EmailProvider::gmail : EmailProvider::office365,
        folder == u"sent" ? GeneratedMailbox::Folder::sent : GeneratedMailbox::Folder::inbox, *count);
    return answer({{u"ids"_s, QJsonArray::fromStringList(ids)}});
}

FakeResponse addMessage(FakeServices& services, const RecordedRequest& request)
{
    if (parameterOr(request, u"account"_s) != u"office365")
        return refusal(u"account must be office365"_s);
    QJsonParseError error;
    const QJsonDocument message = QJsonDocument::fromJson(request.body, &error);
    // A body can be valid JSON and still be refused, for instance an array, because the services
    // take a single object.
    if (error.error != QJsonParseError::NoError || !message.isObject() || !message.object().contains(u"id"_s))
        return refusal(u"the body must be a Graph message with an id"_s);
    return answer(services.addOffice365Message(message.object()));
}

// Scripts failing answers. "service", "status" and "path" are required; "times" defaults to 1 and
// "method" to GET.
FakeResponse fail(FakeServices& services, const RecordedRequest& request)
{
    const std::optional<FakeServices::Service> service = serviceNamed(parameterOr(request, u"service"_s));
    const std::optional<int> status = number(parameterOr(request, u"status"_s), 100, 599);
    const std::optional<int> times = number(parameterOr(request, u"times"_s, u"1"_s), 1, 1000);
    const QString path = parameterOr(request, u"path"_s);
    const QString retryAfter = parameterOr(request, u"retryAfter"_s);
    // None here means either that no delay was asked for or that the text was invalid. The check
    // further down tells them apart by looking at the text again: an absent value passes and sends
    // no header, "soon" is refused.
    const std::optional<int> seconds = retryAfter.isEmpty() ? std::nullopt : number(retryAfter, 0, 86400);
    if (!service)
        return refusal(u"service must be graph, gmail, identity or ollama"_s);
    if (!status || !times)
        return refusal(u"status must be an HTTP status and times a number from 1 to 1000"_s);
    // An invalid pattern is reported to the caller here, before it is handed on to match later
    // requests. This applies to every service, even those that compare the path exactly.
    if (path.isEmpty() || !QRegularExpression(path).isValid())
        return refusal(u"path must be a regular expression"_s);
    if (!retryAfter.isEmpty() && !seconds)
        return refusal(u"retryAfter must be a number of seconds"_s);
    services.failRequests(*service, parameterOr(request, u"method"_s, u"GET"_s).toLatin1(), path, *status, *times,
                          seconds);
    return answer({});
}

} // namespace

// The handlers capture the services by reference, so the services must outlive this object's
// server. Handlers call straight into them without a lock here, leaving any locking to the
// services.
FakeServicesControl::FakeServicesControl(FakeServices& services)
{
    m_http.route("GET", u"/mailbox"_s, [&services](const RecordedRequest&) { return answer(services.mailbox()); });
    m_http.route("GET", u"/generations"_s,
                 [&services](const RecordedRequest&) { return answer(services.generations()); });
    m_http.route("GET", u"/fetches"_s, [&services](const RecordedRequest&) {
        return answer({{u"fetches"_s, services.fetches()}});
    });
    m_http.route("POST", u"/messages"_s,
                 [&services](const RecordedRequest& request) { return addMessages(services, request); });
    // Takes the caller's own message from the body, whereas "/messages" has the services generate
    // theirs.
    m_http.route("POST", u"/message"_s,
                 [&services](const RecordedRequest& request) { return addMessage(services, request); });
    m_http.route("POST", u"/fail"_s, [&services](const RecordedRequest& request) { return fail(services, request); });
    m_http.route("GET", u"/remote-content"_s, [&services](const RecordedRequest&) {
        return answer({{u"requests"_s, QJsonArray::fromStringList(services.remoteContentRequests())}});
    });
    m_http.route("GET", u"/unsubscribe-requests"_s, [&services](const RecordedRequest&) {
        return answer({{u"requests"_s, services.unsubscribeRequests()}});
    });
    m_http.route("GET", u"/read-changes"_s, [&services](const RecordedRequest&) {
        return answer({{u"changes"_s, services.readChanges()}});
    });
    m_http.route("GET", u"/foreign-refresh-tokens"_s,
                 [&services](const RecordedRequest&) { return answer(services.foreignRefreshTokens()); });
    m_http.route("POST", u"/expire-tokens"_s, [&services](const RecordedRequest&) {
        services.expireAccessTokens();
        return answer({});
    });
}

} // namespace qm::test
