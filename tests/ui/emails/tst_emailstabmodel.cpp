#include "EmailsTabRig.h"
#include "TestMain.h"
#include "ui/PopupState.h"

#include "fakes/MailServiceRig.h"
#include "state/BulkOperationRig.h"

#include "services/store/DatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/emails/EmailsTabTexts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace tst_emailstabmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The buttons a text tells the user to click: "click Sync", "or Import",
// "click 'Process Emails'".
QStringList buttonsNamedIn(const QString& text)
{
    static const QRegularExpression named(u"(?:[Cc]lick|, or) '?([A-Z][\\w-]*(?: [A-Z][\\w-]*)*)'?"_s);
    QStringList names;
    for (const QRegularExpressionMatch& match : named.globalMatch(text))
        names.append(match.captured(1));
    return names;
}

QStringList visibleButtonTexts(const QObject& window)
{
    QStringList texts;
    for (const QQuickItem* item : window.findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickAbstractButton") && item->isVisible())
            texts.append(item->property("text").toString());
    }
    return texts;
}

// The emails tab in a window of its own.
std::unique_ptr<QObject> showTab(QQmlEngine& engine)
{
    prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Shell\n"
                      "ApplicationWindow { width: 1100; height: 700; visible: true\n"
                      "  EmailsTab { anchors.fill: parent } }",
                      QUrl(u"qrc:/texts/EmailsTab.qml"_s));
    std::unique_ptr<QObject> window(component.create());
    if (!window)
        qWarning() << component.errorString();
    return window;
}

} // namespace

class TestEmailsTabModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void texts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QDateTime from(QDate(2026, 1, 3), QTime(12, 0));
        const QDateTime to(QDate(2026, 1, 10), QTime(12, 0));
        EmailAccount work = tabAccount(u"A"_s);
        work.displayName = u"Work Mail"_s;
        EmailAccount unnamed = tabAccount(u"B"_s, EmailProvider::gmail);
        unnamed.displayName.clear();
        using namespace EmailsTabTexts;
        QTest::newRow("tooltip, account")
            << syncButtonTooltip(work, 2, from, to, us) << u"Sync Work Mail • Jan 3, 2026 – Jan 10, 2026"_s;
        QTest::newRow("tooltip, one day")
            << syncButtonTooltip(work, 2, QDateTime(QDate(2026, 1, 10), QTime(0, 0)), to, us)
            << u"Sync Work Mail • Jan 10, 2026"_s;
        QTest::newRow("tooltip, address")
            << syncButtonTooltip(unnamed, 2, from, to, us).section(u" • "_s, 0, 0) << u"Sync b@example.com"_s;
        QTest::newRow("tooltip, one account")
            << syncButtonTooltip(std::nullopt, 1, from, to, us).left(17) << u"Sync 1 account • "_s;
        QTest::newRow("tooltip, five") << syncButtonTooltip(std::nullopt, 5, from, to, us).left(15)
                                       << u"Sync 5 accounts"_s;
        QTest::newRow("import, one") << importText(0.427, 1, 3) << u"42%"_s;
        QTest::newRow("import, two") << importText(0.427, 2, 3) << u"2/3"_s;
        QTest::newRow("import help, two") << importHelp(12, 2, 3) << u"Import progress: 2 of 3 accounts importing"_s;
        QTest::newRow("import help, one") << importHelp(12, 1, 3) << u"Import progress: 12 days remaining"_s;
        // The stored reset date, never a month later; never a negative count.
        QTest::newRow("quota") << quotaMessage(100, 130, QDateTime(QDate(2026, 1, 31), QTime(12, 0)), us)
                               << u"You've reached your self-imposed monthly limit of 100 API calls.\n\nThis protects "
                                  u"you from unexpected Google bills.\n\nResets: Jan 31, 2026\nRemaining: 0 calls\n\n"
                                  u"What would you like to do?"_s;
        QTest::newRow("quota, no date") << quotaMessage(100, 10, QDateTime(), us).section(u'\n', 4, 5)
                                        << u"Resets: Next month\nRemaining: 90 calls"_s;
        // Each prompt says why it asks; only a missing permission asks for one.
        QTest::newRow("reauth, ended")
            << reauthenticationMessage(unnamed, ReauthReason::signInEnded)
            << u"The sign-in of your Gmail account (b@example.com) has expired or was withdrawn. Click "
               u"'Re-authenticate' and log in again, then Sync."_s;
        QTest::newRow("reauth, permissions")
            << reauthenticationMessage(work, ReauthReason::missingPermissions)
            << u"Your Office 365 account (a@example.com) needs to be re-authenticated to grant updated permissions. "
               u"Click 'Re-authenticate' and log in again, then Sync."_s;
        QTest::newRow("reauth, not saved")
            << reauthenticationMessage(unnamed, ReauthReason::signInNotSaved)
            << u"The sign-in of your Gmail account (b@example.com) could not be saved on this computer. Click "
               u"'Re-authenticate' and log in again, then Sync."_s;
        QTest::newRow("reauth, none")
            << reauthenticationMessage(std::nullopt, ReauthReason::missingPermissions)
            << u"An email account's sign-in needs to be renewed. Click 'Re-authenticate' and log in again, then Sync."_s;
        QTest::newRow("cancel") << cancelConfirmationMessage(4, u"Categorizing 5 of 9"_s)
                                << u"You have categorized 4 emails.\n\nCategorizing 5 of 9"_s;
        QTest::newRow("identity, nothing")
            << listIdentity(std::nullopt, std::nullopt, std::nullopt) << u"none:all:none"_s;
        QTest::newRow("identity, label") << listIdentity(std::nullopt, std::nullopt,
                                                         EmailSelectedLabel::predefined(SecondaryLabel::finance))
                                         << u"none:all:predefined-Finance"_s;
        QTest::newRow("identity, account") << listIdentity(work, std::nullopt, std::nullopt).section(u':', 0, 0)
                                           << work.id.toString(QUuid::WithoutBraces).toUpper();
    }

    void texts()
    {
        QFETCH(QString, text);
        QTEST(text, "expected");
    }

    // The tab's invitation to fetch mail names buttons the tab shows.
    void theInvitationNamesButtonsOnScreen()
    {
        EmailsTabRig tab;
        tab.state().accounts()->setAccounts({tabAccount(u"A"_s)});
        QQmlEngine engine;
        const std::unique_ptr<QObject> window = showTab(engine);
        QVERIFY(window);
        auto* invitation = window->findChild<QQuickItem*>(u"noEmailsLoaded"_s);
        QVERIFY(invitation);
        QTRY_VERIFY(invitation->isVisible());

        const QStringList named = buttonsNamedIn(invitation->property("message").toString());
        QVERIFY(!named.isEmpty());
        const QStringList shown = visibleButtonTexts(*window);
        for (const QString& name : named)
            QVERIFY2(shown.contains(name), qPrintable(name + u" is not among "_s + shown.join(u", "_s)));
    }

    // Each alert the tab shows is titled after what happened and says why.
    void alertsSayWhatHappened_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addRow("settings unreadable") << u"settings"_s << u"Settings Could Not Be Read"_s
                                             << u"The settings file could not be read (garbage). It was kept as /x."_s;
        QTest::addRow("restore with notes")
            << u"restore"_s << u"Backup Restored"_s
            << u"The backup's settings were restored.\nRemoved with its mail, tasks and sign-in, as the backup does "
               u"not hold it:\n   \u2022\u00A0a@example.com (Gmail)"_s;
        QTest::addRow("sign-in ended")
            << u"ended"_s << u"Re-authentication Required"_s
            << u"The sign-in of your Gmail account (b@example.com) has expired or was withdrawn. Click "
               u"'Re-authenticate' and log in again, then Sync."_s;
        QTest::addRow("permission missing")
            << u"permissions"_s << u"Re-authentication Required"_s
            << u"Your Office 365 account (a@example.com) needs to be re-authenticated to grant updated permissions. "
               u"Click 'Re-authenticate' and log in again, then Sync."_s;
    }

    void alertsSayWhatHappened()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        EmailsTabRig tab;
        QQmlEngine engine;
        const std::unique_ptr<QObject> window = showTab(engine);
        QVERIFY(window);
        ProcessingState& processing = *tab.state().processing();
        if (cause == u"settings")
            processing.setSettingsWarning(message);
        else if (cause == u"restore")
            processing.setRestoreNotice(message);
        else if (cause == u"ended")
            processing.setPendingReauthAccount(tabAccount(u"B"_s, EmailProvider::gmail));
        else
            processing.setPendingReauth(tabAccount(u"A"_s), ReauthReason::missingPermissions);

        auto* shown = qobject_cast<QQuickWindow*>(window.get());
        QTRY_COMPARE(shownPopups(*shown).size(), 1);
        const QObject* alert = shownPopups(*shown).constFirst();
        QTEST(alert->property("title").toString(), "title");
        QCOMPARE(alert->property("message").toString(), message);
    }

    // An archive from the tab's list takes its own message off, never
    // another account's that happens to have the same id.
    void anArchiveKeepsAnotherAccountsMessageOfTheSameId()
    {
        EmailsTabRig tab;
        const EmailAccount office = MailServiceRig().office365Account();
        const EmailAccount gmail = MailServiceRig().gmailAccount();
        tab.state().accounts()->setAccounts({office, gmail});
        const QList<Email> emails =
            BulkOperationRig::messages(u"m"_s, 2, office) + BulkOperationRig::messages(u"m"_s, 1, gmail);
        QHash<EmailKey, Email> categorized;
        for (const Email& email : emails) {
            tab.rig.context().databaseService().saveEmail(email);
            categorized.insert(email.key(), email);
        }
        MailState& mail = *tab.state().mail();
        mail.setEmails(emails);
        mail.setCategorizedEmails(categorized);
        mail.setProcessedEmailIds({u"m0"_s, u"m1"_s});
        QQmlEngine engine;
        const std::unique_ptr<QObject> window = showTab(engine);
        QVERIFY(window);
        auto* list = window->findChild<EmailListViewModel*>();
        QTRY_VERIFY(list && list->emails().size() == 3);
        QSignalSpy finished(list, &EmailListViewModel::actionFinished);

        list->archiveSingleEmail(u"m0"_s, office.id.toString(QUuid::WithoutBraces));
        QVERIFY(finished.wait());

        QCOMPARE(mail.indexOf(u"m0"_s, office.id), -1);
        QVERIFY(mail.indexOf(u"m0"_s, gmail.id) >= 0);
        QVERIFY(mail.categorizedEmails().contains({u"m0"_s, gmail.id}));
        QVERIFY(!mail.categorizedEmails().contains({u"m0"_s, office.id}));
        QVERIFY(mail.processedEmailIds().contains(u"m0"_s));
        QTRY_COMPARE(list->emails().size(), 2);
    }
};

QM_TEST_GUI_MAIN(TestEmailsTabModel)

} // namespace tst_emailstabmodel
#include "tst_emailstabmodel.moc"
