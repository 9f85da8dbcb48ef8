#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/MailServiceRig.h"
#include "helpers/TestHelpers.h"

#include "services/auth/AuthenticationError.h"
#include "services/mail/graph/CategoryColorPresets.h"

#include <QJsonDocument>

namespace tst_categorycolorsync {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using Code = AuthenticationError::Code;
using Result = CategoryColorSync::Result;

const QString masterCategories = u"/v1.0/me/outlook/masterCategories"_s;

QList<EmailCategory> categories(const QStringList& names)
{
    QList<EmailCategory> result;
    for (const QString& name : names)
        result.append({QUuid::createUuid(), name, std::nullopt, u"#336699"_s});
    return result;
}

QString colorOf(const FakeGraphServer& graph, const QString& name)
{
    for (const QJsonObject& category : graph.masterCategories(u"me"_s)) {
        if (category.value(u"displayName").toString() == name)
            return category.value(u"color").toString();
    }
    return {};
}

} // namespace

class TestCategoryColorSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesOtherProvidersAndReturnsAtOnceForNoCategories();
    void tokenStep_data();
    void tokenStep();
    void recoloursKnownNamesAndCreatesNewOnes();
    void repeatedNameIsCreatedOnceThenRecoloured();
    void failuresAreCountedButAListingFailureEndsTheRun();
};

void TestCategoryColorSync::refusesOtherProvidersAndReturnsAtOnceForNoCategories()
{
    MailServiceRig rig;
    QCOMPARE(outcomeOf(rig.service.syncCategoryColorsToOffice365(rig.gmailAccount(), {}, {})),
             u"EmailFetchError -1: This operation is only supported for Office 365 accounts"_s);

    EmailAccount expired = rig.expired(rig.office365Account());
    const Result result = waitForTask(rig.service.syncCategoryColorsToOffice365(expired, {}, {}));
    QCOMPARE(result.updated, 0);
    QCOMPARE(result.failed, 0);
    QVERIFY(rig.graph.http().requests().isEmpty());
    QVERIFY(rig.identity.tokenRequests(EmailProvider::office365).isEmpty());
}

void TestCategoryColorSync::tokenStep_data()
{
    QTest::addColumn<int>("expiresIn");
    QTest::addColumn<bool>("hasExpiry");
    QTest::addColumn<QString>("renewal");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("callbacks");

    QTest::addRow("valid") << 1 << true << u"works"_s << u"ok"_s << 0;
    QTest::addRow("expires now") << 0 << true << u"works"_s << u"ok"_s << 1;
    QTest::addRow("no expiry") << 0 << false << u"works"_s << u"ok"_s << 1;
    QTest::addRow("no network") << 0 << true << u"unreachable"_s << authOutcome(Code::networkUnavailable) << 0;
    QTest::addRow("revoked") << 0 << true << u"revoked"_s << authOutcome(Code::tokenExpired) << 0;
}

void TestCategoryColorSync::tokenStep()
{
    QFETCH(int, expiresIn);
    QFETCH(bool, hasExpiry);
    QFETCH(QString, renewal);
    QFETCH(QString, outcome);
    QFETCH(int, callbacks);
    // Nothing listens on port 1 of the loopback address.
    const auto identity = renewal == u"unreachable" ? std::optional(Endpoints::allAt(QUrl(u"http://127.0.0.1:1"_s)))
                                                    : std::nullopt;
    MailServiceRig rig(identity);
    if (renewal == u"revoked")
        rig.identity.setRefreshAnswer(FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    EmailAccount account = rig.office365Account();
    account.tokenExpiry = hasExpiry ? std::optional(rig.clock.now().addSecs(expiresIn)) : std::nullopt;
    QList<EmailAccount> renewed;

    QCOMPARE(outcomeOf(rig.service.syncCategoryColorsToOffice365(
                 account, categories({u"Work"_s}), [&](const EmailAccount& update) { renewed.append(update); })),
             outcome);

    QCOMPARE(renewed.size(), callbacks);
    if (outcome != u"ok") {
        QVERIFY(rig.graph.http().requests().isEmpty());
        return;
    }
    const QByteArray token = callbacks ? "Bearer access-2" : "Bearer access-1";
    for (const RecordedRequest& request : rig.graph.http().requests())
        QCOMPARE(request.header("authorization"), token);
}

void TestCategoryColorSync::recoloursKnownNamesAndCreatesNewOnes()
{
    MailServiceRig rig;
    EmailAccount shared = rig.office365Account();
    shared.loginEmail = u"bob@contoso.example"_s;
    rig.graph.setMasterCategories(u"me"_s,
                                  {FakeGraphServer::masterCategory(u"cat-1"_s, u"Quillmarsh-Work"_s, u"preset9"_s),
                                   FakeGraphServer::masterCategory(u"cat-2"_s, u"Red category"_s, u"preset0"_s)});

    const Result result =
        waitForTask(rig.service.syncCategoryColorsToOffice365(shared, categories({u"Work"_s, u"Newsletters"_s}), {}));

    QCOMPARE(result.updated, 2);
    QCOMPARE(result.failed, 0);
    QCOMPARE(rig.graph.http().requests("PATCH", masterCategories + u"/cat-1"_s).size(), 1);
    QCOMPARE(colorOf(rig.graph, u"Quillmarsh-Work"_s), u"preset1"_s);
    QCOMPARE(colorOf(rig.graph, u"Quillmarsh-Newsletters"_s),
             CategoryColorPresets::colorFor(u"Quillmarsh-Newsletters"_s));
    QCOMPARE(colorOf(rig.graph, u"Red category"_s), u"preset0"_s);
    // The signed-in user's own list, also for a shared mailbox.
    for (const RecordedRequest& request : rig.graph.http().requests())
        QVERIFY2(request.path.startsWith(masterCategories), qPrintable(request.path));
}

void TestCategoryColorSync::repeatedNameIsCreatedOnceThenRecoloured()
{
    MailServiceRig rig;

    const Result result = waitForTask(
        rig.service.syncCategoryColorsToOffice365(rig.office365Account(), categories({u"Work"_s, u"Work"_s}), {}));

    QCOMPARE(result.updated, 2);
    QCOMPARE(rig.graph.http().requests("POST", masterCategories).size(), 1);
    const QString id = rig.graph.masterCategories(u"me"_s).first().value(u"id").toString();
    QCOMPARE(rig.graph.http().requests("PATCH", masterCategories + u'/' + id).size(), 1);
}

void TestCategoryColorSync::failuresAreCountedButAListingFailureEndsTheRun()
{
    MailServiceRig rig;
    for (int i = 1; i <= 3; ++i)
        rig.graph.failRequest(masterCategories, i, FakeGraphServer::error(500, u"Boom"_s, u"Scripted."_s), "POST");
    const Result result = waitForTask(
        rig.service.syncCategoryColorsToOffice365(rig.office365Account(), categories({u"A"_s, u"B"_s, u"C"_s}), {}));
    QCOMPARE(result.updated, 0);
    QCOMPARE(result.failed, 3);

    // Refused again after the one renewal.
    rig.graph.failRequest(masterCategories, 1, FakeGraphServer::error(401, u"Expired"_s, u"Scripted."_s), "GET", 2);
    QCOMPARE(
        outcomeOf(rig.service.syncCategoryColorsToOffice365(rig.office365Account(), categories({u"A"_s}), {})),
        u"EmailFetchError 401: Could not list the Office 365 categories. Office 365 no longer accepts the authentication. Check the sign-in in Settings, then try again."_s);
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 1);
}

QM_TEST_MAIN(TestCategoryColorSync)

} // namespace tst_categorycolorsync
#include "tst_categorycolorsync.moc"
