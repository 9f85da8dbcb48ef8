#include "TestMain.h"
#include "app/TestAppContext.h"
#include "fakes/MailServiceRig.h"
#include "fakes/RecordingSleeper.h"
#include "helpers/TestHelpers.h"
#include "log/LogCapture.h"
#include "state/BulkOperationRig.h"

#include "models/CustomLabel.h"
#include "models/EmailTask.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailSelectorInputs.h"
#include "state/mail/MailSelectors.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "state/mail/MessageLabels.h"
#include "state/mail/ReadStatusChange.h"
#include "state/settings/Preferences.h"
#include "state/sync/BackgroundReassessment.h"
#include "state/tasks/TaskState.h"
#include "ui/newsletters/NewsletterFeedActions.h"

#include <QSignalSpy>

#include <memory>

namespace tst_newsletterfeedactions {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using Alert = NewsletterFeedActions::Alert;

namespace {

const QString networkText = u"No network connection. Please check your internet and try again."_s;

// The feed's actions over the program's graph on fakes (a real store file,
// Graph and Gmail on their fake servers, a standing clock): five Office 365
// and two Gmail newsletters loaded and stored, the real bulk service waiting
// for its retries in virtual time, and a selection that, like the feed's,
// gives only the selected newsletters the feed lists now. `offline` puts the
// provider calls behind an identity platform that cannot be reached, so every
// lapsed token fails to renew for want of a network.
struct FeedRig
{
    explicit FeedRig(bool offline = false)
        : isOffline(offline)
    {
        state().accounts()->setAccounts({office, gmail});
        QList<Email> emails =
            BulkOperationRig::messages(u"o"_s, 5, office) + BulkOperationRig::messages(u"g"_s, 2, gmail);
        for (Email& email : emails) {
            email.category = u"Newsletters"_s;
            app.context().databaseService().saveEmail(email);
            if (email.providerAccountId == office.id)
                app.graph.addInboxMessage(u"me"_s,
                                          FakeGraphServer::message(email.id, u"2025-03-09T12:00:00Z"_s, email.subject));
        }
        mail().setEmails(emails);
    }

    [[nodiscard]] AppState& state() { return app.context().appState(); }
    [[nodiscard]] MailState& mail() { return *state().mail(); }
    [[nodiscard]] EmailFetchService& fetch()
    {
        return isOffline ? offlineProvider.service : app.context().emailFetchService();
    }
    [[nodiscard]] static QString accountText(const EmailAccount& account)
    {
        return account.id.toString(QUuid::WithoutBraces);
    }

    [[nodiscard]] QList<Email> feed()
    {
        MailSelectorInputs inputs;
        inputs.accounts = state().accounts()->accounts();
        inputs.emails = mail().emails();
        inputs.temporarilyExcludedEmailIds = mail().temporarilyExcludedEmailIds();
        return MailSelectors(std::move(inputs)).filteredNewsletters().toList();
    }
    [[nodiscard]] QList<Email> selectedInFeed()
    {
        QList<Email> listed = feed();
        listed.removeIf([this](const Email& email) { return !selected.contains(email.key()); });
        return listed;
    }
    void select(const QStringList& ids)
    {
        for (const Email& email : mail().emails()) {
            if (ids.contains(email.id))
                selected.insert(email.key());
        }
    }

    // Office 365 ids hidden from the lists, stored and loaded.
    [[nodiscard]] bool hidden(const QString& id)
    {
        return mail().temporarilyExcludedEmailIds().contains({id, office.id});
    }
    [[nodiscard]] QStringList stored()
    {
        const QSet<QString> ids = app.context().databaseService().fetchEmailIds(office.id);
        QStringList sorted(ids.cbegin(), ids.cend());
        sorted.sort();
        return sorted;
    }
    [[nodiscard]] QStringList loaded()
    {
        QStringList ids;
        for (const Email& email : mail().emails()) {
            if (email.providerAccountId == office.id)
                ids.append(email.id);
        }
        return ids;
    }
    [[nodiscard]] Email loadedEmail(const QString& id) { return mail().emails().at(mail().indexOf(id, office.id)); }

    // A stored task for the Office 365 message whose copy of the message's
    // subject is out of date.
    void addTask(const QString& id, TaskStage stage)
    {
        EmailTask task = EmailTask::create(EmailKey{id, office.id}, app.clock.clock());
        task.stage = stage;
        task.emailSubject = u"Old subject"_s;
        app.context().taskDatabaseService().saveTask(task);
        QList<EmailTask> tasks = state().tasks()->tasks();
        tasks.append(task);
        state().tasks()->setTasks(tasks);
    }
    [[nodiscard]] std::optional<EmailTask> taskOf(const QString& id)
    {
        for (const EmailTask& task : state().tasks()->tasks()) {
            if (task.emailId == id)
                return task;
        }
        return std::nullopt;
    }

    // Graph refuses these Office 365 messages' moves, deletions and read
    // changes with `status`, on every attempt of a run.
    void refuse(const QStringList& ids, int status, const QByteArray& method = "POST")
    {
        app.graph.failRequest(u"/v1\\.0/me/messages/(%1)(/move)?"_s.arg(ids.join(u'|')), 1,
                              FakeGraphServer::error(status, u"Refused"_s, u"No."_s), method,
                              int(ids.size()) * BulkOperationService::attempts);
    }
    // The program's actions, with this rig's provider, bulk service and read change.
    [[nodiscard]] NewsletterFeedActions::Dependencies dependencies()
    {
        const NewsletterFeedActions::Dependencies deps = NewsletterFeedActions::dependenciesOf(app.context());
        return {deps.mail, deps.tasks, readStatus, deps.reassessment, messageActions};
    }
    [[nodiscard]] NewsletterFeedActions::Selection selection()
    {
        return {[this] { return selectedInFeed(); }, [this] { return int(selectedInFeed().size()); },
                [this] { selected.clear(); }};
    }
    // The accounts with lapsed tokens, so that every provider call renews first.
    void expireTokens()
    {
        state().accounts()->setAccounts({offlineProvider.expired(office), offlineProvider.expired(gmail)});
    }

    bool isOffline;
    TestAppContext app;
    MailServiceRig offlineProvider{unreachable()};
    EmailAccount office = MailServiceRig().office365Account();
    EmailAccount gmail = MailServiceRig().gmailAccount();
    RecordingSleeper waits{app.clock};
    BulkOperationService bulk{{*state().mail(), *state().accounts(), *state().processing()},
                              {app.context().bulkOperationDatabaseService(), fetch(),
                               app.context().refreshTokenPersistence(), app.context().authErrorTriage(),
                               waits.sleeper(), app.clock.clock()}};
    ReadStatusChange readStatus{*state().mail(),
                                *state().accounts(),
                                *state().processing(),
                                fetch(),
                                app.context().databaseService(),
                                app.context().refreshTokenPersistence(),
                                bulk};
    MessageActions messageActions{
        {*state().mail(), *state().accounts(), *state().processing(), *state().tasks(), *state().preferences()},
        {app.context().taskService(), fetch(), app.context().databaseService(), bulk, app.context().bulkResultHandler(),
         readStatus, app.context().recategorisation(), app.context().messageLabels(),
         app.context().refreshTokenPersistence()}};
    QSet<EmailKey> selected;
    NewsletterFeedActions actions{dependencies(), selection()};
    QSignalSpy finished{&actions, &NewsletterFeedActions::actionFinished};
};

QStringList buttonsOf(const NewsletterFeedActions& actions)
{
    QStringList buttons;
    for (const QVariant& button : actions.alertButtons())
        buttons.append(button.toMap().value(u"text"_s).toString() + u'/' + button.toMap().value(u"role"_s).toString());
    return buttons;
}

} // namespace

class TestNewsletterFeedActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogsCountTheSelectedNewsletters_data();
    void dialogsCountTheSelectedNewsletters();
    void dialogsCountOnlyWhatTheFeedStillLists();
    void singleArchiveFollowsTheTaskQuestion_data();
    void singleArchiveFollowsTheTaskQuestion();
    void singleArchiveFailuresShowTheNewsletterAgain_data();
    void singleArchiveFailuresShowTheNewsletterAgain();
    void singleArchiveKeepsARenewedToken();
    void readToggleFailures_data();
    void readToggleFailures();
    void bulkRunsReportWhatFailed_data();
    void bulkRunsReportWhatFailed();
    void markReadCountsTheFailures();
    void overlappingArchivesKeepTheirOwnTaskChoice();
    void labelEditSurvivesAReload();
    void cardActionsRecategoriseAndCreateTasks();
    void reassessQueuesTheSelection();
    void aRunsErrorWaitsForTheQuestionOnScreen();
    void aFeedThatGoesInterruptsItsArchive();
};

void TestNewsletterFeedActions::dialogsCountTheSelectedNewsletters_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("buttons");

    const QString cancel = u"Cancel/cancel"_s;
    QTest::addRow("delete one") << u"delete"_s << QStringList{u"o0"_s} << u"Delete Newsletters"_s
                                << u"Permanently delete 1 newsletter? This action cannot be undone."_s
                                << QStringList{cancel, u"Delete/destructive"_s};
    QTest::addRow("spam one") << u"spam"_s << QStringList{u"g1"_s} << u"Mark as Spam"_s
                              << u"Mark 1 newsletter as spam? They will be moved to the Junk folder."_s
                              << QStringList{cancel, u"Mark as Spam/destructive"_s};
    QTest::addRow("re-assess three")
        << u"reassess"_s << QStringList{u"o0"_s, u"o1"_s, u"g0"_s} << u"Re-assess with AI"_s
        << u"Re-assess 3 newsletters with AI?\n\nThis runs in the background. You can continue working."_s
        << QStringList{cancel, u"Re-assess/default"_s};
    QTest::addRow("archive without tasks")
        << u"archive"_s << QStringList{u"o3"_s, u"o4"_s} << u"Archive Newsletters"_s
        << u"Archive 2 selected newsletters? They will be moved to the Archive folder."_s
        << QStringList{cancel, u"Archive/default"_s};
    // o1's task is active, o2's done.
    QTest::addRow("archive with tasks")
        << u"archive"_s << QStringList{u"o0"_s, u"o1"_s, u"o2"_s} << u"Archive 3 Newsletters with Tasks?"_s
        << u"1 of 3 selected emails has an active task:\n- 1 in Next\n\nArchive emails and keep tasks active?"_s
        << QStringList{cancel, u"Archive Emails Only/default"_s, u"Archive Emails & Delete Tasks/destructive"_s};
    QTest::addRow("one archive with an active task")
        << u"single"_s << QStringList() << u"Archive Email with Active Task?"_s
        << u"Task: Message 1\nStage: Next\n\nThe email will be archived. Keep the task active?"_s
        << QStringList{cancel, u"Archive Email Only/default"_s, u"Archive Email & Delete Task/destructive"_s};
    QTest::addRow("failure") << u"error"_s << QStringList() << u"Error"_s
                             << u"Failed to update read status: Account not found for email"_s
                             << QStringList{u"OK/cancel"_s};
}

void TestNewsletterFeedActions::dialogsCountTheSelectedNewsletters()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    FeedRig rig;
    rig.addTask(u"o1"_s, TaskStage::next);
    rig.addTask(u"o2"_s, TaskStage::done);
    rig.select(ids);

    if (request == u"delete")
        rig.actions.requestDelete();
    else if (request == u"spam")
        rig.actions.requestSpam();
    else if (request == u"reassess")
        rig.actions.requestReassess();
    else if (request == u"archive")
        rig.actions.requestBulkArchive();
    else if (request == u"single")
        rig.actions.archiveSingleEmail(u"o1"_s, FeedRig::accountText(rig.office));
    else {
        rig.state().accounts()->setAccounts({rig.gmail});
        rig.actions.toggleReadStatus(u"o0"_s, FeedRig::accountText(rig.office));
        QTRY_COMPARE(rig.actions.alert(), Alert::Error);
    }

    QTEST(rig.actions.alertTitle(), "title");
    QTEST(rig.actions.alertMessage(), "message");
    QTEST(buttonsOf(rig.actions), "buttons");
    rig.actions.answerAlert(0);
    QCOMPARE(rig.actions.alert(), Alert::None);
    QCOMPARE(rig.selectedInFeed().size(), ids.size());
    QCOMPARE(rig.stored().size(), 5);
    QVERIFY(!rig.actions.isPerformingAction());
}

// A selected newsletter moved to another category, and one hidden by a run
// under way, have left the feed: Delete neither counts nor destroys them.
void TestNewsletterFeedActions::dialogsCountOnlyWhatTheFeedStillLists()
{
    FeedRig rig;
    QSignalSpy writtenBack(&rig.app.context().recategorisation(), &EmailRecategorisation::writeBackFinished);
    rig.select({u"o0"_s, u"o1"_s, u"o2"_s, u"o3"_s, u"g0"_s});
    rig.actions.recategorizeNewsletter(u"o2"_s, FeedRig::accountText(rig.office), u"Work"_s);
    rig.mail().setTemporarilyExcludedEmailIds({{u"o3"_s, rig.office.id}});

    rig.actions.requestDelete();
    QCOMPARE(rig.actions.alertMessage(), u"Permanently delete 3 newsletters? This action cannot be undone."_s);
    rig.actions.answerAlert(1);
    QVERIFY(rig.finished.wait());

    QCOMPARE(rig.stored(), (QStringList{u"o2"_s, u"o3"_s, u"o4"_s}));
    QCOMPARE(rig.loaded(), (QStringList{u"o2"_s, u"o3"_s, u"o4"_s}));
    QCOMPARE(rig.app.context().databaseService().fetchEmailIds(rig.gmail.id), QSet<QString>{u"g1"_s});
    const QList<RecordedRequest> parts = rig.app.gmail.batchParts();
    QCOMPARE(parts.size(), 1);
    QCOMPARE(parts.at(0).path, u"/gmail/v1/users/me/messages/g0/trash"_s);
    QCOMPARE(rig.loadedEmail(u"o2"_s).category, u"Work"_s);
    QVERIFY(rig.hidden(u"o3"_s));
    QVERIFY(rig.selected.isEmpty());
    QTRY_COMPARE(writtenBack.size(), 1);
}

void TestNewsletterFeedActions::singleArchiveFollowsTheTaskQuestion_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<bool>("taskKept");

    // -1: no task; no question asked.
    QTest::addRow("no task") << -1 << -1 << true << false;
    QTest::addRow("done task goes with it") << int(TaskStage::done) << -1 << true << false;
    QTest::addRow("Archive Email Only") << int(TaskStage::waiting) << 1 << true << true;
    QTest::addRow("Archive Email & Delete Task") << int(TaskStage::waiting) << 2 << true << false;
    QTest::addRow("Cancel") << int(TaskStage::waiting) << 0 << false << true;
}

void TestNewsletterFeedActions::singleArchiveFollowsTheTaskQuestion()
{
    QFETCH(int, stage);
    QFETCH(int, answer);
    QFETCH(bool, archived);
    QFETCH(bool, taskKept);
    FeedRig rig;
    if (stage >= 0)
        rig.addTask(u"o0"_s, TaskStage(stage));
    LogCapture log;

    rig.actions.archiveSingleEmail(u"o0"_s, FeedRig::accountText(rig.office));
    QCOMPARE(rig.actions.alert(), answer < 0 ? Alert::None : Alert::ArchiveTaskConfirm);
    if (answer >= 0)
        rig.actions.answerAlert(answer);
    if (archived) {
        QVERIFY(rig.actions.isPerformingAction());
        QVERIFY(rig.hidden(u"o0"_s));
        QVERIFY(rig.finished.wait());
    }

    QVERIFY(!rig.actions.isPerformingAction());
    QCOMPARE(rig.actions.alert(), Alert::None);
    QCOMPARE(rig.stored().contains(u"o0"_s), !archived);
    QCOMPARE(rig.loaded().contains(u"o0"_s), !archived);
    QCOMPARE(rig.hidden(u"o0"_s), archived);
    QCOMPARE(rig.taskOf(u"o0"_s).has_value(), taskKept);
    if (taskKept && archived) {
        QCOMPARE(rig.taskOf(u"o0"_s)->emailSubject, u"Message 0"_s);
        QVERIFY(log.contains(u"ui"_s, u"Archived newsletter but kept task: Message 0"_s));
    }
    QCOMPARE(log.contains(u"ui"_s, u"Archived newsletter: Message 0"_s), archived);
}

void TestNewsletterFeedActions::singleArchiveFailuresShowTheNewsletterAgain_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<bool>("reauth");

    QTest::addRow("no account") << u"account"_s << QString() << false;
    QTest::addRow("no network") << u"network"_s << networkText << false;
    QTest::addRow("401") << u"401"_s << QString() << true;
    QTest::addRow("400") << u"400"_s << u"Failed to archive: "_s << false;
}

void TestNewsletterFeedActions::singleArchiveFailuresShowTheNewsletterAgain()
{
    QFETCH(QString, failure);
    QFETCH(QString, alert);
    QFETCH(bool, reauth);
    FeedRig rig(failure == u"network");
    rig.addTask(u"o0"_s, TaskStage::done);
    if (failure == u"account")
        rig.state().accounts()->setAccounts({rig.gmail});
    else if (failure == u"network")
        rig.expireTokens();
    else
        rig.refuse({u"o0"_s}, failure.toInt());
    LogCapture log;

    rig.actions.archiveSingleEmail(u"o0"_s, FeedRig::accountText(rig.office));
    QTRY_VERIFY(!rig.finished.isEmpty());

    QVERIFY(!rig.actions.isPerformingAction());
    QVERIFY(!rig.hidden(u"o0"_s));
    QCOMPARE(rig.stored().size(), 5);
    QCOMPARE(rig.loaded().size(), 5);
    QVERIFY(rig.taskOf(u"o0"_s));
    QCOMPARE(rig.actions.alert(), alert.isEmpty() ? Alert::None : Alert::Error);
    QVERIFY2(rig.actions.alertMessage().startsWith(alert), qPrintable(rig.actions.alertMessage()));
    QCOMPARE(rig.state().processing()->pendingReauthAccount().has_value(), reauth);
    if (reauth)
        QCOMPARE(rig.state().processing()->pendingReauthAccount()->id, rig.office.id);
    if (failure == u"account")
        QVERIFY(log.contains(u"email"_s, u"No account found for email <private>"_s));
}

void TestNewsletterFeedActions::singleArchiveKeepsARenewedToken()
{
    FeedRig rig;
    const EmailAccount lapsed = rig.offlineProvider.expired(rig.office);
    rig.state().accounts()->setAccounts({lapsed, rig.gmail});

    rig.actions.archiveSingleEmail(u"o0"_s, FeedRig::accountText(rig.office));
    QVERIFY(rig.finished.wait());

    QCOMPARE(rig.actions.alert(), Alert::None);
    QVERIFY(!rig.stored().contains(u"o0"_s));
    const std::optional<EmailAccount> renewed = rig.state().accounts()->account(rig.office.id);
    QVERIFY(renewed);
    QVERIFY(renewed->accessToken != lapsed.accessToken);
    QVERIFY(renewed->tokenExpiry > rig.app.clock.now());
}

void TestNewsletterFeedActions::readToggleFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<bool>("reauth");

    QTest::addRow("no network") << u"network"_s << networkText << false;
    QTest::addRow("401") << u"401"_s << QString() << true;
    QTest::addRow("400") << u"400"_s << u"Failed to update read status: "_s << false;
}

void TestNewsletterFeedActions::readToggleFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, alert);
    QFETCH(bool, reauth);
    FeedRig rig(failure == u"network");
    if (failure == u"network")
        rig.expireTokens();
    else
        rig.refuse({u"o0"_s}, failure.toInt(), "PATCH");

    rig.actions.toggleReadStatus(u"o0"_s, FeedRig::accountText(rig.office));
    // The refusal comes after a token renewal and a request: on a busy
    // machine that is more than QTRY's five seconds.
    if (alert.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(rig.state().processing()->pendingReauthAccount(), 30000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(rig.actions.alert(), Alert::Error, 30000);

    QVERIFY2(rig.actions.alertMessage().startsWith(alert), qPrintable(rig.actions.alertMessage()));
    QCOMPARE(rig.state().processing()->pendingReauthAccount().has_value(), reauth);
    QVERIFY(!rig.loadedEmail(u"o0"_s).isRead);
}

void TestNewsletterFeedActions::bulkRunsReportWhatFailed_data()
{
    QTest::addColumn<BulkEmailAction>("action");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("alert");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("reauth");
    QTest::addColumn<QString>("logLine");

    const QStringList all{u"o0"_s, u"o1"_s, u"o2"_s, u"o3"_s, u"o4"_s};
    QTest::addRow("archive 5 of 5") << BulkEmailAction::archive << QStringList() << 0 << QString() << QStringList()
                                    << false << u"Archived 5 newsletters"_s;
    QTest::addRow("spam 5 of 5") << BulkEmailAction::spam << QStringList() << 0 << QString() << QStringList() << false
                                 << u"Marked 5 newsletters as spam"_s;
    // The partly failed run waits for the user's resume: it speaks for them.
    QTest::addRow("archive 2 of 5") << BulkEmailAction::archive << QStringList{u"o1"_s, u"o2"_s, u"o4"_s} << 500
                                    << QString() << QStringList{u"o1"_s, u"o2"_s, u"o4"_s} << false
                                    << u"Bulk archive: 2 succeeded, 3 failed"_s;
    QTest::addRow("archive 0 of 5") << BulkEmailAction::archive << all << 500 << u"Archived 0 newsletters. 5 failed."_s
                                    << all << false << u"Bulk archive: 0 succeeded, 5 failed"_s;
    QTest::addRow("spam 0 of 5") << BulkEmailAction::spam << all << 500
                                 << u"Failed to mark all newsletters as spam. Check logs for details."_s << all << false
                                 << u"Bulk spam: 0 succeeded, 5 failed"_s;
    QTest::addRow("delete 0 of 5") << BulkEmailAction::delete_ << all << 500
                                   << u"Failed to delete all newsletters. Check logs for details."_s << all << false
                                   << u"Bulk delete: 0 succeeded, 5 failed"_s;
    // -1: no network.
    QTest::addRow("archive offline") << BulkEmailAction::archive << QStringList() << -1 << networkText << all << false
                                     << u"Bulk archive: 0 succeeded, 5 failed"_s;
    QTest::addRow("delete signed out") << BulkEmailAction::delete_ << QStringList() << 401 << QString() << all << true
                                       << u"Bulk delete: 0 succeeded, 5 failed"_s;
}

void TestNewsletterFeedActions::bulkRunsReportWhatFailed()
{
    QFETCH(BulkEmailAction, action);
    QFETCH(QStringList, refused);
    QFETCH(int, status);
    QFETCH(QString, alert);
    QFETCH(QStringList, left);
    QFETCH(bool, reauth);
    QFETCH(QString, logLine);
    FeedRig rig(status < 0);
    if (status < 0)
        rig.expireTokens();
    else if (status == 401)
        rig.app.graph.failRequest(u"/v1\\.0/\\$batch"_s, 1,
                                  FakeGraphServer::error(401, u"InvalidAuthenticationToken"_s, u"Expired."_s), "POST",
                                  8);
    else if (!refused.isEmpty())
        rig.refuse(refused, status, action == BulkEmailAction::delete_ ? "DELETE" : "POST");
    rig.select({u"o0"_s, u"o1"_s, u"o2"_s, u"o3"_s, u"o4"_s});
    LogCapture log;

    if (action == BulkEmailAction::archive)
        rig.actions.bulkArchive();
    else if (action == BulkEmailAction::spam)
        rig.actions.bulkMarkAsSpam();
    else
        rig.actions.bulkDelete();
    QVERIFY(rig.actions.isPerformingAction());
    QVERIFY(rig.hidden(u"o0"_s));
    QVERIFY(rig.finished.wait(20000));

    QVERIFY(!rig.actions.isPerformingAction());
    QCOMPARE(rig.actions.alert(), alert.isEmpty() ? Alert::None : Alert::Error);
    QCOMPARE(rig.actions.alertMessage(), alert);
    QCOMPARE(rig.stored(), left);
    QCOMPARE(rig.loaded(), left);
    for (const QString& id : left)
        QVERIFY2(!rig.hidden(id), qPrintable(id));
    QCOMPARE(rig.state().processing()->pendingReauthAccount().has_value(), reauth);
    QVERIFY(rig.selected.isEmpty());
    QVERIFY2(log.contains(u"ui"_s, logLine), qPrintable(log.messages().join(u'|')));
}

void TestNewsletterFeedActions::markReadCountsTheFailures()
{
    FeedRig rig;
    rig.refuse({u"o1"_s, u"o3"_s}, 500, "PATCH");
    rig.select({u"o0"_s, u"o1"_s, u"o2"_s, u"o3"_s, u"o4"_s});

    rig.actions.bulkMarkAsRead();
    QVERIFY(rig.finished.wait(20000));

    QCOMPARE(rig.actions.alertMessage(), u"Marked 3 as read. 2 failed."_s);
    QStringList read;
    for (const Email& email : rig.mail().emails()) {
        if (email.isRead)
            read.append(email.id);
    }
    QCOMPARE(read, (QStringList{u"o0"_s, u"o2"_s, u"o4"_s}));
    QVERIFY(rig.selected.isEmpty());

    // With nothing unread left selected, only the selection goes.
    rig.select({u"o0"_s});
    rig.actions.bulkMarkAsRead();
    QVERIFY(rig.selected.isEmpty());
    QVERIFY(!rig.actions.isPerformingAction());
}

// The first run deletes its newsletter's task, the second, asked while the
// first waits for the provider, keeps its own; each logs its own count.
void TestNewsletterFeedActions::overlappingArchivesKeepTheirOwnTaskChoice()
{
    FeedRig rig;
    rig.addTask(u"o0"_s, TaskStage::waiting);
    rig.addTask(u"o1"_s, TaskStage::inbox);
    rig.addTask(u"o2"_s, TaskStage::next);
    LogCapture log;
    const QString batch = FakeGraphServer::batchPath.toString();
    rig.app.graph.http().hold("POST", batch);

    rig.select({u"o0"_s});
    rig.actions.requestBulkArchive();
    QCOMPARE(rig.actions.alert(), Alert::BulkArchiveTaskConfirm);
    rig.actions.answerAlert(2);
    QTRY_COMPARE(rig.app.graph.http().requests("POST", batch).size(), 1);

    rig.select({u"o0"_s, u"o1"_s, u"o2"_s});
    rig.actions.requestBulkArchive();
    QCOMPARE(rig.actions.alertTitle(), u"Archive 2 Newsletters with Tasks?"_s);
    rig.actions.answerAlert(1);
    QTRY_COMPARE(rig.app.graph.http().requests("POST", batch).size(), 2);
    rig.app.graph.http().release("POST", batch);
    QTRY_COMPARE(rig.finished.size(), 2);

    QCOMPARE(rig.stored(), (QStringList{u"o3"_s, u"o4"_s}));
    QVERIFY(!rig.taskOf(u"o0"_s));
    QCOMPARE(rig.taskOf(u"o1"_s)->emailSubject, u"Message 1"_s);
    QCOMPARE(rig.taskOf(u"o2"_s)->emailSubject, u"Message 2"_s);
    QVERIFY(log.contains(u"ui"_s, u"Archived 2 newsletters but kept 2 associated tasks"_s));
    QVERIFY(!log.contains(u"ui"_s, u"Archived 1 newsletters but kept"_s));
    QVERIFY(rig.actions.keepTaskAfterArchive());
}

void TestNewsletterFeedActions::labelEditSurvivesAReload()
{
    FeedRig rig;
    QSignalSpy writtenBack(&rig.app.context().messageLabels(), &MessageLabels::writeBackFinished);
    const CustomLabel work = CustomLabel::create(u"Work"_s, CustomLabel::LabelCategory::professional, {}, u"tag"_s);
    rig.state().preferences()->setCustomLabels({work});
    Email first = rig.loadedEmail(u"o0"_s);
    first.secondaryLabels = {SecondaryLabel::finance};
    rig.mail().updateEmail(first);
    LogCapture log;

    rig.actions.updateNewsletterLabels(u"o0"_s, FeedRig::accountText(rig.office), {u"Finance"_s, u"Travel"_s},
                                       {work.id.toString(QUuid::WithoutBraces)});

    const QList<Email> stored = rig.app.context().databaseService().fetchEmails(
        rig.office.id, QDateTime(QDate(2000, 1, 1), QTime()), QDateTime(QDate(2100, 1, 1), QTime()));
    const auto it = std::find_if(stored.cbegin(), stored.cend(), [](const Email& e) { return e.id == u"o0"_s; });
    QVERIFY(it != stored.cend());
    QCOMPARE(it->secondaryLabels, (QList<SecondaryLabel>{SecondaryLabel::finance, SecondaryLabel::travel}));
    QCOMPARE(it->customLabelIds, QList<QUuid>{work.id});
    QCOMPARE(rig.loadedEmail(u"o0"_s).customLabelIds, QList<QUuid>{work.id});
    QCOMPARE(rig.state().preferences()->categoryLearning().examples.value(u"Newsletters"_s).size(), 1);
    QVERIFY(log.contains(
        u"ui"_s,
        u"User updated labels for newsletter '<private>' from [<private>] to [<private>] [MANUAL CORRECTION]"_s));
    QTRY_COMPARE(writtenBack.size(), 1);
}

void TestNewsletterFeedActions::cardActionsRecategoriseAndCreateTasks()
{
    FeedRig rig;
    QSignalSpy writtenBack(&rig.app.context().recategorisation(), &EmailRecategorisation::writeBackFinished);
    LogCapture log;

    rig.actions.createTaskFromNewsletter(u"o0"_s, FeedRig::accountText(rig.office));
    rig.actions.createTaskFromNewsletter(u"o0"_s, FeedRig::accountText(rig.office));
    QCOMPARE(rig.state().tasks()->tasks().size(), 1);
    QVERIFY(log.contains(u"ui"_s, u"Created task from newsletter: <private>"_s));
    QCOMPARE(rig.actions.alert(), Alert::None);

    rig.select({u"o1"_s, u"o2"_s});
    rig.actions.bulkRecategorize(u"Work"_s);
    QCOMPARE(rig.feed().size(), 5);
    QVERIFY(rig.selected.isEmpty());
    QVERIFY(log.contains(u"ui"_s, u"Recategorized 2 newsletters to <private>"_s));
    QTRY_COMPARE(writtenBack.size(), 2);
}

void TestNewsletterFeedActions::reassessQueuesTheSelection()
{
    FeedRig rig;
    QSignalSpy ended(&rig.app.context().reassessment(), &BackgroundReassessment::runEnded);
    rig.select({u"o0"_s, u"g1"_s});
    LogCapture log;

    rig.actions.requestReassess();
    rig.actions.answerAlert(1);

    QCOMPARE(rig.state().processing()->emailsBeingReassessed(),
             (QSet<EmailKey>{{u"o0"_s, rig.office.id}, {u"g1"_s, rig.gmail.id}}));
    QVERIFY(log.contains(u"ui"_s, u"Started background AI reassessment for 2 newsletters"_s));
    QVERIFY(rig.selected.isEmpty());
    QVERIFY(ended.wait(20000));
}

// A run that ends in failure while the user answers another question shows
// its error once that question is answered, not in its place.
void TestNewsletterFeedActions::aRunsErrorWaitsForTheQuestionOnScreen()
{
    FeedRig rig;
    const QString batch = FakeGraphServer::batchPath.toString();
    rig.refuse({u"o0"_s, u"o1"_s}, 500);
    rig.app.graph.http().hold("POST", batch);
    rig.select({u"o0"_s, u"o1"_s});

    rig.actions.bulkArchive();
    QTRY_COMPARE(rig.app.graph.http().requests("POST", batch).size(), 1);
    rig.select({u"o2"_s});
    rig.actions.requestSpam();
    QSignalSpy alerts(&rig.actions, &NewsletterFeedActions::alertChanged);
    rig.app.graph.http().release("POST", batch);
    QVERIFY(rig.finished.wait(20000));

    QCOMPARE(rig.actions.alert(), Alert::SpamConfirm);
    QVERIFY(!alerts.isEmpty());
    QCOMPARE(rig.actions.alertMessage(), u"Mark 0 newsletters as spam? They will be moved to the Junk folder."_s);
    rig.actions.answerAlert(0);
    QCOMPARE(rig.actions.alert(), Alert::Error);
    QCOMPARE(rig.actions.alertMessage(), u"Archived 0 newsletters. 2 failed."_s);
    QCOMPARE(rig.stored().size(), 5);
}

// The feed going while its archive runs (the program quits) cancels the run:
// what was not sent stops "Interrupted", is offered for resume and comes
// back into the lists; what was archived leaves them.
void TestNewsletterFeedActions::aFeedThatGoesInterruptsItsArchive()
{
    FeedRig rig;
    const QString graphBatch = FakeGraphServer::batchPath.toString();
    const QString gmailBatch = FakeGmailServer::batchModifyPath.toString();
    rig.app.graph.http().hold("POST", graphBatch);
    rig.app.gmail.http().hold("POST", gmailBatch);
    const auto sent = [&rig, &graphBatch, &gmailBatch] {
        return rig.app.graph.http().requests("POST", graphBatch).size()
               + rig.app.gmail.http().requests("POST", gmailBatch).size();
    };
    rig.select({u"o0"_s, u"g0"_s});
    auto feed = std::make_unique<NewsletterFeedActions>(rig.dependencies(), rig.selection());
    feed->bulkArchive();
    QTRY_COMPARE(sent(), 1);
    feed.reset();
    rig.app.graph.http().release("POST", graphBatch);
    rig.app.gmail.http().release("POST", gmailBatch);

    QTRY_COMPARE(rig.state().processing()->pendingBulkOperations().size(), 1);
    const BulkOperation offered = rig.state().processing()->pendingBulkOperations().constFirst();
    QCOMPARE(offered.status, BulkOperationStatus::partiallyFailed);
    QCOMPARE(offered.lastError, u"Interrupted"_s);
    QCOMPARE(offered.completedEmailIds.size(), 1);
    QCOMPARE(offered.failedEmailIds.size(), 1);
    QCOMPARE(rig.app.context().bulkOperationDatabaseService().fetchOperation(offered.id)->lastError, u"Interrupted"_s);
    QCOMPARE(sent(), 1);
    const QString archived = offered.completedEmailIds.constFirst();
    const QString left = offered.failedEmailIds.constFirst();
    QTRY_VERIFY(rig.mail().indexOf(archived, archived.startsWith(u'o') ? rig.office.id : rig.gmail.id) < 0);
    const EmailKey leftKey{left, left.startsWith(u'o') ? rig.office.id : rig.gmail.id};
    QVERIFY(rig.mail().indexOf(leftKey.id, leftKey.providerAccountId) >= 0);
    QVERIFY(!rig.mail().temporarilyExcludedEmailIds().contains(leftKey));
}

QM_TEST_MAIN(TestNewsletterFeedActions)

} // namespace tst_newsletterfeedactions

#include "tst_newsletterfeedactions.moc"
