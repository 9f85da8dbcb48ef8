#include "TestMain.h"
#include "WaitForTask.h"

#include "platform/PamOwnerAuthenticator.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace tst_pamownerauthenticator {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

struct CheckRecord
{
    QString user;
    QString password;
    QThread* thread = nullptr;
    int calls = 0;
};

// Answers the password prompt as soon as it appears, as the lock screen would.
void answerWhenAsked(PamOwnerAuthenticator& authenticator, std::optional<QString> password)
{
    QObject::connect(
        &authenticator, &PamOwnerAuthenticator::passwordRequested, &authenticator,
        [&authenticator, password] {
        if (password)
            authenticator.submitPassword(*password);
        else
            authenticator.cancel();
        },
        Qt::QueuedConnection);
}

} // namespace

class TestPamOwnerAuthenticator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answerDecidesTheOutcome_data();
    void answerDecidesTheOutcome();
    void passwordIsWipedOnceChecked();
    void repeatedAnswersResumeEachRequestOnce();
    void realPamRefusesAWrongPassword();
    void servicesFromAFolderOfTheirOwn_data();
    void servicesFromAFolderOfTheirOwn();
};

void TestPamOwnerAuthenticator::answerDecidesTheOutcome_data()
{
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("checkAccepts");
    QTest::addColumn<OwnerAuthenticationOutcome>("expected");
    QTest::addRow("right password") << std::optional(u"correct horse"_s) << true << OwnerAuthenticationOutcome::success;
    QTest::addRow("wrong password") << std::optional(u"guess"_s) << false << OwnerAuthenticationOutcome::failed;
    QTest::addRow("cancelled") << std::optional<QString>() << true << OwnerAuthenticationOutcome::cancelled;
}

void TestPamOwnerAuthenticator::answerDecidesTheOutcome()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, checkAccepts);
    QFETCH(OwnerAuthenticationOutcome, expected);

    auto record = std::make_shared<CheckRecord>();
    PamOwnerAuthenticator authenticator(u"owner"_s,
                                        [record, checkAccepts](const QString& user, const QString& password) {
        record->user = user;
        // A copy of its own: the authenticator wipes what it handed over.
        record->password = QString(password.constData(), password.size());
        record->thread = QThread::currentThread();
        ++record->calls;
        return checkAccepts ? OwnerAuthenticationResult::succeeded()
                            : OwnerAuthenticationResult::failedWith(u"The password is incorrect."_s);
    });
    QSignalSpy requests(&authenticator, &PamOwnerAuthenticator::passwordRequested);
    answerWhenAsked(authenticator, answer);

    const OwnerAuthenticationResult result = test::waitForTask(authenticator.authenticate(u"unlock the mail"_s));

    QCOMPARE(result.outcome, expected);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().first().toString(), u"unlock the mail"_s);
    QVERIFY(!authenticator.isWaitingForPassword());
    if (!answer) {
        QCOMPARE(record->calls, 0);
        return;
    }
    QCOMPARE(record->calls, 1);
    QCOMPARE(record->user, u"owner"_s);
    QCOMPARE(record->password, *answer);
    QVERIFY(record->thread != QThread::currentThread());
    if (!checkAccepts)
        QCOMPARE(result.reason, u"The password is incorrect."_s);
}

void TestPamOwnerAuthenticator::passwordIsWipedOnceChecked()
{
    // The check keeps what it was given, so the test can look at that memory
    // after the authenticator is done with it.
    auto given = std::make_shared<QList<QString>>();
    PamOwnerAuthenticator authenticator(u"owner"_s, [given](const QString&, const QString& password) {
        given->append(password);
        return OwnerAuthenticationResult::succeeded();
    });
    const QString typed = u"correct horse"_s;

    // One answer serves two requests; each gets the password whole.
    auto first = authenticator.authenticate(u"unlock the mail"_s);
    auto second = authenticator.authenticate(u"unlock the mail"_s);
    authenticator.submitPassword(typed);
    QCOMPARE(test::waitForTask(std::move(first)).outcome, OwnerAuthenticationOutcome::success);
    QCOMPARE(test::waitForTask(std::move(second)).outcome, OwnerAuthenticationOutcome::success);

    QCOMPARE(given->size(), 2);
    for (const QString& password : std::as_const(*given))
        QCOMPARE(password, QString(typed.size(), QChar()));
    // The caller's own text is its own to clear.
    QCOMPARE(typed, u"correct horse"_s);
}

void TestPamOwnerAuthenticator::repeatedAnswersResumeEachRequestOnce()
{
    auto checked = std::make_shared<QStringList>();
    PamOwnerAuthenticator authenticator(u"owner"_s, [checked](const QString&, const QString& password) {
        checked->append(QString(password.constData(), password.size()));
        return OwnerAuthenticationResult::succeeded();
    });

    // A double press on the lock screen answers twice in one turn: the
    // waiting requests take the first answer once, and the second answer,
    // with nobody waiting, is dropped.
    auto first = authenticator.authenticate(u"unlock the mail"_s);
    auto second = authenticator.authenticate(u"unlock the mail"_s);
    authenticator.submitPassword(u"first"_s);
    authenticator.submitPassword(u"second"_s);
    authenticator.cancel();
    QCOMPARE(test::waitForTask(std::move(first)).outcome, OwnerAuthenticationOutcome::success);
    QCOMPARE(test::waitForTask(std::move(second)).outcome, OwnerAuthenticationOutcome::success);
    QCOMPARE(*checked, QStringList({u"first"_s, u"first"_s}));

    // A later request waits for an answer of its own.
    auto later = authenticator.authenticate(u"unlock the mail"_s);
    authenticator.cancel();
    QCOMPARE(test::waitForTask(std::move(later)).outcome, OwnerAuthenticationOutcome::cancelled);
    QVERIFY(!authenticator.isWaitingForPassword());
}

// The system's own PAM stack: an account that does not exist never passes,
// whatever the password. PAM delays failures, so this takes a few seconds.
void TestPamOwnerAuthenticator::realPamRefusesAWrongPassword()
{
    PamOwnerAuthenticator authenticator(u"quillmarsh-no-such-user"_s, [](const QString& user, const QString& password) {
        return PamOwnerAuthenticator::checkWithPam(u"login"_s, {}, user, password);
    });
    answerWhenAsked(authenticator, u"not the password"_s);

    const OwnerAuthenticationResult result = test::waitForTask(authenticator.authenticate(u"test"_s));

    QCOMPARE(result.outcome, OwnerAuthenticationOutcome::failed);
    QVERIFY(!result.reason.isEmpty());
}

void TestPamOwnerAuthenticator::servicesFromAFolderOfTheirOwn_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<OwnerAuthenticationOutcome>("outcome");
    QTest::newRow("right password") << u"correct horse"_s << OwnerAuthenticationOutcome::success;
    QTest::newRow("wrong password") << u"battery staple"_s << OwnerAuthenticationOutcome::failed;
}

// A folder of PAM service files replaces the system's: its "login" checks a
// password list of the test's own.
void TestPamOwnerAuthenticator::servicesFromAFolderOfTheirOwn()
{
    QFETCH(QString, password);
    QFETCH(OwnerAuthenticationOutcome, outcome);
    const QStringList modules = QDir(u"/usr/lib/x86_64-linux-gnu/pam_wrapper"_s).entryList({u"pam_matrix.so"_s});
    if (modules.isEmpty())
        QSKIP("pam_matrix.so (libpam-wrapper) is not installed");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile passwords(folder.filePath(u"passdb"_s));
    QVERIFY(passwords.open(QIODevice::WriteOnly));
    passwords.write("owner:correct horse:login\n");
    passwords.close();
    QFile service(folder.filePath(u"login"_s));
    QVERIFY(service.open(QIODevice::WriteOnly));
    const QByteArray line = " required /usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so passdb="
                            + passwords.fileName().toLocal8Bit() + '\n';
    service.write("auth" + line + "account" + line);
    service.close();

    const OwnerAuthenticationResult result =
        PamOwnerAuthenticator::checkWithPam(u"login"_s, folder.path(), u"owner"_s, password);

    QCOMPARE(result.outcome, outcome);
}

QM_TEST_MAIN(TestPamOwnerAuthenticator)

} // namespace tst_pamownerauthenticator
#include "tst_pamownerauthenticator.moc"
