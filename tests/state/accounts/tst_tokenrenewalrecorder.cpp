#include "TestMain.h"
#include "WaitForTask.h"
#include "state/AccountsRig.h"

#include "services/auth/AccessTokens.h"
#include "state/accounts/AccountsState.h"

namespace tst_tokenrenewalrecorder {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

class TestTokenRenewalRecorder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void renewalOfAnotherProvidersAccountUnderTheSameIdLeavesTheListedOneAlone();
};

// A Gmail account renewed under the id of the listed Office 365 account (a
// settings file edited by hand) is not that account: the listed one keeps
// its own tokens and its stored refresh token.
void TestTokenRenewalRecorder::renewalOfAnotherProvidersAccountUnderTheSameIdLeavesTheListedOneAlone()
{
    AccountsRig rig;
    const EmailAccount office = AccountsRig::account(u"A"_s, EmailProvider::office365);
    rig.connect({office});
    AccountsState& accounts = *rig.state().accounts();
    accounts.setCurrentAccount(office);
    EmailAccount gmail = AccountsRig::account(u"B"_s, EmailProvider::gmail);
    gmail.id = office.id;
    rig.identity.setRefreshAnswer(EmailProvider::gmail, FakeResponse::json(FakeIdentityServer::tokenJson(
                                                            u"google-access-2"_s, u"google-refresh-2"_s, 3600)));

    QCOMPARE(waitForTask(rig.accessTokens.renew(gmail)).refreshToken, u"google-refresh-2"_s);

    QCOMPARE(accounts.accounts(), QList{office});
    QCOMPARE(accounts.currentAccount(), std::optional(office));
    QCOMPARE(rig.storedRefreshToken(office.id), u"refresh-A"_s);
}

QM_TEST_MAIN(TestTokenRenewalRecorder)

} // namespace tst_tokenrenewalrecorder

#include "tst_tokenrenewalrecorder.moc"
