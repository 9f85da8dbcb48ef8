#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/MailServiceRig.h"
#include "log/LogCapture.h"
#include "security/FakeOwnerAuthenticator.h"

#include "platform/MemoryKeychain.h"
#include "platform/SettingsStore.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/LabelDiscovery.h"
#include "services/security/ApplicationPasswordService.h"
#include "services/security/KeychainService.h"

namespace tst_labeldiscovery {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// "clean|full|category" or "clean|full|label" per entry.
QStringList described(const QList<DiscoveredLabel>& found)
{
    QStringList lines;
    for (const DiscoveredLabel& label : found)
        lines.append(label.cleanName + u'|' + label.fullName + u'|' + (label.isCategory ? u"category"_s : u"label"_s));
    return lines;
}

// Discovery over the rig's listings, saving tokens in a keyring held in memory.
struct Fixture
{
    Fixture() { waitForTask(passwords.setupApplicationPassword()); }

    MailServiceRig rig;
    MemoryKeychain keychain;
    FakeOwnerAuthenticator authenticator;
    SettingsStore settings;
    ApplicationPasswordService passwords{keychain, authenticator, settings, false};
    KeychainService keys{keychain, passwords, false};
    LabelDiscovery discovery{rig.service.office365Categories(), rig.service.gmailLabels(), rig.tokens, keys};
};

} // namespace

class TestLabelDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filterKeepsPrefixedNamesInOrder_data();
    void filterKeepsPrefixedNamesInOrder();
    void office365ListsTheSignedInUsersOwnCategoriesAsTheyAre();
    void gmailKeepsARenewedRefreshToken_data();
    void gmailKeepsARenewedRefreshToken();
};

void TestLabelDiscovery::filterKeepsPrefixedNamesInOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("found");

    QTest::addRow("mixed") << QStringList{u"Quillmarsh-Work"_s, u"QM-Travel"_s, u"Blue category"_s,
                                          u"quillmarsh-work"_s}
                           << QStringList{u"Work|Quillmarsh-Work|category"_s, u"Travel|QM-Travel|label"_s};
    QTest::addRow("bare prefix") << QStringList{u"QM-"_s} << QStringList{u"|QM-|label"_s};
    QTest::addRow("one prefix removed") << QStringList{u"Quillmarsh-QM-Work"_s, u"QM-Quillmarsh-Work"_s}
                                        << QStringList{u"QM-Work|Quillmarsh-QM-Work|category"_s,
                                                       u"Quillmarsh-Work|QM-Quillmarsh-Work|label"_s};
    QTest::addRow("nested label") << QStringList{u"Quillmarsh-Work/Projects"_s}
                                  << QStringList{u"Work/Projects|Quillmarsh-Work/Projects|category"_s};
    QTest::addRow("same clean name twice")
        << QStringList{u"Quillmarsh-Travel"_s, u"QM-Travel"_s}
        << QStringList{u"Travel|Quillmarsh-Travel|category"_s, u"Travel|QM-Travel|label"_s};
    QTest::addRow("none") << QStringList{u"INBOX"_s, u"SENT"_s} << QStringList{};
}

void TestLabelDiscovery::filterKeepsPrefixedNamesInOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, found);
    QCOMPARE(described(LabelDiscovery::filter(names)), found);
}

void TestLabelDiscovery::office365ListsTheSignedInUsersOwnCategoriesAsTheyAre()
{
    MailServiceRig rig;
    rig.graph.setMasterCategories(u"me"_s, {FakeGraphServer::masterCategory(u"c1"_s, u"Quillmarsh-Work"_s),
                                            FakeGraphServer::masterCategory(u"c2"_s, u"Blue category"_s),
                                            FakeGraphServer::masterCategory(u"c3"_s, u"QM-Travel"_s)});
    EmailAccount shared = rig.office365Account();
    shared.loginEmail = u"bob@contoso.example"_s;

    const auto found = waitForTask(rig.service.discoverQuillmarshLabels(shared));
    QCOMPARE(described(found), (QStringList{u"Work|Quillmarsh-Work|category"_s, u"Travel|QM-Travel|label"_s}));
    QCOMPARE(rig.graph.http().requests().first().path, u"/v1.0/me/outlook/masterCategories"_s);

    // A refused token is renewed once, as the Gmail listing does.
    rig.graph.setAcceptedToken(u"access-2"_s);
    rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, u"refresh-2"_s, 3600)));
    QCOMPARE(described(waitForTask(rig.service.discoverQuillmarshLabels(rig.expired(shared)))),
             (QStringList{u"Work|Quillmarsh-Work|category"_s, u"Travel|QM-Travel|label"_s}));
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 1);
    rig.graph.setAcceptedToken(u"nobody"_s);
    QCOMPARE(outcomeOf(rig.service.discoverQuillmarshLabels(shared)),
             u"AuthenticationError %1: %2"_s.arg(int(AuthenticationError::Code::authenticationFailed))
                 .arg(AuthenticationError::description(AuthenticationError::Code::authenticationFailed)));
    shared.accessToken.reset();
    QCOMPARE(outcomeOf(rig.service.discoverQuillmarshLabels(shared)),
             u"AuthenticationError %1: %2"_s.arg(int(AuthenticationError::Code::noAccessToken))
                 .arg(AuthenticationError::description(AuthenticationError::Code::noAccessToken)));
    QCOMPARE(rig.identity.tokenRequests(EmailProvider::office365).size(), 2);
}

void TestLabelDiscovery::gmailKeepsARenewedRefreshToken_data()
{
    QTest::addColumn<std::optional<QString>>("newRefreshToken");
    QTest::addColumn<bool>("keyringFails");
    QTest::addColumn<bool>("refusedAgain");
    QTest::addColumn<QString>("stored");

    QTest::addRow("new refresh token") << std::optional<QString>(u"refresh-2"_s) << false << false << u"refresh-2"_s;
    QTest::addRow("old refresh token kept") << std::optional<QString>() << false << false << u"refresh-1"_s;
    QTest::addRow("keyring refuses") << std::optional<QString>(u"refresh-2"_s) << true << false << QString();
    QTest::addRow("listing refused again") << std::optional<QString>(u"refresh-2"_s) << false << true << u"refresh-2"_s;
}

void TestLabelDiscovery::gmailKeepsARenewedRefreshToken()
{
    QFETCH(std::optional<QString>, newRefreshToken);
    QFETCH(bool, keyringFails);
    QFETCH(bool, refusedAgain);
    QFETCH(QString, stored);
    Fixture f;
    for (const QString& name : {u"INBOX"_s, u"SENT"_s, u"Quillmarsh-Finance"_s, u"QM-Receipts"_s})
        f.rig.gmail.addLabel(name.toUpper(), name);
    f.rig.gmail.setAcceptedToken(refusedAgain ? u"nobody"_s : u"access-2"_s);
    f.rig.identity.setRefreshAnswer(
        FakeResponse::json(FakeIdentityServer::tokenJson(u"access-2"_s, newRefreshToken, 3600)));
    if (keyringFails)
        f.keychain.failAlways(MemoryKeychain::Operation::write, KeychainStatus::authFailed);
    const LogCapture log;

    if (refusedAgain) {
        QCOMPARE(outcomeOf(f.discovery.discover(f.rig.gmailAccount())),
                 u"AuthenticationError %1: %2"_s.arg(int(AuthenticationError::Code::authenticationFailed))
                     .arg(AuthenticationError::description(AuthenticationError::Code::authenticationFailed)));
    } else {
        QCOMPARE(described(waitForTask(f.discovery.discover(f.rig.gmailAccount()))),
                 (QStringList{u"Finance|Quillmarsh-Finance|category"_s, u"Receipts|QM-Receipts|label"_s}));
    }
    QCOMPARE(f.rig.identity.tokenRequests(EmailProvider::gmail).size(), 1);
    const QUuid id = f.rig.gmailAccount().id;
    QVERIFY(f.keychain.itemAccounts().contains(u"0B6E4C1A-9F2D-4E3B-8A7C-1D2E3F4A5B6C.refreshToken"_s)
            != stored.isEmpty());
    if (!stored.isEmpty())
        QCOMPARE(waitForTask(f.keys.loadToken(id, TokenType::refreshToken, EmailProvider::gmail)), stored);
    QStringList authLines;
    for (const QString& message : log.messagesStartingWith(u"Label discovery"_s, u"authentication"_s))
        authLines.append(message.section(u':', 0, 1));
    QVERIFY(!authLines.isEmpty());
    QCOMPARE(authLines.last(), keyringFails ? u"Label discovery: failed to persist refresh token"_s
                                            : u"Label discovery: persisted refresh token for <private>"_s);
}

QM_TEST_MAIN(TestLabelDiscovery)

} // namespace tst_labeldiscovery
#include "tst_labeldiscovery.moc"
