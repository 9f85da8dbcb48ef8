#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "log/LogCapture.h"
#include "state/BulkOperationRig.h"
#include "state/MailSamples.h"

#include "models/EmailCategory.h"
#include "models/EmailTask.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/tasks/TaskState.h"
#include "ui/emaillist/EmailListViewModel.h"

#include <QSignalSpy>

namespace tst_emaillistviewmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Alert = EmailListViewModel::Alert;

namespace {

// The list over the program's graph on fakes: an Office 365 and a Gmail
// account, each with messages loaded and stored.
struct ListRig
{
    ListRig()
    {
        QList<EmailAccount> accounts{office, gmail};
        state().accounts()->setAccounts(accounts);
        QList<Email> emails =
            BulkOperationRig::messages(u"o"_s, 3, office) + BulkOperationRig::messages(u"g"_s, 2, gmail);
        for (const Email& email : std::as_const(emails))
            app.context().databaseService().saveEmail(email);
        state().mail()->setEmails(emails);
        list.setEmails(emails);
    }

    [[nodiscard]] AppState& state() { return app.context().appState(); }

    void select(const QStringList& ids)
    {
        for (const Email& email : list.emails()) {
            if (ids.contains(email.id))
                list.toggleSelection(email.id, email.providerAccountId.toString(QUuid::WithoutBraces));
        }
    }

    // Whether the Office 365 message `id` is hidden until the next manual run.
    [[nodiscard]] bool hidden(const QString& id)
    {
        return state().mail()->temporarilyExcludedEmailIds().contains({id, office.id});
    }

    [[nodiscard]] QSet<QString> stored()
    {
        return app.context().databaseService().fetchEmailIds(office.id)
               + app.context().databaseService().fetchEmailIds(gmail.id);
    }

    void addTask(const QString& id, const EmailAccount& account, TaskStage stage)
    {
        EmailTask task = EmailTask::create({id, account.id}, app.clock.clock());
        task.stage = stage;
        task.emailSubject = u"Subject of "_s + id;
        app.context().taskDatabaseService().saveTask(task);
        QList<EmailTask> tasks = state().tasks()->tasks();
        tasks.append(task);
        state().tasks()->setTasks(tasks);
    }

    TestAppContext app;
    EmailAccount office = MailServiceRig().office365Account();
    EmailAccount gmail = MailServiceRig().gmailAccount();
    double now = 100;
    EmailListViewModel list{EmailListViewModel::partsOf(app.context()), [this] {
                                EmailListViewModel::Services services = EmailListViewModel::servicesOf(app.context());
                                services.clock = [this] { return now; };
                                return services;
                            }()};
    QSignalSpy removed{&list, &EmailListViewModel::removeEmailsRequested};
    QSignalSpy finished{&list, &EmailListViewModel::actionFinished};
};

} // namespace

class EmailListViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void confirmationsCountTheVisibleSelection()
    {
        ListRig rig;
        rig.select({u"o0"_s, u"o1"_s, u"g0"_s});
        rig.list.setSearchText(u""_s);

        rig.list.requestDelete();
        QCOMPARE(rig.list.alertTitle(), u"Delete Emails"_s);
        QCOMPARE(rig.list.alertMessage(), u"Permanently delete 3 email(s)? This action cannot be undone."_s);
        QCOMPARE(rig.list.alertButtons().at(1).toMap().value(u"role"_s), u"destructive"_s);
        rig.list.answerAlert(0);
        QCOMPARE(rig.list.alert(), Alert::None);

        rig.list.requestSpam();
        QCOMPARE(rig.list.alertMessage(), u"Mark 3 email(s) as spam? They will be moved to the Junk folder and future "
                                          u"emails from these senders may be filtered."_s);
        rig.list.answerAlert(0);
        rig.list.archiveSelected();
        QCOMPARE(rig.list.alertTitle(), u"Archive Emails"_s);
        QCOMPARE(rig.list.alertMessage(), u"Archive 3 selected email(s)? They will be moved to the Archive folder."_s);
    }

    void reassessCountsWhatIsAlreadyQueued()
    {
        ListRig rig;
        rig.select({u"o0"_s, u"o1"_s, u"o2"_s, u"g0"_s, u"g1"_s});
        rig.state().processing()->setEmailsBeingReassessed({{u"o0"_s, rig.office.id}, {u"g1"_s, rig.gmail.id}});
        rig.list.requestReassess();
        QCOMPARE(rig.list.alertMessage(), u"Re-assess 3 email(s) with AI? (2 already in progress)\n\nThis runs in the "
                                          u"background. You can continue working."_s);
        rig.state().processing()->setEmailsBeingReassessed({});
        QCOMPARE(rig.list.alertMessage(),
                 u"Re-assess 5 email(s) with AI?\n\nThis runs in the background. You can continue working."_s);
        rig.list.answerAlert(0);
        QCOMPARE(rig.list.selectionCount(), 5);
    }

    void bulkArchiveRemovesWhatSucceededAndFollowsTheTaskChoice_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("taskKept");

        QTest::newRow("Archive Emails Only") << 1 << true;
        QTest::newRow("Archive Emails & Delete Tasks") << 2 << false;
    }

    void bulkArchiveRemovesWhatSucceededAndFollowsTheTaskChoice()
    {
        QFETCH(int, button);
        QFETCH(bool, taskKept);
        ListRig rig;
        rig.addTask(u"o1"_s, rig.office, TaskStage::waiting);
        rig.select({u"o0"_s, u"o1"_s, u"g0"_s});
        LogCapture log;

        rig.list.archiveSelected();
        QCOMPARE(rig.list.alert(), Alert::BulkArchiveTaskConfirm);
        QCOMPARE(rig.list.alertTitle(), u"Archive 3 Emails with Tasks?"_s);
        rig.list.answerAlert(button);
        QVERIFY(rig.list.isPerformingAction());
        QVERIFY(rig.hidden(u"o0"_s));
        QVERIFY(rig.list.actions().keepTaskAfterArchive());
        QVERIFY(rig.finished.wait());

        QCOMPARE(rig.removed.size(), 1);
        QCOMPARE(QSet<QString>(rig.removed.at(0).at(0).toStringList().cbegin(),
                               rig.removed.at(0).at(0).toStringList().cend()),
                 (QSet<QString>{u"o0"_s, u"o1"_s, u"g0"_s}));
        QCOMPARE(rig.stored(), (QSet<QString>{u"o2"_s, u"g1"_s}));
        QCOMPARE(rig.state().tasks()->tasks().size(), taskKept ? 1 : 0);
        QCOMPARE(rig.list.selectionCount(), 0);
        QVERIFY(!rig.list.isPerformingAction());
        QVERIFY2(log.contains(u"ui"_s, u"Bulk archive completed for 3 emails"_s),
                 qPrintable(log.messages().join(u'|')));
    }

    void aFailedRunShowsEveryUnfinishedMessageAgain()
    {
        ListRig rig;
        for (int occurrence = 1; occurrence <= 8; ++occurrence)
            rig.app.graph.failRequest(u"/v1\\.0/\\$batch"_s, occurrence,
                                      FakeGraphServer::error(401, u"InvalidAuthenticationToken"_s, u"Expired."_s),
                                      "POST");
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.actions().performBulkAction(BulkEmailAction::delete_);
        QVERIFY(rig.finished.wait(20000));

        QVERIFY(rig.state().processing()->pendingReauthAccount());
        QCOMPARE(rig.list.alert(), Alert::None);

        QVERIFY(!rig.hidden(u"o0"_s));
        QVERIFY(!rig.hidden(u"o1"_s));
        QCOMPARE(rig.stored().size(), 5);
        QCOMPARE(rig.removed.size(), 0);
    }

    void aSecondRunWhileOneIsGoingIsDropped()
    {
        ListRig rig;
        rig.select({u"o0"_s});
        rig.list.actions().performBulkAction(BulkEmailAction::archive);
        rig.list.actions().performBulkAction(BulkEmailAction::delete_);
        rig.list.archiveSingleEmail(u"o0"_s, rig.office.id.toString(QUuid::WithoutBraces));
        QVERIFY(rig.finished.wait());
        QTest::qWait(0);
        QCOMPARE(rig.finished.size(), 1);
    }

    void archiveWithoutAnAccountSaysSo()
    {
        ListRig rig;
        rig.state().accounts()->setAccounts({rig.gmail});
        rig.list.archiveSingleEmail(u"o0"_s, rig.office.id.toString(QUuid::WithoutBraces));
        QVERIFY(!rig.list.isPerformingAction());
        QCOMPARE(rig.list.alert(), Alert::Error);
        QCOMPARE(rig.list.alertTitle(), u"Archive Error"_s);
        QVERIFY(!rig.hidden(u"o0"_s));
    }

    void singleArchiveAsksOnlyForAnActiveTask()
    {
        ListRig rig;
        rig.addTask(u"o0"_s, rig.office, TaskStage::waiting);
        rig.addTask(u"o1"_s, rig.office, TaskStage::done);
        const QString account = rig.office.id.toString(QUuid::WithoutBraces);

        rig.list.archiveSingleEmail(u"o0"_s, account);
        QCOMPARE(rig.list.alert(), Alert::ArchiveTaskConfirm);
        QVERIFY(rig.list.alertMessage().endsWith(u"The email will be archived. Keep the task active?"_s));
        rig.list.answerAlert(0);
        QVERIFY(!rig.list.isPerformingAction());

        rig.list.archiveSingleEmail(u"o1"_s, account);
        QVERIFY(rig.list.isPerformingAction());
        QVERIFY(rig.finished.wait());
        QCOMPARE(rig.removed.at(0).at(0).toStringList(), QStringList{u"o1"_s});
        QCOMPARE(rig.state().tasks()->tasks().size(), 1);
        QVERIFY(rig.hidden(u"o1"_s));
    }

    void bulkRecategoriseStoresTheChangeAndFollowsTasks()
    {
        ListRig rig;
        QSignalSpy writtenBack(&rig.app.context().recategorisation(), &EmailRecategorisation::writeBackFinished);
        rig.select({u"o0"_s, u"g0"_s});
        rig.list.bulkRecategorize(u"Tasks"_s);

        QCOMPARE(rig.list.selectionCount(), 0);
        const QList<Email> stored = rig.app.context().databaseService().fetchEmails(
            rig.office.id, QDateTime(QDate(2000, 1, 1), QTime()), QDateTime(QDate(2100, 1, 1), QTime()));
        const auto it = std::find_if(stored.cbegin(), stored.cend(), [](const Email& e) { return e.id == u"o0"_s; });
        QVERIFY(it != stored.cend());
        QCOMPARE(it->category, u"Tasks"_s);
        QCOMPARE(rig.state().tasks()->tasks().size(), 2);
        // The mailbox writes end before the rig goes: one left in flight
        // would wait for ever on a reply that went with the program's graph.
        QTRY_COMPARE(writtenBack.size(), 2);
    }

    void bulkMarkReadKeepsTheMessages()
    {
        ListRig rig;
        rig.addTask(u"o0"_s, rig.office, TaskStage::inbox);
        rig.select({u"o0"_s, u"o1"_s, u"g0"_s});
        rig.list.markReadSelected();
        QVERIFY(rig.finished.wait());

        QCOMPARE(rig.removed.size(), 0);
        QCOMPARE(rig.stored().size(), 5);
        QCOMPARE(rig.state().tasks()->tasks().size(), 1);
        int read = 0;
        for (const Email& email : rig.state().mail()->emails())
            read += email.isRead ? 1 : 0;
        QCOMPARE(read, 3);
        const QList<Email> stored = rig.app.context().databaseService().fetchEmails(
            rig.office.id, QDateTime(QDate(2000, 1, 1), QTime()), QDateTime(QDate(2100, 1, 1), QTime()));
        QStringList storedRead;
        for (const Email& email : stored) {
            if (email.isRead)
                storedRead.append(email.id);
        }
        storedRead.sort();
        QCOMPARE(storedRead, (QStringList{u"o0"_s, u"o1"_s}));
    }

    void aReadToggleWithoutItsAccountSaysSo()
    {
        ListRig rig;
        rig.state().accounts()->setAccounts({rig.gmail});
        rig.list.toggleReadStatus(u"o0"_s, rig.office.id.toString(QUuid::WithoutBraces));
        QTRY_COMPARE(rig.list.alert(), Alert::Error);
        QCOMPARE(rig.list.alertTitle(), u"Read Status Error"_s);
        QCOMPARE(rig.list.alertMessage(), u"Failed to update read status"_s);
    }

    void preAuthNamesTheAccountsAndTheAction()
    {
        ListRig rig;
        EmailAccount office = rig.office;
        office.tokenExpiry = rig.app.clock.now().addSecs(-60);
        office.refreshToken.reset();
        EmailAccount gmail = rig.gmail;
        gmail.accessToken.reset();
        gmail.refreshToken.reset();
        rig.state().accounts()->setAccounts({office, gmail});
        rig.select({u"o0"_s, u"g0"_s});
        QSignalSpy alerts(&rig.list, &EmailListViewModel::alertChanged);

        rig.list.actions().performBulkAction(BulkEmailAction::delete_);
        QTRY_COMPARE(rig.list.alert(), Alert::PreAuth);
        QCOMPARE(rig.list.alertMessage(),
                 u"2 accounts need re-authentication before delete:\n\nada@contoso.example, ada@gmail.example"_s);
        rig.list.answerAlert(1);
        QCOMPARE(rig.list.actions().signIn().accountsRequiringPreAuth().size(), 0);
        QCOMPARE(rig.stored().size(), 5);
        QVERIFY(rig.list.actions().keepTaskAfterArchive());
    }

    void aFailedSignInCancelsTheAction()
    {
        ListRig rig;
        EmailAccount office = rig.office;
        office.tokenExpiry = rig.app.clock.now().addSecs(-60);
        office.refreshToken.reset();
        rig.state().accounts()->setAccounts({office, rig.gmail});
        rig.select({u"o0"_s});
        rig.app.identity.denyAuthorization(u"access_denied"_s, u"No."_s);

        rig.list.actions().performBulkAction(BulkEmailAction::archive);
        QTRY_COMPARE(rig.list.alert(), Alert::PreAuth);
        QSignalSpy busy(&rig.list, &EmailListViewModel::busyChanged);
        QStringList overlay;
        connect(&rig.list, &EmailListViewModel::busyChanged, &rig.list, [&] {
            if (rig.list.isAuthenticating())
                overlay.append(rig.list.authenticatingText() + u" "_s + rig.list.authenticatingAddress());
        });
        rig.list.answerAlert(0);
        QTRY_COMPARE_WITH_TIMEOUT(rig.list.alert(), Alert::Error, 10000);
        QCOMPARE(rig.list.alertTitle(), u"Archive Error"_s);
        QVERIFY(rig.list.alertMessage().startsWith(u"Authentication failed for ada@contoso.example: "_s));
        QVERIFY(rig.list.alertMessage().endsWith(u". Bulk action cancelled."_s));
        QVERIFY(!rig.list.isAuthenticating());
        QVERIFY(overlay.contains(u"Authenticating account 1 of 1... ada@contoso.example"_s));
        QCOMPARE(rig.stored().size(), 5);
    }

    void keysActOnTheFocusOrTheSelection()
    {
        ListRig rig;
        QSignalSpy opened(&rig.list, &EmailListViewModel::selectRequested);
        QSignalSpy previewed(&rig.list, &EmailListViewModel::quickLookRequested);
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.escapePressed();
        QCOMPARE(rig.list.selectionCount(), 0);

        // No focus and two selected: Return does nothing.
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.moveFocus(true, false);
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s, u"o1"_s});
        rig.list.resetTapTiming();
        rig.list.clearAllSelectionState();
        rig.select({u"o0"_s});
        rig.list.toggleSelection(u"g0"_s, rig.gmail.id.toString(QUuid::WithoutBraces));
        rig.list.toggleSelection(u"g0"_s, rig.gmail.id.toString(QUuid::WithoutBraces));
        rig.list.spacePressed();
        QCOMPARE(previewed.size(), 1);
        rig.list.setIsQuickLookShowing(true);
        rig.list.escapePressed();
        QCOMPARE(previewed.size(), 2);
        rig.list.returnPressed();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), u"g0"_s);

        // Delete asks as the bulk bar does, and only for a visible selection.
        rig.list.deleteShortcut();
        QCOMPARE(rig.list.alert(), EmailListViewModel::Alert::DeleteConfirm);
        rig.list.answerAlert(0);
        rig.list.setSearchText(u"nothing matches"_s);
        rig.select({u"o0"_s});
        rig.list.deleteShortcut();
        QCOMPARE(rig.list.alert(), EmailListViewModel::Alert::None);
    }

    void searchAndSortClearTheSelection()
    {
        ListRig rig;
        rig.select({u"o0"_s, u"o1"_s, u"o2"_s});
        rig.list.changeSortOrderSafely(EmailListModel::SortOrder::Sender);
        QCOMPARE(rig.list.selectionCount(), 0);
        QTRY_COMPARE(rig.list.sortOrder(), EmailListModel::SortOrder::Sender);

        rig.list.selectAll();
        rig.list.setSearchText(u"o"_s);
        QCOMPARE(rig.list.selectionCount(), 0);
    }

    // The header counts the rows the search leaves; only a list without
    // messages shows the empty state.
    void headerCountsWhatTheListShows()
    {
        ListRig rig;
        QSignalSpy counted(&rig.list, &EmailListViewModel::countTextChanged);
        QCOMPARE(rig.list.countText(), u"5 emails"_s);
        rig.list.setSearchText(u"Message 0"_s);
        QCOMPARE(rig.list.countText(), u"2 emails"_s);
        QCOMPARE(counted.size(), 1);
        rig.list.setSearchText(u"no such words"_s);
        QCOMPARE(rig.list.countText(), u"0 emails"_s);
        QCOMPARE(rig.list.emailCount(), 5);
        rig.list.setSearchText({});
        QCOMPARE(rig.list.countText(), u"5 emails"_s);
        QCOMPARE(counted.size(), 3);
    }
};

QM_TEST_MAIN(EmailListViewModelTest)

} // namespace tst_emaillistviewmodel

#include "tst_emaillistviewmodel.moc"
