#include "fakes/FakeServices.h"

#include "fakes/GeneratedMailbox.h"

#include "services/llm/OllamaService.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

QJsonObject readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Cannot read %s: %s", qPrintable(path), qPrintable(file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject())
        qFatal("%s holds no JSON object: %s", qPrintable(path), qPrintable(error.errorString()));
    return document.object();
}

QList<QJsonObject> objects(const QJsonArray& array)
{
    QList<QJsonObject> result;
    for (const QJsonValue& value : array)
        result.append(value.toObject());
    return result;
}

// How far to move dates so that the newest of them lies an hour before `now`.
qint64 shiftSeconds(const QList<QDateTime>& dates, const QDateTime& now)
{
    if (dates.isEmpty())
        return 0;
    const QDateTime newest = *std::max_element(dates.begin(), dates.end());
    return newest.secsTo(now) - 3600;
}

QDateTime graphDate(const QJsonObject& message)
{
    return QDateTime::fromString(message.value(u"receivedDateTime"_s).toString(), Qt::ISODate);
}

QDateTime gmailDate(const QJsonObject& message)
{
    return QDateTime::fromMSecsSinceEpoch(message.value(u"internalDate"_s).toString().toLongLong(), Qt::UTC);
}

QJsonObject movedGmailMessage(QJsonObject message, qint64 seconds)
{
    const QDateTime date = gmailDate(message).addSecs(seconds);
    message.insert(u"internalDate"_s, QString::number(date.toMSecsSinceEpoch()));
    QJsonObject payload = message.value(u"payload"_s).toObject();
    QJsonArray headers = payload.value(u"headers"_s).toArray();
    for (qsizetype i = 0; i < headers.size(); ++i) {
        QJsonObject header = headers.at(i).toObject();
        if (header.value(u"name"_s).toString().compare(u"Date"_s, Qt::CaseInsensitive) != 0)
            continue;
        header.insert(u"value"_s, rfc2822(date));
        headers.replace(i, header);
    }
    payload.insert(u"headers"_s, headers);
    message.insert(u"payload"_s, payload);
    return message;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QStringList stringsOf(const QJsonValue& value)
{
    QStringList strings;
    for (const QJsonValue& item : value.toArray())
        strings.append(item.toString());
    return strings;
}

FakeResponse failure(FakeServices::Service service, int status)
{
    switch (service) {
    case FakeServices::Service::graph:
        return FakeGraphServer::error(status, status == 429 ? u"TooManyRequests"_s : u"ErrorInternalServerError"_s,
                                      u"Scripted failure."_s);
    case FakeServices::Service::gmail:
        return FakeGmailServer::error(status, u"Scripted failure."_s,
                                      status == 429 ? u"RESOURCE_EXHAUSTED"_s : u"INTERNAL"_s);
    case FakeServices::Service::identity:
        return FakeIdentityServer::oauthError("temporarily_unavailable");
    case FakeServices::Service::ollama:
        break;
    }
    return FakeResponse::json(R"({"error":"scripted failure"})", status);
}

using TextFilling = std::function<QString(QString)>;

QJsonArray filledHeaders(QJsonArray headers, const TextFilling& fill)
{
    for (qsizetype i = 0; i < headers.size(); ++i) {
        QJsonObject header = headers.at(i).toObject();
        header.insert(u"value"_s, fill(header.value(u"value"_s).toString()));
        headers.replace(i, header);
    }
    return headers;
}

bool hasListId(const QJsonArray& headers)
{
    return std::any_of(headers.begin(), headers.end(), [](const QJsonValue& header) {
        return header[u"name"].toString().compare(u"List-Id"_s, Qt::CaseInsensitive) == 0;
    });
}

// A Gmail part and the parts inside it, with `fill` applied to the header
// values and to the decoded body text.
QJsonObject filledGmailPart(QJsonObject part, const TextFilling& fill)
{
    if (part.contains(u"headers"_s))
        part.insert(u"headers"_s, filledHeaders(part.value(u"headers"_s).toArray(), fill));
    QJsonObject body = part.value(u"body"_s).toObject();
    if (body.contains(u"data"_s)) {
        const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
        const QByteArray text =
            fill(QString::fromUtf8(QByteArray::fromBase64(body.value(u"data"_s).toString().toLatin1(), options)))
                .toUtf8();
        body.insert(u"data"_s, QString::fromLatin1(text.toBase64(options)));
        body.insert(u"size"_s, text.size());
        part.insert(u"body"_s, body);
    }
    QJsonArray parts = part.value(u"parts"_s).toArray();
    for (qsizetype i = 0; i < parts.size(); ++i)
        parts.replace(i, filledGmailPart(parts.at(i).toObject(), fill));
    if (!parts.isEmpty())
        part.insert(u"parts"_s, parts);
    return part;
}

QString gmailSubject(const QJsonObject& message)
{
    for (const QJsonValue& header : message[u"payload"][u"headers"].toArray()) {
        if (header[u"name"].toString().compare(u"Subject"_s, Qt::CaseInsensitive) == 0)
            return header[u"value"].toString();
    }
    return {};
}

FakeResponse unsubscribedPage()
{
    return FakeResponse{.body = "<html><body><p>You have been unsubscribed.</p></body></html>",
                        .contentType = "text/html; charset=utf-8"};
}

// A 4 by 4 green picture, whatever was asked for.
FakeResponse remotePicture()
{
    static const QByteArray png = [] {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(QColor(0x4c, 0xaf, 0x50));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }();
    return {.body = png, .contentType = "image/png"};
}

} // namespace

FakeServices::FakeServices(const Options& options)
    : m_clock(options.clock)
{
    fillOffice365(options.fixtureFolder + u"/office365"_s, options.generated);
    fillGmail(options.fixtureFolder + u"/gmail"_s, options.generated);
    m_generator.emplace(options.generated ? options.generated->seed : 1, m_office365Address, m_gmailAddress);
    m_answersByTopic = options.generated.has_value();
    if (options.generated)
        fillGenerated(*options.generated);
    // Each identity service hands out tokens of its own, so that one spent at
    // the other is refused and counted.
    m_identity.setCodeExchangeAnswer(EmailProvider::gmail, FakeResponse::json(FakeIdentityServer::tokenJson(
                                                               u"google-access-1"_s, u"google-refresh-1"_s, 3600)));
    m_remoteContent.routeMatching("GET", u"/.*"_s, [](const RecordedRequest&) { return remotePicture(); });
    for (const QByteArray& method : {QByteArray("GET"), QByteArray("POST")})
        m_unsubscribe.routeMatching(method, u"/.*"_s, [](const RecordedRequest&) { return unsubscribedPage(); });
}

FakeServices::FakeServices(const QString& fixtureFolder, const QDateTime& now)
    : FakeServices(Options{.fixtureFolder = fixtureFolder, .clock = Clock::fixed(now), .generated = std::nullopt})
{
}

void FakeServices::fillOffice365(const QString& folder, const std::optional<Generated>& generated)
{
    const QJsonObject profileObject = readObject(folder + u"/profile.json"_s);
    m_office365Address = profileObject.value(u"mail"_s).toString();
    const QByteArray profile = compact(profileObject);
    // Graph answers "/v1.0/me" itself; the identity server's copy is for
    // tests that put every service at one address.
    m_graph.http().route("GET", FakeIdentityServer::profilePath(EmailProvider::office365), FakeResponse::json(profile));
    m_identity.setProfile(EmailProvider::office365, FakeResponse::json(profile));
    if (generated)
        return;

    const QList<QJsonObject> messages = objects(readObject(folder + u"/inbox.json"_s).value(u"value"_s).toArray());
    QList<QDateTime> dates;
    for (const QJsonObject& message : messages)
        dates.append(graphDate(message));
    const qint64 seconds = shiftSeconds(dates, m_clock.now());
    for (const QJsonObject& fixtureMessage : messages) {
        QJsonObject message = fromFixture(fixtureMessage);
        const QDateTime received = graphDate(message).addSecs(seconds).toUTC();
        message.insert(u"receivedDateTime"_s, received.toString(Qt::ISODate));
        message.insert(u"sentDateTime"_s, received.addSecs(-60).toString(Qt::ISODate));
        m_graph.addInboxMessage(graphMailbox.toString(), message);
    }
}

void FakeServices::fillGmail(const QString& folder, const std::optional<Generated>& generated)
{
    const QJsonObject profile = readObject(folder + u"/profile.json"_s);
    m_gmailAddress = profile.value(u"email"_s).toString();
    m_identity.setProfile(EmailProvider::gmail, FakeResponse::json(compact(profile)));
    routeGmailProfile(m_gmailAddress);
    if (generated)
        return;

    const QList<QJsonObject> messages = objects(readObject(folder + u"/inbox.json"_s).value(u"messages"_s).toArray());
    QList<QDateTime> dates;
    for (const QJsonObject& message : messages)
        dates.append(gmailDate(message));
    const qint64 seconds = shiftSeconds(dates, m_clock.now());
    for (const QJsonObject& message : messages)
        addGmailMessage(movedGmailMessage(fromFixture(message), seconds));
}

QJsonObject FakeServices::fromFixture(QJsonObject message)
{
    const TextFilling fill = [this](QString text) { return withServerAddresses(std::move(text)); };
    if (message.contains(u"payload"_s)) {
        const QJsonObject payload = filledGmailPart(message.value(u"payload"_s).toObject(), fill);
        message.insert(u"payload"_s, payload);
        if (hasListId(payload.value(u"headers"_s).toArray()))
            m_newsletterSubjects.insert(gmailSubject(message));
        return message;
    }
    QJsonObject body = message.value(u"body"_s).toObject();
    body.insert(u"content"_s, fill(body.value(u"content"_s).toString()));
    message.insert(u"body"_s, body);
    if (!message.contains(u"internetMessageHeaders"_s))
        return message;
    const QJsonArray headers = filledHeaders(message.value(u"internetMessageHeaders"_s).toArray(), fill);
    message.insert(u"internetMessageHeaders"_s, headers);
    if (hasListId(headers))
        m_newsletterSubjects.insert(message.value(u"subject"_s).toString());
    return message;
}

QString FakeServices::withServerAddresses(QString text) const
{
    return text.replace(u"{{images}}"_s, m_remoteContent.baseUrl().toString())
        .replace(u"{{unsubscribe}}"_s, m_unsubscribe.baseUrl().toString());
}

void FakeServices::fillGenerated(const Generated& generated)
{
    std::lock_guard lock(m_mutex);
    for (const GeneratedMailbox::Message& message :
         m_generator->initial(generated.count, generated.days, m_clock.now()))
        add(message);
}

void FakeServices::add(const GeneratedMailbox::Message& message)
{
    const QString mailbox = graphMailbox.toString();
    if (message.provider == EmailProvider::gmail) {
        addGmailMessage(message.json);
    } else if (message.folder == GeneratedMailbox::Folder::sent) {
        m_graph.addSentMessage(mailbox, message.json);
    } else {
        m_graph.addInboxMessage(mailbox, message.json);
    }
}

// The message first, then its record: a history read in between finds the
// record later, never a record of a message it cannot get.
void FakeServices::addGmailMessage(QJsonObject message)
{
    const quint64 id = ++m_historyId;
    message.insert(u"historyId"_s, QString::number(id));
    m_gmail.addMessage(message);
    m_history.addRecord(
        id, {FakeGmailHistory::added(message.value(u"id"_s).toString(), stringsOf(message.value(u"labelIds"_s)))});
}

void FakeServices::routeGmailProfile(const QString& address)
{
    m_gmail.http().route("GET", u"/gmail/v1/users/me/profile"_s, [this, address](const RecordedRequest&) {
        std::lock_guard lock(m_mutex);
        const qsizetype total = m_gmail.messages().size();
        return FakeResponse::json(compact({{u"emailAddress"_s, address},
                                           {u"messagesTotal"_s, total},
                                           {u"threadsTotal"_s, total},
                                           {u"historyId"_s, QString::number(m_historyId)}}));
    });
}

QString FakeServices::answerFor(const QString& prompt) const
{
    if (const std::optional<QString> hits = FakeOllamaServer::searchReply(prompt))
        return *hits;
    if (const std::optional<QString> link = FakeOllamaServer::unsubscribeLinkReply(prompt))
        return *link;
    static const QRegularExpression subject(u"EMAIL TO CATEGORIZE:\\s*\\nSubject: ([^\\n]*)"_s);
    const QString asked = subject.match(prompt).captured(1);
    if (m_answersByTopic)
        return GeneratedMailbox::categoryForSubject(asked);
    if (m_newsletterSubjects.contains(asked))
        return u"Newsletters"_s;
    // Two of the fixture's messages ask something of the reader.
    static const QHash<QString, QString> actions{
        {u"Quarterly figures for review"_s, u"Review the quarterly figures and send comments"_s},
        {u"Team lunch on Friday?"_s, u"Reply whether you can join the team lunch"_s},
    };
    const auto action = actions.constFind(asked);
    if (action == actions.cend())
        return u"Other"_s;
    return u"Other\nActionRequired: yes\nActionSummary: "_s + *action;
}

QList<std::pair<QString, QString>> FakeServices::environment() const
{
    const QString identity = m_identity.endpoints().microsoftIdentity.toString();
    return {
        {u"QUILLMARSH_MICROSOFT_IDENTITY_URL"_s, identity},
        {u"QUILLMARSH_GRAPH_URL"_s, m_graph.endpoints().graph.toString()},
        {u"QUILLMARSH_GOOGLE_ACCOUNTS_URL"_s, identity},
        {u"QUILLMARSH_GOOGLE_OAUTH_URL"_s, identity},
        {u"QUILLMARSH_GOOGLE_APIS_URL"_s, identity},
        {u"QUILLMARSH_GMAIL_URL"_s, m_gmail.endpoints().gmail.toString()},
        {u"QUILLMARSH_OLLAMA_URL"_s, m_models.ollamaURL()},
        {u"QUILLMARSH_GEMINI_URL"_s, m_models.geminiURL()},
        {u"QUILLMARSH_MICROSOFT_CLIENT_ID"_s, QString::fromUtf16(microsoftClientId)},
        {u"QUILLMARSH_GOOGLE_CLIENT_ID"_s, QString::fromUtf16(googleClientId)},
    };
}

QStringList FakeServices::remoteContentRequests() const
{
    QStringList paths;
    for (const RecordedRequest& request : m_remoteContent.requests())
        paths.append(request.path);
    return paths;
}

QJsonArray FakeServices::unsubscribeRequests() const
{
    QJsonArray requests;
    for (const RecordedRequest& request : m_unsubscribe.requests())
        requests.append(QJsonObject{{u"method"_s, QString::fromLatin1(request.method)},
                                    {u"target"_s, QString::fromLatin1(request.target)}});
    return requests;
}

QJsonArray FakeServices::readChanges()
{
    // The batch's carried requests are never forgotten.
    const QList<RecordedRequest> batched = m_graph.batchRequests();
    std::lock_guard lock(m_mutex);
    QJsonArray changes = m_forgottenReadChanges;
    for (const QJsonValue& change : readChangesIn(m_graph.http().requests() + batched))
        changes.append(change);
    return changes;
}

QStringList FakeServices::addMessages(EmailProvider provider, GeneratedMailbox::Folder folder, int count)
{
    std::lock_guard lock(m_mutex);
    const QDateTime now = m_clock.now();
    QStringList ids;
    for (int i = count - 1; i >= 0; --i) {
        const GeneratedMailbox::Message message = m_generator->next(provider, folder, now.addSecs(-i));
        add(message);
        ids.append(message.json.value(u"id"_s).toString());
    }
    return ids;
}

QJsonObject FakeServices::addOffice365Message(const QJsonObject& message)
{
    std::lock_guard lock(m_mutex);
    const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    QJsonObject filled = QJsonDocument::fromJson(withServerAddresses(text).toUtf8()).object();
    const QDateTime now = m_clock.now().toUTC();
    filled.insert(u"receivedDateTime"_s, now.toString(Qt::ISODate));
    filled.insert(u"sentDateTime"_s, now.addSecs(-60).toString(Qt::ISODate));
    m_graph.addInboxMessage(graphMailbox.toString(), filled);
    return filled;
}

QJsonObject FakeServices::mailbox() const
{
    return {{u"office365"_s, office365Mailbox()}, {u"gmail"_s, gmailMailbox()}};
}

QJsonObject FakeServices::office365Mailbox() const
{
    const QString mailbox = graphMailbox.toString();
    QJsonArray messages;
    QJsonObject states;
    const auto list = [&](const QList<QJsonObject>& folderMessages, const QString& folder, const QString& feed) {
        const QHash<QString, quint64> firstStates = m_delta.firstStates(mailbox, feed);
        for (const QJsonObject& message : folderMessages) {
            const QString id = message.value(u"id"_s).toString();
            QJsonObject entry{{u"id"_s, id},
                              {u"folder"_s, folder},
                              {u"received"_s, message.value(u"receivedDateTime"_s)},
                              {u"categories"_s, message.value(u"categories"_s)}};
            if (firstStates.contains(id))
                entry.insert(u"deltaState"_s, qint64(firstStates.value(id)));
            messages.append(entry);
        }
        if (const auto latest = m_delta.latestState(mailbox, feed))
            states.insert(feed, qint64(*latest));
    };
    list(m_graph.inboxMessages(mailbox), u"inbox"_s, u"inbox"_s);
    list(m_graph.sentMessages(mailbox), u"sent"_s, u"sentitems"_s);
    QJsonArray categories;
    for (const QJsonObject& category : m_graph.masterCategories(mailbox))
        categories.append(category);
    QJsonArray moved;
    for (const auto& [id, folder] : m_graph.movedMessages(mailbox))
        moved.append(QJsonObject{{u"id"_s, id}, {u"folder"_s, folder}});
    return {{u"address"_s, m_office365Address},
            {u"deltaStates"_s, states},
            {u"messages"_s, messages},
            {u"moved"_s, moved},
            {u"masterCategories"_s, categories}};
}

QJsonObject FakeServices::gmailMailbox() const
{
    QHash<QString, QString> names;
    for (const QJsonObject& label : m_gmail.labels())
        names.insert(label.value(u"id"_s).toString(), label.value(u"name"_s).toString());
    QJsonArray messages;
    quint64 historyId = 0;
    {
        std::lock_guard lock(m_mutex);
        historyId = m_historyId;
    }
    for (const QJsonObject& message : m_gmail.messages()) {
        const QStringList labelIds = stringsOf(message.value(u"labelIds"_s));
        QStringList labels;
        for (const QString& id : labelIds)
            labels.append(names.value(id, id));
        const QDateTime received = gmailDate(message);
        messages.append(QJsonObject{{u"id"_s, message.value(u"id"_s)},
                                    {u"folder"_s, labelIds.contains(u"INBOX"_s) ? u"inbox"_s : u"sent"_s},
                                    {u"received"_s, received.toUTC().toString(Qt::ISODate)},
                                    {u"labels"_s, QJsonArray::fromStringList(labels)},
                                    {u"historyId"_s, message.value(u"historyId"_s)}});
    }
    return {{u"address"_s, m_gmailAddress}, {u"historyId"_s, QString::number(historyId)}, {u"messages"_s, messages}};
}

void FakeServices::failRequests(Service service, const QByteArray& method, const QString& pathPattern, int status,
                                int times, std::optional<int> retryAfterSeconds)
{
    FakeResponse response = failure(service, status);
    if (retryAfterSeconds)
        response.headers.append({"Retry-After", QByteArray::number(*retryAfterSeconds)});
    for (int occurrence = 1; occurrence <= times; ++occurrence) {
        switch (service) {
        case Service::graph:
            m_graph.failRequest(pathPattern, occurrence, response, method);
            break;
        case Service::gmail:
            m_gmail.failRequest(pathPattern, occurrence, response, method);
            break;
        case Service::identity:
            m_identity.http().enqueue(method, pathPattern, response);
            break;
        case Service::ollama:
            m_models.ollama().http().enqueue(method, pathPattern, response);
            break;
        }
    }
}

void FakeServices::expireAccessTokens()
{
    std::lock_guard lock(m_mutex);
    const int generation = ++m_tokenGeneration;
    const QString microsoft = u"access-renewed-%1"_s.arg(generation);
    const QString google = u"google-access-renewed-%1"_s.arg(generation);
    m_identity.setRefreshAnswer(EmailProvider::office365,
                                FakeResponse::json(FakeIdentityServer::tokenJson(microsoft, std::nullopt, 3600)));
    m_identity.setRefreshAnswer(EmailProvider::gmail,
                                FakeResponse::json(FakeIdentityServer::tokenJson(google, std::nullopt, 3600)));
    m_graph.setAcceptedToken(microsoft);
    m_gmail.setAcceptedToken(google);
}

QJsonObject FakeServices::foreignRefreshTokens() const
{
    return {{u"office365"_s, m_identity.foreignRefreshTokens(EmailProvider::office365)},
            {u"gmail"_s, m_identity.foreignRefreshTokens(EmailProvider::gmail)}};
}

void FakeServices::forgetRequests()
{
    // Under the lock, from the graph's and Gmail's taken requests: a reader
    // sees each listing and read change once, forgotten or still recorded.
    std::lock_guard lock(m_mutex);
    const QList<RecordedRequest> graph = m_graph.http().takeRequests();
    const QList<RecordedRequest> gmail = m_gmail.http().takeRequests();
    for (const QJsonValue& fetch : fetchesIn(graph, gmail))
        m_forgottenFetches.append(fetch);
    for (const QJsonValue& change : readChangesIn(graph))
        m_forgottenReadChanges.append(change);
    for (FakeHttpServer* server : {&m_identity.http(), &m_models.ollama().http(), &m_models.gemini().http()})
        server->clearRequests();
}

QJsonArray FakeServices::fetchesIn(const QList<RecordedRequest>& graph, const QList<RecordedRequest>& gmail)
{
    static const QRegularExpression graphBounds(u"ge (\\S+) and receivedDateTime le (\\S+)"_s);
    static const QRegularExpression gmailBounds(u"after:(\\d+) before:(\\d+)"_s);
    const auto utc = [](const QDateTime& date) { return date.toUTC().toString(Qt::ISODate); };
    QJsonArray fetches;
    for (const RecordedRequest& request : graph) {
        const QRegularExpressionMatch match = graphBounds.match(request.parameter(u"$filter"_s));
        if (request.method == "GET" && match.hasMatch())
            fetches.append(QJsonObject{{u"account"_s, u"office365"_s},
                                       {u"start"_s, utc(QDateTime::fromString(match.captured(1), Qt::ISODate))},
                                       {u"end"_s, utc(QDateTime::fromString(match.captured(2), Qt::ISODate))}});
    }
    for (const RecordedRequest& request : gmail) {
        if (request.method != "GET" || request.path != FakeGmailServer::messagesPath)
            continue;
        const QRegularExpressionMatch match = gmailBounds.match(request.parameter(u"q"_s));
        if (match.hasMatch())
            fetches.append(QJsonObject{{u"account"_s, u"gmail"_s},
                                       {u"start"_s, utc(QDateTime::fromSecsSinceEpoch(match.captured(1).toLongLong()))},
                                       {u"end"_s, utc(QDateTime::fromSecsSinceEpoch(match.captured(2).toLongLong()))}});
    }
    return fetches;
}

QJsonArray FakeServices::readChangesIn(const QList<RecordedRequest>& graph)
{
    static const QRegularExpression messagePath(
        QRegularExpression::anchoredPattern(FakeGraphServer::messagePathPattern.toString()));
    QJsonArray changes;
    for (const RecordedRequest& request : graph) {
        if (request.method != "PATCH" || !messagePath.match(request.path).hasMatch())
            continue;
        const QJsonValue isRead = QJsonDocument::fromJson(request.body).object().value(u"isRead"_s);
        if (isRead.isBool())
            changes.append(QJsonObject{{u"id"_s, request.path.section(u'/', -1)}, {u"isRead"_s, isRead}});
    }
    return changes;
}

QJsonArray FakeServices::fetches()
{
    std::lock_guard lock(m_mutex);
    QJsonArray all = m_forgottenFetches;
    for (const QJsonValue& fetch : fetchesIn(m_graph.http().requests(), m_gmail.http().requests()))
        all.append(fetch);
    return all;
}

} // namespace qm::test
