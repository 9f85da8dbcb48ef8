#include "StateWait.h"
#include "TestMain.h"
#include "ui/emaillist/ListRig.h"

#include "platform/PendingWork.h"
#include "state/bulk/BulkOperationService.h"

#include <QSignalSpy>

namespace tst_emaillistactions {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Alert = EmailListViewModel::Alert;

class EmailListActionsTest : public QObject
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
        QCOMPARE(rig.list.alertMessage(), u"Permanently delete 3 emails? This action cannot be undone."_s);
        QCOMPARE(rig.list.alertButtons().at(1).toMap().value(u"role"_s), u"destructive"_s);
        rig.list.answerAlert(0);
        QCOMPARE(rig.list.alert(), Alert::None);

        rig.list.requestSpam();
        QCOMPARE(rig.list.alertMessage(), u"Mark 3 emails as spam? They will be moved to the Junk folder and future "
                                          u"emails from these senders may be filtered."_s);
        rig.list.answerAlert(0);
        rig.list.archiveSelected();
        QCOMPARE(rig.list.alertTitle(), u"Archive Emails"_s);
        QCOMPARE(rig.list.alertMessage(), u"Archive 3 selected emails? They will be moved to the Archive folder."_s);
    }

    void reassessCountsWhatIsAlreadyQueued()
    {
        ListRig rig;
        rig.select({u"o0"_s, u"o1"_s, u"o2"_s, u"g0"_s, u"g1"_s});
        rig.state().processing()->setEmailsBeingReassessed({{u"o0"_s, rig.office.id}, {u"g1"_s, rig.gmail.id}});
        rig.list.requestReassess();
        QCOMPARE(rig.list.alertMessage(), u"Re-assess 3 emails with AI? (2 already in progress)\n\nThis runs in the "
                                          u"background. You can continue working."_s);
        rig.state().processing()->setEmailsBeingReassessed({});
        QCOMPARE(rig.list.alertMessage(),
                 u"Re-assess 5 emails with AI?\n\nThis runs in the background. You can continue working."_s);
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

    // A run held by rate limits and cut off by the program's end: what it
    // never got to was not refused, and the run waits for its resume.
    void aRunTheProgramsEndCutsOffLogsNoFailure()
    {
        ListRig rig;
        const LogCapture log;
        FakeResponse throttled = FakeGraphServer::error(429, u"TooManyRequests"_s, u"Slow down."_s);
        throttled.headers = {{"Retry-After", "60"}};
        rig.app.graph.failRequest(u"/v1\\.0/\\$batch"_s, 1, throttled, "POST", BulkOperationService::attempts * 4);
        rig.select({u"o0"_s, u"o1"_s, u"o2"_s});
        rig.list.markReadSelected();
        QTRY_VERIFY_WITH_TIMEOUT(!log.messagesStartingWith(u"Rate limited (429)"_s).isEmpty(), stateWait);
        PendingWork::finishAll();
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished.size(), 1, stateWait);

        QVERIFY2(log.contains(u"ui"_s,
                              u"Bulk markRead cut off (Interrupted by app quit): 0 succeeded, 0 unconfirmed, "
                              u"3 offered for resume"_s,
                              LogLevel::info),
                 qPrintable(log.messages().join(u'|')));
        QCOMPARE(log.failures().filter(u"Bulk markRead"_s), QStringList());
        QCOMPARE(rig.state().processing()->pendingBulkOperations().size(), 1);
        QCOMPARE(rig.state().processing()->pendingBulkOperations().constFirst().lastError,
                 u"Interrupted by app quit"_s);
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
};

QM_TEST_MAIN(EmailListActionsTest)

} // namespace tst_emaillistactions

#include "tst_emaillistactions.moc"
