#include "TestMain.h"
#include "app/TestAppContext.h"
#include "fakes/MailServiceRig.h"

#include "models/EmailTask.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/reading/EmailWindowModel.h"
#include "ui/reading/EmailWindowService.h"

#include <QSignalSpy>

namespace tst_emailwindowmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Alert = EmailWindowModel::Alert;
using Opener = EmailWindowService::Opener;

namespace {

// Messages "o0", "o1", "o2" of an Office 365 account and "g0" of a Gmail
// account, loaded, stored and in their fake mailboxes, with "o1" also under
// the Gmail account; the window service lists them in that order, and one
// window shows the message the test opens.
struct WindowRig
{
    WindowRig()
    {
        state().accounts()->setAccounts({office, gmail});
        QList<Email> emails;
        for (const QString& id : {u"o0"_s, u"o1"_s, u"o2"_s})
            emails.append(message(id, office));
        emails.append(message(u"g0"_s, gmail));
        emails.append(message(u"o1"_s, gmail));
        for (const Email& email : std::as_const(emails)) {
            app.context().databaseService().saveEmail(email);
            if (email.providerAccountId == office.id)
                app.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(email.id, u"2025-03-09T10:00:00Z"_s));
            else
                app.gmail.addMessage(FakeGmailServer::message(email.id, 1'741'514'400'000));
        }
        state().mail()->setEmails(emails);
        windows.setNavigationContext(
            Opener::EmailsTab, {{u"o0"_s, office.id}, {u"o1"_s, office.id}, {u"o2"_s, office.id}, {u"g0"_s, gmail.id}});
    }

    [[nodiscard]] AppState& state() { return app.context().appState(); }

    [[nodiscard]] static Email message(const QString& id, const EmailAccount& account)
    {
        Email email;
        email.id = id;
        email.providerAccountId = account.id;
        email.subject = u"Subject of "_s + id;
        email.from = {u"Ann"_s, u"ann@example.com"_s};
        email.body = u"Hello"_s;
        email.category = u"Work"_s;
        email.isRead = true;
        email.receivedDate = TestAppContext::start.addDays(-1);
        return email;
    }

    // Opens the window on (id, account) from the opener's list, as the main window does.
    void open(const QString& id, const EmailAccount& account, Opener opener = Opener::EmailsTab)
    {
        windows.open({id, account.id}, opener);
        window.setWindowId(
            windows.data(windows.index(windows.rowCount() - 1), EmailWindowService::WindowIdRole).toInt());
        window.setEmailId(id);
        window.setAccountId(account.id.toString(QUuid::WithoutBraces));
        window.shown();
    }

    void addTask(const QString& id, TaskStage stage)
    {
        EmailTask task = EmailTask::create({id, office.id}, app.clock.clock());
        task.stage = stage;
        app.context().taskDatabaseService().saveTask(task);
        state().tasks()->setTasks({task});
    }

    [[nodiscard]] bool loaded(const QString& id, const EmailAccount& account)
    {
        return state().mail()->indexOf(id, account.id) >= 0;
    }

    [[nodiscard]] bool stored(const QString& id, const EmailAccount& account)
    {
        return app.context().databaseService().fetchEmailIds(account.id).contains(id);
    }

    // The window's message as "<id>@office" or "<id>@gmail".
    [[nodiscard]] QString shown() const
    {
        return window.emailId() + (window.key().providerAccountId == office.id ? u"@office"_s : u"@gmail"_s);
    }

    TestAppContext app;
    EmailAccount office = MailServiceRig().office365Account();
    EmailAccount gmail = MailServiceRig().gmailAccount();
    EmailWindowService windows;
    EmailWindowModel window{app.context().appState(), EmailWindowModel::servicesOf(app.context()), &windows};
    QSignalSpy closing{&window, &EmailWindowModel::closeRequested};
    QSignalSpy archived{&window, &EmailWindowModel::archiveFinished};
};

const QString movePattern = u"/v1.0/me/messages/o1/move"_s;

} // namespace

class TestEmailWindowModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void archiveMovesToTheNextElseThePreviousElseCloses_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("ofGmail");
        QTest::addColumn<QString>("then");
        QTest::addRow("the middle: the next") << u"o1"_s << false << u"o2@office"_s;
        QTest::addRow("the last: the previous") << u"g0"_s << true << u"o2@office"_s;
        QTest::addRow("not listed: closes") << u"o1"_s << true << u"closed"_s;
    }

    void archiveMovesToTheNextElseThePreviousElseCloses()
    {
        QFETCH(QString, id);
        QFETCH(bool, ofGmail);
        QFETCH(QString, then);
        WindowRig rig;
        const EmailAccount account = ofGmail ? rig.gmail : rig.office;
        const EmailAccount other = ofGmail ? rig.office : rig.gmail;
        rig.open(id, account);
        rig.window.archive();
        QTRY_COMPARE(rig.archived.size(), 1);
        QCOMPARE(rig.window.alert(), Alert::None);
        QCOMPARE(rig.closing.isEmpty() ? rig.shown() : u"closed"_s, then);
        // Only this copy left the inbox, the loaded mail and the store.
        QVERIFY(!rig.loaded(id, account));
        QVERIFY(!rig.stored(id, account));
        if (ofGmail)
            QVERIFY(!rig.app.gmail.messageLabelIds(id)->contains(u"INBOX"_s));
        else
            QVERIFY(!rig.app.graph.inboxMessage(u"me"_s, id));
        if (rig.loaded(id, other) || id == u"o1"_s) {
            QVERIFY(rig.loaded(id, other));
            QVERIFY(rig.stored(id, other));
        }
        if (!rig.closing.isEmpty())
            return;
        // The window now shows, and is listed with, its next message.
        QCOMPARE(rig.windows.openEmailIds(), QStringList{rig.window.emailId()});
    }

    void archiveMovesOnWhenTheListDropsTheMessageMeanwhile()
    {
        WindowRig rig;
        rig.open(u"o1"_s, rig.office);
        rig.app.graph.http().hold("POST", movePattern);
        rig.window.archive();
        // The emails tab hides the message at once and lists the rest.
        QTRY_COMPARE(rig.app.graph.http().requests("POST", movePattern).size(), 1);
        rig.windows.setNavigationContext(Opener::EmailsTab, {{u"o0"_s, rig.office.id}, {u"o2"_s, rig.office.id}});
        // A second Archive while the first runs does nothing.
        rig.window.archive();
        QVERIFY(!rig.window.actionsEnabled());
        rig.app.graph.http().release("POST", movePattern);
        QTRY_COMPARE(rig.archived.size(), 1);
        QCOMPARE(rig.shown(), u"o2@office"_s);
        QCOMPARE(rig.app.graph.http().requests("POST", movePattern).size(), 1);
        QVERIFY(rig.window.actionsEnabled());
    }

    void archiveAsksAboutAnOpenTask_data()
    {
        QTest::addColumn<TaskStage>("stage");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("archives");
        QTest::addColumn<bool>("keepsTask");
        QTest::addRow("done: unasked, deleted") << TaskStage::done << -1 << true << false;
        QTest::addRow("waiting: archive only") << TaskStage::waiting << 0 << true << true;
        QTest::addRow("waiting: and delete the task") << TaskStage::waiting << 1 << true << false;
        QTest::addRow("next: cancel") << TaskStage::next << 2 << false << true;
    }

    void archiveAsksAboutAnOpenTask()
    {
        QFETCH(TaskStage, stage);
        QFETCH(int, answer);
        QFETCH(bool, archives);
        QFETCH(bool, keepsTask);
        WindowRig rig;
        rig.addTask(u"o1"_s, stage);
        rig.open(u"o1"_s, rig.office);
        rig.window.archive();
        if (answer >= 0) {
            QCOMPARE(rig.window.alert(), Alert::ArchiveTaskConfirm);
            QCOMPARE(rig.window.alertTitle(), u"Archive Email with Active Task?"_s);
            if (stage == TaskStage::waiting)
                QCOMPARE(rig.window.alertMessage(),
                         u"This email has an active task in the \"Waiting\" stage. What would you like to do?"_s);
            QCOMPARE(rig.window.alertButtons().at(1).toMap().value(u"role"_s), u"destructive"_s);
            rig.window.answerAlert(answer);
        }
        QCOMPARE(rig.window.alert(), Alert::None);
        if (archives)
            QTRY_COMPARE(rig.archived.size(), 1);
        QCOMPARE(rig.loaded(u"o1"_s, rig.office), !archives);
        const QList<EmailTask> tasks = rig.state().tasks()->tasks();
        QCOMPARE(tasks.size(), keepsTask ? 1 : 0);
        QCOMPARE(rig.app.context().taskDatabaseService().fetchAllTasks().size(), keepsTask ? 1 : 0);
        if (keepsTask && archives)
            QCOMPARE(tasks.constFirst().emailSubject, std::optional<QString>(u"Subject of o1"_s));
    }

    void archiveFailuresKeepTheMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Alert>("alert");
        QTest::addColumn<bool>("asksForSignIn");
        QTest::addRow("401: sign in again, no alert") << 401 << Alert::None << true;
        QTest::addRow("500: an alert") << 500 << Alert::Error << false;
    }

    void archiveFailuresKeepTheMessage()
    {
        QFETCH(int, status);
        QFETCH(Alert, alert);
        QFETCH(bool, asksForSignIn);
        WindowRig rig;
        rig.app.graph.failRequest(movePattern, 1, FakeGraphServer::error(status, u"ErrorAccessDenied"_s, u"Refused"_s),
                                  "POST", 2);
        rig.open(u"o1"_s, rig.office);
        rig.window.archive();
        QTRY_COMPARE(rig.archived.size(), 1);
        QCOMPARE(rig.window.alert(), alert);
        if (alert == Alert::Error)
            QVERIFY(rig.window.alertMessage().startsWith(u"Failed to archive: "_s));
        QCOMPARE(rig.state().processing()->pendingReauthAccount().has_value(), asksForSignIn);
        QVERIFY(rig.loaded(u"o1"_s, rig.office));
        QVERIFY(rig.state().mail()->temporarilyExcludedEmailIds().isEmpty());
        QCOMPARE(rig.shown(), u"o1@office"_s);
        QVERIFY(rig.closing.isEmpty());
    }

    void marksTheShownMessageReadAsThePreferencesSay_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("read");
        QTest::addRow("on") << true << true;
        QTest::addRow("off") << false << false;
    }

    void marksTheShownMessageReadAsThePreferencesSay()
    {
        QFETCH(bool, setting);
        QFETCH(bool, read);
        WindowRig rig;
        rig.state().preferences()->setMarkEmailAsReadOnView(setting);
        QList<Email> emails = rig.state().mail()->emails().toList();
        for (Email& email : emails)
            email.isRead = email.id != u"o2"_s;
        rig.state().mail()->setEmails(emails);
        rig.open(u"o1"_s, rig.office);
        // Already read: no call at all.
        QVERIFY(rig.window.actionsEnabled());
        rig.window.navigateNext();
        QCOMPARE(rig.shown(), u"o2@office"_s);
        QCOMPARE(rig.windows.openEmailIds(), QStringList{u"o2"_s});
        QTRY_VERIFY(rig.window.actionsEnabled());
        QCOMPARE(rig.window.isRead(), read);
        const auto patches = rig.app.graph.http().requests("PATCH", u"/v1.0/me/messages/o2"_s);
        QCOMPARE(patches.size(), read ? 1 : 0);
        QVERIFY(rig.app.graph.http().requests("PATCH", u"/v1.0/me/messages/o1"_s).isEmpty());
        rig.window.navigatePrevious();
        QCOMPARE(rig.shown(), u"o1@office"_s);
    }

    // A window may open while a reload has the message out of the list for a
    // moment: it reads the message once it is back, and only once, so the
    // user's "unread" outlasts the next reload.
    void marksTheMessageReadWhenItReachesTheListAfterTheWindowOpened()
    {
        WindowRig rig;
        QList<Email> emails = rig.state().mail()->emails().toList();
        for (Email& email : emails)
            email.isRead = false;
        QList<Email> duringReload = emails;
        duringReload.removeAt(1);
        rig.state().mail()->setEmails(duringReload);
        rig.open(u"o1"_s, rig.office);
        QVERIFY(!rig.window.found());

        rig.state().mail()->setEmails(emails);
        QVERIFY(rig.window.found());
        QTRY_VERIFY(rig.window.isRead());
        QTRY_VERIFY(rig.window.actionsEnabled());
        const auto patches = [&rig] { return rig.app.graph.http().requests("PATCH", u"/v1.0/me/messages/o1"_s); };
        QCOMPARE(patches().size(), 1);

        rig.window.toggleRead();
        QTRY_VERIFY(!rig.window.isRead());
        QTRY_VERIFY(rig.window.actionsEnabled());
        rig.state().mail()->setEmails(rig.state().mail()->emails().toList());
        rig.state().mail()->setEmails(duringReload);
        rig.state().mail()->setEmails(emails);
        QVERIFY(!rig.window.isRead());
        QVERIFY(rig.window.actionsEnabled());
        QCOMPARE(patches().size(), 2);
    }

    // Opening an unread newsletter from the feed reads it, and the emails
    // tab, which leaves newsletters out, hands over its list anew: the
    // window still walks the feed, and its buttons say so at every step.
    void aWindowFromTheFeedStepsThroughTheFeedWhateverTheEmailsTabLists()
    {
        WindowRig rig;
        QList<Email> emails = rig.state().mail()->emails().toList();
        for (Email& email : emails)
            email.isRead = false;
        rig.state().mail()->setEmails(emails);
        rig.windows.setNavigationContext(Opener::Newsletters, {{u"o1"_s, rig.office.id}, {u"o2"_s, rig.office.id}});
        rig.open(u"o1"_s, rig.office, Opener::Newsletters);
        QSignalSpy navigation(&rig.window, &EmailWindowModel::navigationChanged);
        QTRY_VERIFY(rig.window.isRead());
        rig.windows.setNavigationContext(Opener::EmailsTab, {{u"o0"_s, rig.office.id}, {u"g0"_s, rig.gmail.id}});
        QVERIFY(!rig.window.canGoPrevious());
        QVERIFY(rig.window.canGoNext());
        rig.window.navigateNext();
        QCOMPARE(rig.shown(), u"o2@office"_s);
        QVERIFY(rig.window.canGoPrevious());
        QVERIFY(!rig.window.canGoNext());
        rig.window.navigateNext();
        QCOMPARE(rig.shown(), u"o2@office"_s);

        // A new feed list reaches the window at once, and its buttons with it.
        navigation.clear();
        rig.windows.setNavigationContext(Opener::Newsletters, {{u"o2"_s, rig.office.id}, {u"o0"_s, rig.office.id}});
        QVERIFY(!navigation.isEmpty());
        QVERIFY(!rig.window.canGoPrevious());
        QVERIFY(rig.window.canGoNext());
    }

    void aLabelEditOutlastsAReload()
    {
        WindowRig rig;
        rig.open(u"o1"_s, rig.office);
        const QUuid custom = QUuid::createUuid();
        rig.window.updateLabels(u"o1"_s, rig.office.id.toString(), {u"Travel"_s},
                                {custom.toString(QUuid::WithoutBraces)});
        MailState& mail = *rig.state().mail();
        const auto labelsOf = [&mail](const EmailAccount& account) {
            return mail.emails().at(mail.indexOf(u"o1"_s, account.id)).secondaryLabels;
        };
        QCOMPARE(labelsOf(rig.office), QList<SecondaryLabel>{SecondaryLabel::travel});
        QVERIFY(labelsOf(rig.gmail).isEmpty());
        QCOMPARE(rig.state().preferences()->categoryLearning().examples.value(u"Work"_s).size(), 1);
        mail.setEmails({});
        const quint64 loads = mail.storeLoads();
        (void)mail.loadEmailsFromDatabase(true);
        QTRY_VERIFY(mail.storeLoads() > loads);
        QCOMPARE(labelsOf(rig.office), QList<SecondaryLabel>{SecondaryLabel::travel});
        QCOMPARE(mail.emails().at(mail.indexOf(u"o1"_s, rig.office.id)).customLabelIds, QList<QUuid>{custom});
        QVERIFY(labelsOf(rig.gmail).isEmpty());
    }

    void createsATaskAndShowsAPlaceholderOnceTheMessageIsGone()
    {
        WindowRig rig;
        rig.open(u"o1"_s, rig.office);
        QVERIFY(!rig.window.hasTask());
        rig.window.createTask();
        QVERIFY(rig.window.hasTask());
        QCOMPARE(rig.window.alert(), Alert::None);
        QCOMPARE(rig.window.title(), u"Subject of o1"_s);
        rig.state().mail()->removeEmail(u"o1"_s, rig.office.id);
        QVERIFY(!rig.window.found());
        rig.window.closed();
        QCOMPARE(rig.windows.rowCount(), 0);
    }
};

QM_TEST_GUI_MAIN(TestEmailWindowModel)

} // namespace tst_emailwindowmodel

#include "tst_emailwindowmodel.moc"
