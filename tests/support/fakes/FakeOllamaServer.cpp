#include "fakes/FakeOllamaServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace qm::test {

using namespace Qt::StringLiterals;

FakeOllamaServer::FakeOllamaServer()
{
    setModels({});
    m_http.route("POST", u"/api/generate"_s, [](const RecordedRequest& request) {
        return FakeResponse::json(generateBody(searchReply(promptOf(request.body)).value_or(u"Other"_s)));
    });
    m_http.route("POST", u"/api/pull"_s,
                 FakeResponse{.body = "{\"status\":\"success\"}\n", .contentType = "application/x-ndjson"});
}

QString FakeOllamaServer::baseURL() const
{
    return m_http.baseUrl().toString();
}

void FakeOllamaServer::setModels(const QList<std::pair<QString, qint64>>& models)
{
    QJsonArray list;
    for (const auto& [name, size] : models)
        list.append(QJsonObject{{u"name"_s, name}, {u"size"_s, size}, {u"digest"_s, u"sha256:0"_s}});
    m_http.route("GET", u"/api/tags"_s,
                 FakeResponse::json(QJsonDocument(QJsonObject{{u"models"_s, list}}).toJson(QJsonDocument::Compact)));
}

void FakeOllamaServer::enqueueTags(FakeResponse response)
{
    m_http.enqueue("GET", u"/api/tags"_s, std::move(response));
}

QByteArray FakeOllamaServer::generateBody(const QString& text)
{
    const QJsonObject body{{u"model"_s, u"llama3.1:8b"_s}, {u"response"_s, text}, {u"done"_s, true}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString FakeOllamaServer::promptOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(u"prompt"_s).toString();
}

std::optional<QString> FakeOllamaServer::searchReply(const QString& prompt)
{
    static const QRegularExpression query(u"CURRENT SEARCH QUERY: \"(.*)\"\n"_s);
    static const QRegularExpression block(u"\\[EMAIL_(\\d+)\\]\\nFrom: [^\\n]*\\nSubject: ([^\\n]*)"_s);
    static const QRegularExpression word(u"\\w{3,}"_s, QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch asked = query.match(prompt);
    if (!asked.hasMatch())
        return std::nullopt;
    QStringList words;
    for (const QRegularExpressionMatch& found : word.globalMatch(asked.captured(1)))
        words.append(found.captured().toLower());
    QStringList hits;
    for (const QRegularExpressionMatch& listed : block.globalMatch(prompt)) {
        const QString subject = listed.captured(2).toLower();
        if (std::any_of(words.cbegin(), words.cend(), [&subject](const QString& w) { return subject.contains(w); }))
            hits.append(u"EMAIL_"_s + listed.captured(1) + u": 9"_s);
    }
    return hits.isEmpty() ? u"NO_MATCHES"_s : hits.join(u'\n');
}

std::optional<QString> FakeOllamaServer::unsubscribeLinkReply(const QString& prompt)
{
    static const QString opening = u"You are an unsubscribe link extraction assistant."_s;
    static const QString bodyStart = u"EMAIL BODY (last 5000 characters):\n"_s;
    static const QString bodyEnd = u"\n\nReturn ONLY the unsubscribe URL"_s;
    static const QRegularExpression link(u"https?://[^\\s<>\"'`]*unsubscribe[^\\s<>\"'`]*"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    if (!prompt.startsWith(opening))
        return std::nullopt;
    const qsizetype start = prompt.indexOf(bodyStart);
    const qsizetype end = prompt.lastIndexOf(bodyEnd);
    if (start < 0 || end < start)
        return u"NO_LINK_FOUND"_s;
    const qsizetype from = start + bodyStart.size();
    const QRegularExpressionMatch found = link.match(prompt.mid(from, end - from));
    return found.hasMatch() ? found.captured() : u"NO_LINK_FOUND"_s;
}

void FakeOllamaServer::enqueueGenerate(const QString& text, std::chrono::milliseconds delay)
{
    FakeResponse response = FakeResponse::json(generateBody(text));
    response.delay = delay;
    enqueueGenerate(std::move(response));
}

void FakeOllamaServer::enqueueGenerate(FakeResponse response)
{
    m_http.enqueue("POST", u"/api/generate"_s, std::move(response));
}

void FakeOllamaServer::setGenerateReply(const QString& text)
{
    m_http.route("POST", u"/api/generate"_s, FakeResponse::json(generateBody(text)));
}

void FakeOllamaServer::holdGenerate()
{
    m_http.hold("POST", u"/api/generate"_s);
}

void FakeOllamaServer::releaseGenerate()
{
    m_http.release("POST", u"/api/generate"_s);
}

void FakeOllamaServer::enqueuePull(const QList<QByteArray>& lines, int status, std::chrono::milliseconds lineDelay,
                                   std::optional<std::chrono::milliseconds> stallBeforeLast)
{
    FakeResponse response{.status = status, .contentType = "application/x-ndjson"};
    for (const QByteArray& line : lines)
        response.chunks.append(line + '\n');
    response.chunkDelay = lineDelay;
    response.lastChunkDelay = stallBeforeLast;
    m_http.enqueue("POST", u"/api/pull"_s, std::move(response));
}

QList<QJsonObject> FakeOllamaServer::generateRequests() const
{
    QList<QJsonObject> bodies;
    for (const RecordedRequest& request : m_http.requests("POST", u"/api/generate"_s))
        bodies.append(QJsonDocument::fromJson(request.body).object());
    return bodies;
}

QList<RecordedRequest> FakeOllamaServer::requests(const QByteArray& method, const QString& path) const
{
    return m_http.requests(method, path);
}

} // namespace qm::test
