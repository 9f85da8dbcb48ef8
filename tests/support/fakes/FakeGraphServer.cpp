#include "fakes/FakeGraphServer.h"

#include "core/JsonCoding.h"

#include "fakes/GraphBatchEndpoint.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace qm::test {

using namespace Qt::StringLiterals;

struct FakeGraphServer::State
{
    std::mutex mutex;
    QMap<QString, QList<QJsonObject>> inboxes;
    QMap<QString, QList<QJsonObject>> sentItems;
    QMap<QString, QList<QJsonObject>> masterCategories;
    QMap<QString, QList<std::pair<QString, QString>>> moved;
    int pageSize = 0;
    bool refusesOrBesideOrder = false;
    QList<RecordedRequest> batchRequests;
    bool batchAnswersReversed = false;
    QHash<QString, qsizetype> bodiesSent;
    quint64 changes = 0;

    // Gives the message a change key of its own, as every change of it
    // does in Exchange.
    void touch(QJsonObject& message) { message.insert(u"changeKey"_s, u"CQAAABYAAAA%1"_s.arg(++changes)); }
};

namespace {

// "me" or "users/<address>" from a decoded path "/v1.0/<mailbox>/...".
QString mailboxOf(const QString& path)
{
    static const QRegularExpression pattern(u"^/v1\\.0/(me|users/[^/]+)/"_s);
    return pattern.match(path).captured(1);
}

// A "$filter" over the received time as Graph reads it: comparisons
// "receivedDateTime <op> <time>" (eq, ne, gt, ge, lt, le) joined by "and"
// and "or", "and" binding closer, grouped by parentheses. A comparison of any
// other member holds for every message.
class ReceivedFilter
{
public:
    explicit ReceivedFilter(const QString& filter)
    {
        QString spaced = filter;
        spaced.replace(u'(', u" ( "_s).replace(u')', u" ) "_s);
        m_tokens = spaced.split(u' ', Qt::SkipEmptyParts);
    }

    [[nodiscard]] bool matches(const QJsonObject& message)
    {
        m_received = json::parseIso8601(message.value(u"receivedDateTime").toString());
        m_at = 0;
        return m_tokens.isEmpty() || anyOf();
    }

private:
    [[nodiscard]] QString next() { return m_at < m_tokens.size() ? m_tokens.at(m_at++) : QString(); }
    [[nodiscard]] bool nextIs(const QString& token) const
    {
        return m_at < m_tokens.size() && m_tokens.at(m_at) == token;
    }

    bool anyOf()
    {
        bool result = allOf();
        while (nextIs(u"or"_s)) {
            ++m_at;
            result = allOf() || result;
        }
        return result;
    }

    bool allOf()
    {
        bool result = comparison();
        while (nextIs(u"and"_s)) {
            ++m_at;
            result = comparison() && result;
        }
        return result;
    }

    bool comparison()
    {
        if (nextIs(u"("_s)) {
            ++m_at;
            const bool result = anyOf();
            static_cast<void>(next());
            return result;
        }
        const QString member = next();
        const QString op = next();
        const auto value = json::parseIso8601(next());
        if (member != u"receivedDateTime")
            return true;
        if (!m_received || !value)
            return false;
        const QDateTime& at = *m_received;
        if (op == u"eq")
            return at == *value;
        if (op == u"ne")
            return at != *value;
        if (op == u"gt")
            return at > *value;
        if (op == u"ge")
            return at >= *value;
        if (op == u"lt")
            return at < *value;
        return op == u"le" && at <= *value;
    }

    QStringList m_tokens;
    qsizetype m_at = 0;
    std::optional<QDateTime> m_received;
};

// What Graph sends of a message for the listing's "$select" and "$expand":
// the version annotation always.
QJsonObject projected(const QJsonObject& message, const RecordedRequest& request)
{
    const QString select = request.parameter(u"$select"_s);
    const bool expandsProperties = request.parameter(u"$expand"_s).contains(u"singleValueExtendedProperties"_s);
    QJsonObject result{{u"@odata.etag"_s, FakeGraphServer::etagOf(message)}};
    const QStringList selected = select.split(u',', Qt::SkipEmptyParts);
    for (auto it = message.begin(); it != message.end(); ++it) {
        const QString& key = it.key();
        bool keep = select.isEmpty() ? key != u"internetMessageHeaders" : selected.contains(key) || key == u"id";
        if (key == u"singleValueExtendedProperties")
            keep = expandsProperties;
        if (keep)
            result.insert(key, it.value());
    }
    return result;
}

QByteArray withoutSkip(const QByteArray& rawQuery)
{
    QList<QByteArray> kept;
    for (const QByteArray& item : rawQuery.split('&')) {
        if (!item.startsWith("%24skip=") && !item.startsWith("$skip="))
            kept.append(item);
    }
    return kept.join('&');
}

} // namespace

FakeGraphServer::FakeGraphServer()
    : m_script(std::make_shared<ProviderScript>())
    , m_state(std::make_shared<State>())
{
    m_http.setInterceptor([script = m_script](const RecordedRequest& request) { return script->intercept(request); });

    const QUrl base = m_http.baseUrl();
    m_http.routeMatching("GET", inboxPathPattern.toString(), [state = m_state, base](const RecordedRequest& request) {
        QList<QJsonObject> messages;
        int pageSize = 0;
        bool refusesOrBesideOrder = false;
        {
            std::lock_guard lock(state->mutex);
            messages = state->inboxes.value(mailboxOf(request.path));
            pageSize = state->pageSize;
            refusesOrBesideOrder = state->refusesOrBesideOrder;
        }
        const QString filterText = request.parameter(u"$filter"_s);
        if (refusesOrBesideOrder && filterText.contains(u" or "_s) && !request.parameter(u"$orderby"_s).isEmpty())
            return error(400, u"InefficientFilter"_s,
                         u"The restriction or sort order is too complex for this operation."_s);
        ReceivedFilter filter(filterText);
        messages.removeIf([&filter](const QJsonObject& message) { return !filter.matches(message); });
        std::stable_sort(messages.begin(), messages.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value(u"receivedDateTime").toString() > b.value(u"receivedDateTime").toString();
        });
        const int top = std::max(1, request.parameter(u"$top"_s).toInt());
        const int size = pageSize > 0 ? std::min(pageSize, top) : top;
        const int skip = std::max(0, request.parameter(u"$skip"_s).toInt());

        QJsonArray value;
        for (qsizetype i = skip; i < std::min<qsizetype>(messages.size(), skip + size); ++i) {
            const QJsonObject message = projected(messages.at(i), request);
            if (message.contains(u"body"_s)) {
                std::lock_guard lock(state->mutex);
                ++state->bodiesSent[message.value(u"id"_s).toString()];
            }
            value.append(message);
        }
        QJsonObject page{{u"@odata.context"_s, base.toString() + u"/v1.0/$metadata#messages"_s}, {u"value"_s, value}};
        if (skip + size < messages.size()) {
            const QByteArray path = request.target.split('?').first();
            const QByteArray rest = withoutSkip(request.rawQuery);
            const QByteArray link = base.toEncoded() + path + '?' + rest + (rest.isEmpty() ? "" : "&")
                                    + "%24skip=" + QByteArray::number(skip + size);
            page.insert(u"@odata.nextLink"_s, QString::fromUtf8(link));
        }
        return FakeResponse::json(compactJson(page));
    });

    m_http.routeMatching("GET", masterCategoriesPathPattern.toString(),
                         [state = m_state](const RecordedRequest& request) {
        std::lock_guard lock(state->mutex);
        QJsonArray value;
        for (const QJsonObject& category : state->masterCategories.value(mailboxOf(request.path)))
            value.append(category);
        return FakeResponse::json(compactJson({{u"value"_s, value}}));
    });

    routeCategoryWrites();
    routeMessages();
    addActionRoutes();
}

namespace {

// The mailbox ("me" or "users/<address>", decoded) and message id of
// "/v1.0/<mailbox>/messages/<id>[/move]" as sent.
std::pair<QString, QString> messageOf(const RecordedRequest& request)
{
    static const QRegularExpression pattern(u"^/v1\\.0/(me|users/[^/]+)/messages/([^/?]+)"_s);
    const auto match = pattern.match(QString::fromLatin1(request.target));
    return {QUrl::fromPercentEncoding(match.captured(1).toLatin1()),
            QUrl::fromPercentEncoding(match.captured(2).toLatin1())};
}

FakeResponse itemNotFound()
{
    return FakeGraphServer::error(404, u"ErrorItemNotFound"_s, u"The specified object was not found in the store."_s);
}

} // namespace

void FakeGraphServer::addActionRoutes()
{
    // Answers with the message (none for 204) and takes it out of its inbox
    // into `destination`, unless that is the inbox.
    const auto takeOut = [state = m_state](const RecordedRequest& request, int status, const QString& destination) {
        const auto [mailbox, id] = messageOf(request);
        std::lock_guard lock(state->mutex);
        QList<QJsonObject>& inbox = state->inboxes[mailbox];
        for (qsizetype at = 0; at < inbox.size(); ++at) {
            if (inbox.at(at).value(u"id").toString() != id)
                continue;
            const QJsonObject message = inbox.at(at);
            if (destination != u"inbox") {
                inbox.removeAt(at);
                state->moved[mailbox].append({id, destination});
            }
            if (status == 204)
                return FakeResponse{.status = 204, .body = {}, .contentType = {}};
            return FakeResponse::json(compactJson(message), status);
        }
        return itemNotFound();
    };

    m_http.routeMatching("POST", messagePathPattern.toString() + u"/move"_s, [takeOut](const RecordedRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (!body.value(u"destinationId").isString())
            return error(400, u"ErrorInvalidRequest"_s, u"destinationId is required."_s);
        return takeOut(request, 201, body.value(u"destinationId").toString());
    });
    m_http.routeMatching("DELETE", messagePathPattern.toString(), [takeOut](const RecordedRequest& request) {
        return takeOut(request, 204, u"deleteditems"_s);
    });
    m_http.route("POST", batchPath.toString(), [server = &m_http, state = m_state](const RecordedRequest& request) {
        bool reversed = false;
        {
            std::lock_guard lock(state->mutex);
            reversed = state->batchAnswersReversed;
        }
        const auto observe = [state](const RecordedRequest& carried) {
            std::lock_guard lock(state->mutex);
            state->batchRequests.append(carried);
        };
        return GraphBatchEndpoint::answer(*server, request, observe, reversed);
    });
}

QList<RecordedRequest> FakeGraphServer::batchRequests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->batchRequests;
}

void FakeGraphServer::setBatchAnswersReversed(bool reversed)
{
    std::lock_guard lock(m_state->mutex);
    m_state->batchAnswersReversed = reversed;
}

void FakeGraphServer::setAcceptedToken(const std::optional<QString>& token)
{
    m_script->setAcceptedToken(
        token, error(401, u"InvalidAuthenticationToken"_s, u"Access token has expired or is not yet valid."_s));
}

void FakeGraphServer::failRequest(const QString& pathPattern, int occurrence, FakeResponse response,
                                  const QByteArray& method, int times)
{
    for (int next = occurrence; next < occurrence + times; ++next)
        m_script->failRequest(method, pathPattern, next, response);
}

void FakeGraphServer::addInboxMessage(const QString& mailbox, const QJsonObject& message)
{
    std::lock_guard lock(m_state->mutex);
    QJsonObject added = message;
    if (!added.contains(u"changeKey"))
        m_state->touch(added);
    m_state->inboxes[mailbox].append(added);
}

bool FakeGraphServer::replaceInboxMessage(const QString& mailbox, const QJsonObject& message)
{
    std::lock_guard lock(m_state->mutex);
    for (QJsonObject& stored : m_state->inboxes[mailbox]) {
        if (stored.value(u"id") == message.value(u"id")) {
            stored = message;
            if (!stored.contains(u"changeKey"))
                m_state->touch(stored);
            return true;
        }
    }
    return false;
}

qsizetype FakeGraphServer::bodiesSent(const QString& id) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->bodiesSent.value(id);
}

bool FakeGraphServer::removeInboxMessage(const QString& mailbox, const QString& id)
{
    std::lock_guard lock(m_state->mutex);
    return m_state->inboxes[mailbox].removeIf([&id](const QJsonObject& message) {
        return message.value(u"id").toString() == id;
    }) > 0;
}

void FakeGraphServer::setPageSize(int size)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pageSize = size;
}

void FakeGraphServer::setOrFilterBesideOrderRefused(bool refused)
{
    std::lock_guard lock(m_state->mutex);
    m_state->refusesOrBesideOrder = refused;
}

void FakeGraphServer::setMasterCategories(const QString& mailbox, const QList<QJsonObject>& categories)
{
    std::lock_guard lock(m_state->mutex);
    m_state->masterCategories[mailbox] = categories;
}

QList<QJsonObject> FakeGraphServer::masterCategories(const QString& mailbox) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->masterCategories.value(mailbox);
}

bool FakeGraphServer::setMessageCategories(const QString& mailbox, const QString& id, const QStringList& categories)
{
    std::lock_guard lock(m_state->mutex);
    for (QJsonObject& message : m_state->inboxes[mailbox]) {
        if (message.value(u"id").toString() != id)
            continue;
        message.insert(u"categories"_s, QJsonArray::fromStringList(categories));
        m_state->touch(message);
        return true;
    }
    return false;
}

std::optional<QJsonObject> FakeGraphServer::inboxMessage(const QString& mailbox, const QString& id) const
{
    std::lock_guard lock(m_state->mutex);
    for (const QJsonObject& message : m_state->inboxes.value(mailbox)) {
        if (message.value(u"id").toString() == id)
            return message;
    }
    return std::nullopt;
}

QList<QJsonObject> FakeGraphServer::inboxMessages(const QString& mailbox) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->inboxes.value(mailbox);
}

void FakeGraphServer::addSentMessage(const QString& mailbox, const QJsonObject& message)
{
    std::lock_guard lock(m_state->mutex);
    QJsonObject added = message;
    m_state->touch(added);
    m_state->sentItems[mailbox].append(added);
}

QList<QJsonObject> FakeGraphServer::sentMessages(const QString& mailbox) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->sentItems.value(mailbox);
}

QList<std::pair<QString, QString>> FakeGraphServer::movedMessages(const QString& mailbox) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->moved.value(mailbox);
}

QJsonObject FakeGraphServer::projectedMessage(const QJsonObject& message, const RecordedRequest& request)
{
    return projected(message, request);
}

namespace {

// The last path segment as sent, percent-decoded: an id with "/" arrives
// only when it was percent-encoded.
QString lastSegmentOf(const RecordedRequest& request)
{
    const QByteArray path = request.target.split('?').first();
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
}

std::optional<QJsonObject> bodyObject(const RecordedRequest& request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

FakeResponse badRequest()
{
    return FakeGraphServer::error(400, u"BadRequest"_s, u"Invalid request body."_s);
}

FakeResponse changedMeanwhile()
{
    return FakeGraphServer::error(
        412, u"ErrorIrresolvableConflict"_s,
        u"The change key passed in the request does not match the current change key for the item."_s);
}

// "Prefer: return=minimal", among the comma-separated preferences.
bool prefersMinimalReturn(const RecordedRequest& request)
{
    const QList<QByteArray> preferences = request.header("prefer").split(',');
    return std::any_of(preferences.begin(), preferences.end(),
                       [](const QByteArray& preference) { return preference.trimmed() == "return=minimal"; });
}

} // namespace

void FakeGraphServer::routeCategoryWrites()
{
    m_http.routeMatching("POST", masterCategoriesPathPattern.toString(),
                         [state = m_state](const RecordedRequest& request) {
        const auto body = bodyObject(request);
        const QString name = body ? body->value(u"displayName").toString() : QString();
        if (name.isEmpty())
            return badRequest();
        std::lock_guard lock(state->mutex);
        QList<QJsonObject>& categories = state->masterCategories[mailboxOf(request.path)];
        for (const QJsonObject& category : categories) {
            if (category.value(u"displayName").toString().compare(name, Qt::CaseInsensitive) == 0)
                return error(409, u"ErrorItemAlreadyExists"_s, u"An object with this display name already exists."_s);
        }
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject created = masterCategory(id, name, body->value(u"color").toString(u"preset0"_s));
        categories.append(created);
        return FakeResponse::json(compactJson(created), 201);
    });

    m_http.routeMatching("PATCH", masterCategoryPathPattern.toString(),
                         [state = m_state](const RecordedRequest& request) {
        const auto body = bodyObject(request);
        if (!body)
            return badRequest();
        const QString id = lastSegmentOf(request);
        std::lock_guard lock(state->mutex);
        for (QJsonObject& category : state->masterCategories[mailboxOf(request.path)]) {
            if (category.value(u"id").toString() != id)
                continue;
            for (auto it = body->begin(); it != body->end(); ++it)
                category.insert(it.key(), it.value());
            return FakeResponse::json(compactJson(category));
        }
        return error(404, u"ErrorItemNotFound"_s, u"The specified object was not found in the store."_s);
    });
}

void FakeGraphServer::routeMessages()
{
    const auto notFound = [] {
        return error(404, u"ErrorItemNotFound"_s, u"The specified object was not found in the store."_s);
    };
    m_http.routeMatching("GET", messagePathPattern.toString(),
                         [state = m_state, notFound](const RecordedRequest& request) {
        const QString id = lastSegmentOf(request);
        const QString mailbox = mailboxOf(request.path);
        std::lock_guard lock(state->mutex);
        for (const QJsonObject& message : state->inboxes.value(mailbox) + state->sentItems.value(mailbox)) {
            if (message.value(u"id").toString() == id)
                return FakeResponse::json(compactJson(projected(message, request)));
        }
        return notFound();
    });

    m_http.routeMatching("PATCH", messagePathPattern.toString(),
                         [state = m_state, notFound](const RecordedRequest& request) {
        const auto body = bodyObject(request);
        if (!body)
            return badRequest();
        const QString id = lastSegmentOf(request);
        const QString mailbox = mailboxOf(request.path);
        std::lock_guard lock(state->mutex);
        for (QList<QJsonObject>* folder : {&state->inboxes[mailbox], &state->sentItems[mailbox]}) {
            for (QJsonObject& message : *folder) {
                if (message.value(u"id").toString() != id)
                    continue;
                const QByteArray condition = request.header("if-match");
                if (!condition.isEmpty() && condition != "*" && QString::fromUtf8(condition) != etagOf(message))
                    return changedMeanwhile();
                for (auto it = body->begin(); it != body->end(); ++it)
                    message.insert(it.key(), it.value());
                state->touch(message);
                if (prefersMinimalReturn(request))
                    return FakeResponse{.status = 204, .body = {}, .contentType = {}};
                return FakeResponse::json(compactJson(projected(message, request)));
            }
        }
        return notFound();
    });
}

QJsonObject FakeGraphServer::compressibleMessage(const QString& id, const QString& receivedDateTime)
{
    QJsonObject large = message(id, receivedDateTime, u"Large"_s);
    large.insert(u"body"_s,
                 QJsonObject{{u"contentType"_s, u"html"_s}, {u"content"_s, QString(compressibleBodySize, u'a')}});
    return large;
}

QJsonObject FakeGraphServer::oversizedMessage(const QString& id, const QString& receivedDateTime)
{
    QJsonObject oversized = message(id, receivedDateTime, u"Oversized"_s);
    oversized.insert(u"body"_s, QJsonObject{{u"contentType"_s, u"html"_s},
                                            {u"content"_s, QString::fromLatin1(oversizedBodyMarker)}});
    return oversized;
}

QString FakeGraphServer::etagOf(const QJsonObject& message)
{
    return u"W/\""_s + message.value(u"changeKey").toString() + u'"';
}

QJsonObject FakeGraphServer::masterCategory(const QString& id, const QString& displayName, const QString& color)
{
    return {{u"id"_s, id}, {u"displayName"_s, displayName}, {u"color"_s, color}};
}

QList<RecordedRequest> FakeGraphServer::inboxRequests() const
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(inboxPathPattern.toString()));
    QList<RecordedRequest> matching = m_http.requests();
    matching.removeIf([](const RecordedRequest& request) { return !pattern.match(request.path).hasMatch(); });
    return matching;
}

QList<RecordedRequest> FakeGraphServer::requestsWithoutImmutableIds() const
{
    const auto asksForImmutableIds = [](const RecordedRequest& request) {
        const QList<QByteArray> preferences = request.header("prefer").split(',');
        return std::any_of(preferences.begin(), preferences.end(), [](const QByteArray& preference) {
            return preference.trimmed() == R"(IdType="ImmutableId")";
        });
    };
    QList<RecordedRequest> lacking = m_http.requests() + batchRequests();
    lacking.removeIf([&asksForImmutableIds](const RecordedRequest& request) {
        return !request.path.startsWith(u"/v1.0/") || asksForImmutableIds(request);
    });
    return lacking;
}

QJsonObject FakeGraphServer::message(const QString& id, const QString& receivedDateTime, const QString& subject,
                                     const QString& fromAddress)
{
    const auto address = [](const QString& text) {
        return QJsonObject{
            {u"emailAddress"_s, QJsonObject{{u"name"_s, text.section(u'@', 0, 0)}, {u"address"_s, text}}}};
    };
    return {
        {u"id"_s, id},
        {u"subject"_s, subject},
        {u"from"_s, address(fromAddress)},
        {u"toRecipients"_s, QJsonArray{address(u"me@example.com"_s)}},
        {u"ccRecipients"_s, QJsonArray{}},
        {u"bodyPreview"_s, subject},
        {u"receivedDateTime"_s, receivedDateTime},
        {u"isRead"_s, false},
        {u"hasAttachments"_s, false},
        {u"body"_s, QJsonObject{{u"contentType"_s, u"html"_s},
                                {u"content"_s, u"<html><body><p>"_s + subject + u"</p></body></html>"_s}}},
        {u"categories"_s, QJsonArray{}},
        {u"conversationId"_s, u"conv-"_s + id},
        {u"internetMessageHeaders"_s,
         QJsonArray{QJsonObject{{u"name"_s, u"Message-ID"_s}, {u"value"_s, u"<"_s + id + u"@example.com>"_s}}}},
        {u"singleValueExtendedProperties"_s,
         QJsonArray{QJsonObject{{u"id"_s, u"Integer 0x1081"_s}, {u"value"_s, u"102"_s}}}},
    };
}

FakeResponse FakeGraphServer::error(int status, const QString& code, const QString& message)
{
    return FakeResponse::json(compactJson({{u"error"_s, QJsonObject{{u"code"_s, code}, {u"message"_s, message}}}}),
                              status);
}

} // namespace qm::test
