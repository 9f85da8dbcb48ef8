#include "fakes/FakeServices.h"

#include "services/llm/OllamaService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>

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

QString rfc2822(const QDateTime& date)
{
    return QLocale::c().toString(date.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss"_s) + u" +0000"_s;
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

} // namespace

FakeServices::FakeServices(const QString& fixtureFolder, const QDateTime& now)
{
    fillOffice365(fixtureFolder + u"/office365"_s, now);
    fillGmail(fixtureFolder + u"/gmail"_s, now);
    m_ollama.setModels({{QString::fromUtf16(OllamaService::defaultModel), 4'920'753'328}});
}

void FakeServices::fillOffice365(const QString& folder, const QDateTime& now)
{
    const QByteArray profile = compact(readObject(folder + u"/profile.json"_s));
    // Graph answers "/v1.0/me" itself; the identity server's copy is for
    // tests that put every service at one address.
    m_graph.http().route("GET", FakeIdentityServer::profilePath(EmailProvider::office365), FakeResponse::json(profile));
    m_identity.setProfile(EmailProvider::office365, FakeResponse::json(profile));

    const QList<QJsonObject> messages = objects(readObject(folder + u"/inbox.json"_s).value(u"value"_s).toArray());
    QList<QDateTime> dates;
    for (const QJsonObject& message : messages)
        dates.append(graphDate(message));
    const qint64 seconds = shiftSeconds(dates, now);
    for (QJsonObject message : messages) {
        const QDateTime received = graphDate(message).addSecs(seconds).toUTC();
        message.insert(u"receivedDateTime"_s, received.toString(Qt::ISODate));
        message.insert(u"sentDateTime"_s, received.addSecs(-60).toString(Qt::ISODate));
        m_graph.addInboxMessage(u"me"_s, message);
    }
}

void FakeServices::fillGmail(const QString& folder, const QDateTime& now)
{
    m_identity.setProfile(EmailProvider::gmail, FakeResponse::json(compact(readObject(folder + u"/profile.json"_s))));

    const QList<QJsonObject> messages = objects(readObject(folder + u"/inbox.json"_s).value(u"messages"_s).toArray());
    QList<QDateTime> dates;
    for (const QJsonObject& message : messages)
        dates.append(gmailDate(message));
    const qint64 seconds = shiftSeconds(dates, now);
    for (const QJsonObject& message : messages)
        m_gmail.addMessage(movedGmailMessage(message, seconds));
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
        {u"QUILLMARSH_OLLAMA_URL"_s, m_ollama.baseURL()},
        {u"QUILLMARSH_MICROSOFT_CLIENT_ID"_s, QString::fromUtf16(microsoftClientId)},
        {u"QUILLMARSH_GOOGLE_CLIENT_ID"_s, QString::fromUtf16(googleClientId)},
    };
}

} // namespace qm::test
