/*
 * Drives the password prompt and the owner authenticator together, with no window and no real
 * login. A call to authenticate() leaves a task pending and makes the prompt show; submit() or
 * cancel() then settles that task, and the test waits for its result. The login check is a lambda
 * that counts its calls, so a test can tell an answer that reached it from one that did not.
 */
#include "TestMain.h"
#include "WaitForTask.h"

#include "platform/PamOwnerAuthenticator.h"
#include "ui/shell/PasswordPrompt.h"

#include <QSignalSpy>

#include <atomic>

namespace tst_passwordprompt {

using namespace qm;
using namespace Qt::StringLiterals;
using Outcome = OwnerAuthenticationOutcome;

namespace {

const QString ownerPassword = u"correct horse"_s;

// A login check that knows one password and counts what it was asked.
struct Owner
{
    // The lambda keeps a pointer to this Owner, so the object must stay where it was built for as
    // long as the authenticator lives.
    Owner()
        : authenticator(u"ann"_s, [this](const QString&, const QString& password) {
            ++checks;
            return password == ownerPassword ? OwnerAuthenticationResult::succeeded()
                                             : OwnerAuthenticationResult::failedWith(u"The password is incorrect."_s);
        })
    {
    }

    // Declared before the authenticator, so the counter exists before the lambda that uses it and
    // is destroyed after it. Being atomic, it counts correctly even if the check runs on another
    // thread.
    std::atomic<int> checks = 0;
    PamOwnerAuthenticator authenticator;
};

} // namespace

class TestPasswordPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("submits");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("checks");
        QTest::addRow("right password") << ownerPassword << true << Outcome::success << QString() << 1;
        QTest::addRow("wrong password") << u"guess"_s << true << Outcome::failed << u"The password is incorrect."_s
                                        << 1;
        QTest::addRow("cancelled after typing") << ownerPassword << false << Outcome::cancelled << QString() << 0;
    }

    void answers()
    {
        QFETCH(QString, typed);
        QFETCH(bool, submits);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);
        QFETCH(int, checks);

        Owner owner;
        PasswordPrompt prompt(&owner.authenticator);
        QVERIFY(!prompt.isShown());
        QSignalSpy shown(&prompt, &PasswordPrompt::isShownChanged);

        // The prompt is checked right after this call, so the request has to be announced by the
        // time authenticate() returns.
        QCoro::Task<OwnerAuthenticationResult> unlocking = owner.authenticator.authenticate(u"unlock"_s);
        QVERIFY(prompt.isShown());
        QCOMPARE(shown.size(), 1);
        QVERIFY(!prompt.canSubmit());
        prompt.setPassword(typed);
        QVERIFY(prompt.canSubmit());

        // Either answer has to hide the prompt and empty the field at once, before the task is
        // awaited.
        if (submits)
            prompt.submit();
        else
            prompt.cancel();
        QVERIFY(!prompt.isShown());
        QCOMPARE(prompt.password(), QString());
        QVERIFY(!prompt.canSubmit());

        const OwnerAuthenticationResult result = test::waitForTask(std::move(unlocking));
        QCOMPARE(result.outcome, outcome);
        QCOMPARE(result.reason, reason);
        // Cancelling must end the request without a login check, hence 0 for that row, while
        // "guess" goes through the lambda once and comes back as failed.
        QCOMPARE(owner.checks.load(), checks);
        QVERIFY(!owner.authenticator.isWaitingForPassword());
    }

    // Nothing to hand over: an empty field, or no request waiting.
    void submitsOnlyATypedPasswordToAWaitingCheck()
    {
        Owner owner;
        PasswordPrompt prompt(&owner.authenticator);
        QSignalSpy answered(&owner.authenticator, &PamOwnerAuthenticator::answered);
        prompt.setPassword(ownerPassword);
        prompt.submit();
        prompt.cancel();
        QCOMPARE(answered.size(), 0);

        QCoro::Task<OwnerAuthenticationResult> unlocking = owner.authenticator.authenticate(u"unlock"_s);
        // An empty submit must leave the request waiting, so that the right password can still
        // settle the same task below.
        prompt.setPassword(QString());
        prompt.submit();
        QCOMPARE(answered.size(), 0);
        QVERIFY(prompt.isShown());

        prompt.setPassword(ownerPassword);
        prompt.submit();
        QCOMPARE(test::waitForTask(std::move(unlocking)).outcome, Outcome::success);
    }

    // The start-up asks before the lock screen exists; a second unlock asks
    // again after the first one failed.
    void followsRequestsMadeBeforeAndAfterTheScreenAppears()
    {
        Owner owner;
        QCoro::Task<OwnerAuthenticationResult> first = owner.authenticator.authenticate(u"unlock"_s);
        // Built while the request is already pending, so the prompt has to read the current state
        // and cannot rely on a later signal alone.
        PasswordPrompt prompt(&owner.authenticator);
        QVERIFY(prompt.isShown());
        prompt.setPassword(u"guess"_s);
        prompt.submit();
        QCOMPARE(test::waitForTask(std::move(first)).outcome, Outcome::failed);
        QVERIFY(!prompt.isShown());

        QCoro::Task<OwnerAuthenticationResult> second = owner.authenticator.authenticate(u"unlock"_s);
        QVERIFY(prompt.isShown());
        QCOMPARE(prompt.password(), QString());
        prompt.setPassword(ownerPassword);
        prompt.submit();
        QCOMPARE(test::waitForTask(std::move(second)).outcome, Outcome::success);
    }

    // An owner check that asks no password of ours has no field to show.
    void withoutAPasswordCheckNothingShows()
    {
        // With a null authenticator the calls below must do nothing, and a typed password alone
        // must not make canSubmit() true.
        PamOwnerAuthenticator* const none = nullptr;
        PasswordPrompt prompt(none);
        prompt.setPassword(ownerPassword);
        prompt.submit();
        prompt.cancel();
        QVERIFY(!prompt.isShown());
        QVERIFY(!prompt.canSubmit());
    }
};

QM_TEST_MAIN(TestPasswordPrompt)

} // namespace tst_passwordprompt

#include "tst_passwordprompt.moc"
