#include "helpers/TestHelpers.h"

#include "FakeHttpServer.h"
#include "fakes/FakeGmailServer.h"
#include "fakes/FakeGraphServer.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "platform/Endpoints.h"

#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace qm::test {

QStringList ids(const EmailList& emails)
{
    QStringList result;
    for (const Email& email : emails)
        result.append(email.id);
    return result;
}

Email mail(const QString& id, const EmailAccount& account)
{
    Email email;
    email.id = id;
    email.subject = u"Subject of "_s + id;
    email.providerAccountId = account.id;
    return email;
}

Email labelledMessage(const QString& label)
{
    static const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
    static const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);
    Email email;
    email.id = label.section(u'@', 0, 0);
    email.providerAccountId = label.section(u'@', 1) == u"A"_s ? accountA : accountB;
    return email;
}

QStringList requestLines(const FakeHttpServer& http)
{
    QStringList lines;
    for (const RecordedRequest& request : http.requests())
        lines.append(QString::fromLatin1(request.method) + u' ' + request.path);
    return lines;
}

QStringList requestLines(FakeGmailServer& gmail)
{
    return requestLines(gmail.http());
}

QStringList requestLines(FakeGraphServer& graph)
{
    return requestLines(graph.http());
}

QJsonObject bodyOf(const RecordedRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

Endpoints unreachable()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const QUrl url(u"http://127.0.0.1:%1"_s.arg(server.serverPort()));
    server.close();
    return Endpoints::allAt(url);
}

QString authOutcome(AuthenticationError::Code kind)
{
    return u"AuthenticationError %1: %2"_s.arg(int(kind)).arg(AuthenticationError::description(kind));
}

QStringList flags(const InboxStatusMap& map)
{
    QStringList result;
    for (auto it = map.begin(); it != map.end(); ++it)
        result.append(it.key() + (it.value() ? u"=in"_s : u"=out"_s));
    result.sort();
    return result;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace qm::test
