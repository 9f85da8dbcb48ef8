#include "fakes/FakeGmailServer.h"

#include "fakes/GmailBatchEndpoint.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace qm::test {

using namespace Qt::StringLiterals;

struct FakeGmailServer::State
{
    std::mutex mutex;
    QList<QJsonObject> messages;
    QMap<QString, FakeResponse> messageAnswers;
    QList<QJsonObject> labels;
    QSet<QString> removedLabels;
    int pageSize = 0;
    QList<RecordedRequest> batchParts;
};

namespace {

// The subset of Gmail's search the listings use: "in:inbox", "in:sent",
// "-in:inbox", "after:<secs>" and "before:<secs>".
bool matchesQuery(const QJsonObject& message, const QString& query)
{
    const QStringList labels = message.value(u"labelIds").toVariant().toStringList();
    const qint64 seconds = message.value(u"internalDate").toString().toLongLong() / 1000;
    for (const QString& term : query.split(u' ', Qt::SkipEmptyParts)) {
        if (term == u"in:inbox" && !labels.contains(u"INBOX"_s))
            return false;
        if (term == u"-in:inbox" && labels.contains(u"INBOX"_s))
            return false;
        if (term == u"in:sent" && !labels.contains(u"SENT"_s))
            return false;
        if (term.startsWith(u"after:") && seconds < term.mid(6).toLongLong())
            return false;
        if (term.startsWith(u"before:") && seconds >= term.mid(7).toLongLong())
            return false;
    }
    return true;
}

// Gmail's page tokens are opaque digits; the offset hides inside one.
QString pageToken(qsizetype offset)
{
    return QString::number(7'000'000'000LL + offset);
}

qsizetype offsetOf(const QString& token)
{
    return token.isEmpty() ? 0 : std::max<qsizetype>(0, token.toLongLong() - 7'000'000'000LL);
}

// What Gmail sends of a message in the minimal format: no headers, no body.
QJsonObject minimalForm(const QJsonObject& message)
{
    QJsonObject minimal;
    for (const QString& key :
         {u"id"_s, u"threadId"_s, u"labelIds"_s, u"snippet"_s, u"historyId"_s, u"internalDate"_s}) {
        if (message.contains(key))
            minimal.insert(key, message.value(key));
    }
    minimal.insert(u"sizeEstimate"_s, compactJson(message).size());
    return minimal;
}

// The id as sent: the last path segment of the raw target, percent-decoded.
QString messageIdOf(const RecordedRequest& request)
{
    const QByteArray path = request.target.split('?').first();
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
}

} // namespace

FakeGmailServer::FakeGmailServer()
    : m_script(std::make_shared<ProviderScript>())
    , m_state(std::make_shared<State>())
{
    m_http.setInterceptor([script = m_script](const RecordedRequest& request) { return script->intercept(request); });

    m_http.route("GET", messagesPath.toString(), [state = m_state](const RecordedRequest& request) {
        QList<QJsonObject> messages;
        int pageSize = 0;
        {
            std::lock_guard lock(state->mutex);
            messages = state->messages;
            pageSize = state->pageSize;
        }
        const QString query = request.parameter(u"q"_s);
        messages.removeIf([&query](const QJsonObject& message) { return !matchesQuery(message, query); });
        std::stable_sort(messages.begin(), messages.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value(u"internalDate").toString().toLongLong() > b.value(u"internalDate").toString().toLongLong();
        });
        const QString maxResults = request.parameter(u"maxResults"_s);
        const int requested = maxResults.isEmpty() ? 100 : std::clamp(maxResults.toInt(), 1, 500);
        const int size = pageSize > 0 ? std::min(pageSize, requested) : requested;
        const qsizetype offset = offsetOf(request.parameter(u"pageToken"_s));

        QJsonObject page{{u"resultSizeEstimate"_s, messages.size()}};
        QJsonArray refs;
        for (qsizetype i = offset; i < std::min<qsizetype>(messages.size(), offset + size); ++i) {
            const QJsonObject& message = messages.at(i);
            refs.append(QJsonObject{{u"id"_s, message.value(u"id")}, {u"threadId"_s, message.value(u"threadId")}});
        }
        if (!refs.isEmpty())
            page.insert(u"messages"_s, refs);
        if (offset + size < messages.size())
            page.insert(u"nextPageToken"_s, pageToken(offset + size));
        return FakeResponse::json(compactJson(page));
    });

    m_http.routeMatching("GET", messagePathPattern.toString(), [state = m_state](const RecordedRequest& request) {
        const QString id = messageIdOf(request);
        std::lock_guard lock(state->mutex);
        if (state->messageAnswers.contains(id))
            return state->messageAnswers.value(id);
        for (const QJsonObject& message : state->messages) {
            if (message.value(u"id").toString() != id)
                continue;
            if (request.parameter(u"format"_s) == u"minimal")
                return FakeResponse::json(compactJson(minimalForm(message)));
            return FakeResponse::json(compactJson(message));
        }
        return error(404, u"Requested entity was not found."_s, u"NOT_FOUND"_s);
    });

    m_http.route("GET", labelsPath.toString(), [state = m_state](const RecordedRequest&) {
        std::lock_guard lock(state->mutex);
        QJsonArray labels;
        for (const QJsonObject& label : state->labels)
            labels.append(label);
        return FakeResponse::json(compactJson({{u"labels"_s, labels}}));
    });

    routeLabelWrites();
    addActionRoutes();
}

namespace {

// The id of ".../messages/<id>/<verb>" as sent, percent-decoded.
QString actionMessageIdOf(const RecordedRequest& request)
{
    QByteArray path = request.target;
    if (const qsizetype question = path.indexOf('?'); question >= 0)
        path.truncate(question);
    path.truncate(path.lastIndexOf('/'));
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf('/') + 1));
}

QStringList stringsOf(const QJsonValue& value)
{
    QStringList strings;
    for (const QJsonValue& item : value.toArray())
        strings.append(item.toString());
    return strings;
}

QJsonObject relabelled(QJsonObject message, const QStringList& add, const QStringList& remove)
{
    QStringList labels = stringsOf(message.value(u"labelIds"));
    labels.removeIf([&remove](const QString& label) { return remove.contains(label); });
    for (const QString& label : add) {
        if (!labels.contains(label))
            labels.append(label);
    }
    message.insert(u"labelIds"_s, QJsonArray::fromStringList(labels));
    return message;
}

} // namespace

void FakeGmailServer::addActionRoutes()
{
    // Changes the stored message's labels and answers as Gmail does.
    const auto relabel = [state = m_state](const QString& id, const QStringList& add, const QStringList& remove) {
        std::lock_guard lock(state->mutex);
        for (QJsonObject& message : state->messages) {
            if (message.value(u"id").toString() != id)
                continue;
            message = relabelled(message, add, remove);
            return FakeResponse::json(compactJson({{u"id"_s, id},
                                                   {u"threadId"_s, message.value(u"threadId")},
                                                   {u"labelIds"_s, message.value(u"labelIds")}}));
        }
        return error(404, u"Requested entity was not found."_s, u"NOT_FOUND"_s);
    };

    m_http.routeMatching("POST", u"/gmail/v1/users/me/messages/.+/trash"_s, [relabel](const RecordedRequest& request) {
        return relabel(actionMessageIdOf(request), {u"TRASH"_s}, {u"INBOX"_s});
    });
    m_http.route("POST", batchModifyPath.toString(), [relabel](const RecordedRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QStringList ids = stringsOf(body.value(u"ids"));
        if (ids.isEmpty() || ids.size() > batchModifyLimit)
            return error(400, u"Invalid ids"_s, u"INVALID_ARGUMENT"_s);
        for (const QString& id : ids)
            (void)relabel(id, stringsOf(body.value(u"addLabelIds")), stringsOf(body.value(u"removeLabelIds")));
        return FakeResponse{.status = 204, .body = {}, .contentType = {}};
    });
    m_http.route("POST", batchPath.toString(), [server = &m_http, state = m_state](const RecordedRequest& request) {
        return GmailBatchEndpoint::answer(*server, request, [state](const RecordedRequest& part) {
            std::lock_guard lock(state->mutex);
            state->batchParts.append(part);
        });
    });
}

QList<RecordedRequest> FakeGmailServer::batchParts() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->batchParts;
}

void FakeGmailServer::setAcceptedToken(const std::optional<QString>& token)
{
    m_script->setAcceptedToken(token,
                               error(401, u"Request had invalid authentication credentials."_s, u"UNAUTHENTICATED"_s));
}

void FakeGmailServer::failRequest(const QString& pathPattern, int occurrence, FakeResponse response,
                                  const QByteArray& method, int times)
{
    for (int next = occurrence; next < occurrence + times; ++next)
        m_script->failRequest(method, pathPattern, next, response);
}

void FakeGmailServer::addMessage(const QJsonObject& message)
{
    std::lock_guard lock(m_state->mutex);
    const QString id = message.value(u"id").toString();
    m_state->messages.removeIf([&id](const QJsonObject& stored) { return stored.value(u"id").toString() == id; });
    m_state->messages.append(message);
}

void FakeGmailServer::setMessageAnswer(const QString& id, FakeResponse response)
{
    std::lock_guard lock(m_state->mutex);
    m_state->messageAnswers.insert(id, std::move(response));
}

void FakeGmailServer::setPageSize(int size)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pageSize = size;
}

void FakeGmailServer::addLabel(const QString& id, const QString& name, const QString& type)
{
    std::lock_guard lock(m_state->mutex);
    m_state->labels.append({{u"id"_s, id}, {u"name"_s, name}, {u"type"_s, type}});
}

void FakeGmailServer::removeLabel(const QString& id)
{
    std::lock_guard lock(m_state->mutex);
    m_state->labels.removeIf([&](const QJsonObject& label) { return label.value(u"id").toString() == id; });
    m_state->removedLabels.insert(id);
    for (QJsonObject& message : m_state->messages) {
        QStringList labelIds = message.value(u"labelIds").toVariant().toStringList();
        if (labelIds.removeAll(id) > 0)
            message.insert(u"labelIds"_s, QJsonArray::fromStringList(labelIds));
    }
}

void FakeGmailServer::renameLabel(const QString& id, const QString& name)
{
    std::lock_guard lock(m_state->mutex);
    for (QJsonObject& label : m_state->labels) {
        if (label.value(u"id").toString() == id)
            label.insert(u"name"_s, name);
    }
}

bool FakeGmailServer::labelMessage(const QString& id, const QString& labelId)
{
    std::lock_guard lock(m_state->mutex);
    for (QJsonObject& message : m_state->messages) {
        if (message.value(u"id").toString() != id)
            continue;
        QStringList labelIds = message.value(u"labelIds").toVariant().toStringList();
        if (!labelIds.contains(labelId))
            labelIds.append(labelId);
        message.insert(u"labelIds"_s, QJsonArray::fromStringList(labelIds));
        return true;
    }
    return false;
}

QList<QJsonObject> FakeGmailServer::labels() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->labels;
}

QList<QJsonObject> FakeGmailServer::messages() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->messages;
}

std::optional<QStringList> FakeGmailServer::messageLabelIds(const QString& id) const
{
    std::lock_guard lock(m_state->mutex);
    for (const QJsonObject& message : m_state->messages) {
        if (message.value(u"id").toString() == id)
            return message.value(u"labelIds").toVariant().toStringList();
    }
    return std::nullopt;
}

namespace {

std::optional<QJsonObject> bodyObject(const RecordedRequest& request)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// The message id of ".../messages/<id>/modify" as sent, percent-decoded.
QString modifiedMessageIdOf(const RecordedRequest& request)
{
    const QByteArray path = request.target.split('?').first();
    const QByteArray withoutVerb = path.left(path.lastIndexOf('/'));
    return QUrl::fromPercentEncoding(withoutVerb.mid(withoutVerb.lastIndexOf('/') + 1));
}

} // namespace

void FakeGmailServer::routeLabelWrites()
{
    m_http.route("POST", labelsPath.toString(), [state = m_state](const RecordedRequest& request) {
        const auto body = bodyObject(request);
        const QString name = body ? body->value(u"name").toString() : QString();
        if (name.isEmpty())
            return error(400, u"Invalid label name"_s, u"INVALID_ARGUMENT"_s);
        std::lock_guard lock(state->mutex);
        for (const QJsonObject& label : state->labels) {
            if (label.value(u"name").toString().compare(name, Qt::CaseInsensitive) == 0)
                return error(409, u"Label name exists or conflicts"_s, u"ALREADY_EXISTS"_s);
        }
        // Gmail never gives the id of a label, deleted or not, to another.
        const auto used = [&state](const QString& id) {
            return state->removedLabels.contains(id)
                   || std::any_of(state->labels.cbegin(), state->labels.cend(),
                                  [&id](const QJsonObject& label) { return label.value(u"id").toString() == id; });
        };
        qsizetype number = state->labels.size() + 1;
        while (used(u"Label_%1"_s.arg(number)))
            ++number;
        const QJsonObject created{{u"id"_s, u"Label_%1"_s.arg(number)},
                                  {u"name"_s, name},
                                  {u"labelListVisibility"_s, body->value(u"labelListVisibility")},
                                  {u"messageListVisibility"_s, body->value(u"messageListVisibility")},
                                  {u"type"_s, u"user"_s}};
        state->labels.append(created);
        return FakeResponse::json(compactJson(created));
    });

    m_http.routeMatching("POST", modifyPathPattern.toString(), [state = m_state](const RecordedRequest& request) {
        const auto body = bodyObject(request);
        if (!body)
            return error(400, u"Invalid JSON payload received."_s, u"INVALID_ARGUMENT"_s);
        const QString id = modifiedMessageIdOf(request);
        std::lock_guard lock(state->mutex);
        const QJsonArray removing = body->value(u"removeLabelIds").toArray();
        for (const QJsonValue& added : body->value(u"addLabelIds").toArray()) {
            if (state->removedLabels.contains(added.toString()))
                return error(400, u"Invalid label: "_s + added.toString(), u"INVALID_ARGUMENT"_s);
            if (removing.contains(added))
                return error(400, u"Cannot both add and remove the same label"_s, u"INVALID_ARGUMENT"_s);
        }
        for (QJsonObject& message : state->messages) {
            if (message.value(u"id").toString() != id)
                continue;
            QStringList labelIds = message.value(u"labelIds").toVariant().toStringList();
            for (const QJsonValue& added : body->value(u"addLabelIds").toArray()) {
                if (!labelIds.contains(added.toString()))
                    labelIds.append(added.toString());
            }
            for (const QJsonValue& removed : body->value(u"removeLabelIds").toArray())
                labelIds.removeAll(removed.toString());
            message.insert(u"labelIds"_s, QJsonArray::fromStringList(labelIds));
            return FakeResponse::json(compactJson({{u"id"_s, id}, {u"labelIds"_s, message.value(u"labelIds")}}));
        }
        return error(404, u"Requested entity was not found."_s, u"NOT_FOUND"_s);
    });
}

QList<RecordedRequest> FakeGmailServer::listRequests() const
{
    return m_http.requests("GET", messagesPath.toString());
}

QList<RecordedRequest> FakeGmailServer::messageRequests() const
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(messagePathPattern.toString()));
    QList<RecordedRequest> matching = m_http.requests();
    matching.removeIf([](const RecordedRequest& request) {
        return request.method != "GET" || !pattern.match(request.path).hasMatch();
    });
    return matching;
}

qsizetype FakeGmailServer::fullReads(const QString& id) const
{
    const QList<RecordedRequest> requests = messageRequests();
    return std::count_if(requests.cbegin(), requests.cend(), [&id](const RecordedRequest& request) {
        return messageIdOf(request) == id && request.parameter(u"format"_s) != u"minimal";
    });
}

QList<RecordedRequest> FakeGmailServer::labelRequests() const
{
    return m_http.requests("GET", labelsPath.toString());
}

QJsonObject FakeGmailServer::message(const QString& id, qint64 internalDateMs, const QStringList& labelIds,
                                     const QString& subject)
{
    const auto header = [](const QString& name, const QString& value) {
        return QJsonObject{{u"name"_s, name}, {u"value"_s, value}};
    };
    const QByteArray html = "<html><body><p>" + subject.toUtf8() + "</p></body></html>";
    QJsonArray labels{u"INBOX"_s, u"UNREAD"_s};
    for (const QString& label : labelIds)
        labels.append(label);
    return {
        {u"id"_s, id},
        {u"threadId"_s, u"thread-"_s + id},
        {u"labelIds"_s, labels},
        {u"snippet"_s, subject},
        {u"internalDate"_s, QString::number(internalDateMs)},
        {u"payload"_s,
         QJsonObject{{u"mimeType"_s, u"text/html"_s},
                     {u"headers"_s, QJsonArray{header(u"From"_s, u"Sender <sender@example.com>"_s),
                                               header(u"To"_s, u"me@example.com"_s), header(u"Subject"_s, subject),
                                               header(u"Message-ID"_s, u"<"_s + id + u"@example.com>"_s)}},
                     {u"body"_s, QJsonObject{{u"size"_s, html.size()}, {u"data"_s, bodyData(html)}}}}},
    };
}

QJsonObject FakeGmailServer::compressibleMessage(const QString& id, qint64 internalDateMs)
{
    QJsonObject large = message(id, internalDateMs, {}, u"Large"_s);
    QJsonObject payload = large.value(u"payload").toObject();
    const QByteArray body(compressibleBodySize, 'a');
    payload.insert(u"body"_s, QJsonObject{{u"size"_s, body.size()}, {u"data"_s, bodyData(body)}});
    large.insert(u"payload"_s, payload);
    return large;
}

QJsonObject FakeGmailServer::oversizedMessage(const QString& id, qint64 internalDateMs)
{
    QJsonObject oversized = message(id, internalDateMs, {}, u"Oversized"_s);
    QJsonObject payload = oversized.value(u"payload").toObject();
    payload.insert(u"body"_s,
                   QJsonObject{{u"size"_s, oversizedBodySize}, {u"data"_s, QString::fromLatin1(oversizedBodyMarker)}});
    oversized.insert(u"payload"_s, payload);
    return oversized;
}

QString FakeGmailServer::bodyData(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

FakeResponse FakeGmailServer::error(int status, const QString& message, const QString& statusText)
{
    return FakeResponse::json(
        compactJson(
            {{u"error"_s, QJsonObject{{u"code"_s, status}, {u"message"_s, message}, {u"status"_s, statusText}}}}),
        status);
}

} // namespace qm::test
