#include "EmailsTabRig.h"
#include "TestMain.h"

#include "ui/emails/EmailsRunControl.h"
#include "ui/emails/EmailsTabAlerts.h"

#include <QFontMetrics>
#include <QGuiApplication>

namespace tst_emailstabalerts {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

class TestEmailsTabAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A renewal asked for by the re-authentication prompt tells of its end
    // under a title of its own, in letters the interface font has.
    void aRenewalTellsItsOutcome_data()
    {
        QTest::addColumn<QString>("signedInAs");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addRow("signed in") << u"a@example.com"_s << u"Re-authentication Successful"_s
                                   << u"Re-authentication successful! Click the Sync button to fetch emails."_s;
        QTest::addRow("signed in as someone else")
            << u"z@example.com"_s << u"Re-authentication Failed"_s
            << u"Re-authentication failed: You signed in as z@example.com, but this account signs in as "
               u"a@example.com. Sign in as a@example.com to renew it; to connect z@example.com, add it as a new "
               u"account."_s;
    }

    void aRenewalTellsItsOutcome()
    {
        QFETCH(QString, signedInAs);
        QFETCH(QString, title);
        QFETCH(QString, text);
        SigningInEmailsTabRig tab;
        const EmailAccount office = tabAccount(u"A"_s);
        tab.state().accounts()->setAccounts({office});
        tab.rig.identity.setProfile(
            EmailProvider::office365,
            FakeResponse::json(u"{\"displayName\": \"A\", \"mail\": \"%1\"}"_s.arg(signedInAs).toUtf8()));
        tab.state().processing()->setPendingReauthAccount(office);

        tab.model.alerts()->reauthenticatePending();
        QTRY_VERIFY(tab.model.alerts()->showingErrorAlert());
        QCOMPARE(tab.model.alerts()->errorAlertTitle(), title);
        QCOMPARE(tab.model.alerts()->errorAlertText(), text);
        const QFontMetrics metrics(QGuiApplication::font());
        for (const QChar letter : text)
            QVERIFY2(metrics.inFont(letter), qPrintable(u"no glyph for U+%1"_s.arg(letter.unicode(), 4, 16)));
        tab.model.alerts()->closeErrorAlert();
        QVERIFY(!tab.model.alerts()->showingErrorAlert());
    }

    void alertButtonsClearWhatRaisedThem()
    {
        EmailsTabRig tab;
        ProcessingState& processing = *tab.state().processing();
        const EmailAccount gmail = tabAccount(u"B"_s, EmailProvider::gmail);
        processing.setPendingPersistenceWarning(PersistenceWarning{gmail, nullptr});
        QVERIFY(tab.model.alerts()->showingPersistenceWarning());
        QCOMPARE(tab.model.alerts()->persistenceWarningMessage(),
                 u"The sign-in of b@example.com could not be saved on this computer, so it ends when Quillmarsh "
                 u"quits. Make sure your login keyring (GNOME Keyring or KWallet) is running and unlocked, then "
                 u"choose Try Again."_s);
        tab.model.alerts()->reauthenticateFromWarning();
        QVERIFY(!tab.model.alerts()->showingPersistenceWarning());
        QVERIFY(tab.model.alerts()->showingReauthentication());
        QVERIFY(tab.model.alerts()->reauthenticationMessage().startsWith(
            u"The sign-in of your Gmail account (b@example.com) could not be saved"_s));
        tab.model.alerts()->closeReauthentication();
        QVERIFY(!tab.model.alerts()->showingReauthentication());

        const QString unreadable = u"The settings file could not be read (garbage). It was kept as /x."_s;
        processing.setSettingsWarning(unreadable);
        QVERIFY(tab.model.alerts()->showingSettingsWarning());
        QCOMPARE(tab.model.alerts()->settingsWarningMessage(), unreadable);
        tab.model.alerts()->closeSettingsWarning();
        QVERIFY(!tab.model.alerts()->showingSettingsWarning());

        const QString restored = u"The backup's settings were restored. Left out: a@example.com."_s;
        processing.setRestoreNotice(restored);
        QVERIFY(tab.model.alerts()->showingRestoreNotice());
        QCOMPARE(tab.model.alerts()->restoreNoticeMessage(), restored);
        tab.model.alerts()->closeRestoreNotice();
        QVERIFY(!tab.model.alerts()->showingRestoreNotice());

        tab.model.run()->requestCancel();
        QVERIFY(tab.model.alerts()->showingCancelConfirmation());
        tab.model.run()->continueRun();
        QVERIFY(!tab.model.alerts()->showingCancelConfirmation());

        tab.state().preferences()->setLlmProviderType(LLMProviderType::gemini);
        tab.model.run()->continueWithOllama();
        QCOMPARE(tab.state().preferences()->llmProviderType(), LLMProviderType::ollama);
        QVERIFY(!tab.model.alerts()->showingQuotaAlert());
    }
};

QM_TEST_GUI_MAIN(TestEmailsTabAlerts)

} // namespace tst_emailstabalerts
#include "tst_emailstabalerts.moc"
