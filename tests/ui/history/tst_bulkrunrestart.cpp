#include "StateWait.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "fakes/FakeGraphFolders.h"
#include "fakes/GmailBatchEndpoint.h"
#include "fakes/MailServiceRig.h"
#include "state/BulkOperationRig.h"

#include "models/BulkOperation.h"
#include "platform/PendingWork.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkOperationResume.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageActions.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryViewModel.h"
#include "ui/shell/MainWindowModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tst_bulkrunrestart {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// How the program ended while a provider batch of a bulk run was out: a
// quit, which cuts the request off and books the run, or a kill, which
// leaves the record as it stood when the request went out.
enum class Ending { quit, kill };

// A bulk run from the email list over one account's unread inbox messages
// "m0" …, in the mailbox and in the store: some batches answered, one out
// when the program ends, a few never sent. The mailbox applies the batch out
// after the end. Then the program starts again over the same store.
struct CutOffRun
{
    CutOffRun(EmailProvider provider, BulkEmailAction action)
        : action(action)
        , account(provider == EmailProvider::gmail ? MailServiceRig().gmailAccount()
                                                   : MailServiceRig().office365Account())
    {
        const bool modify = gmail() && action != BulkEmailAction::delete_;
        const int batch = !gmail() ? 20 : modify ? 1000 : 100;
        answeredBatches = modify ? 0 : 1;
        inFlight = {answeredBatches * batch, (answeredBatches + 1) * batch};
        emails = BulkOperationRig::messages(u"m"_s, inFlight.second + 5, account);
        for (const Email& email : std::as_const(emails)) {
            if (gmail())
                app.gmail.addMessage(FakeGmailServer::message(email.id, email.receivedDate.toMSecsSinceEpoch()));
            else
                app.graph.addInboxMessage(u"me"_s,
                                          FakeGraphServer::message(email.id, email.receivedDate.toString(Qt::ISODate)));
        }
        state().accounts()->setAccounts({account});
        app.context().databaseService().saveBatch(emails);
        state().mail()->setEmails(emails);
    }
    ~CutOffRun() { server().release("POST", actionPath()); }

    [[nodiscard]] bool gmail() const { return account.provider == EmailProvider::gmail; }
    [[nodiscard]] AppState& state() { return app.context().appState(); }
    [[nodiscard]] FakeHttpServer& server() { return gmail() ? app.gmail.http() : app.graph.http(); }
    // Where the action's batches go, and where the mailbox is asked.
    [[nodiscard]] QString actionPath() const
    {
        if (gmail() && action != BulkEmailAction::delete_)
            return FakeGmailServer::batchModifyPath.toString();
        return batchPath();
    }
    [[nodiscard]] QString batchPath() const
    {
        return gmail() ? FakeGmailServer::batchPath.toString() : FakeGraphServer::batchPath.toString();
    }
    [[nodiscard]] qsizetype actionBatches() { return server().requests("POST", actionPath()).size(); }
    [[nodiscard]] BulkOperation stored()
    {
        return app.context().bulkOperationDatabaseService().fetchAllOperations().constFirst();
    }

    // Runs until the batch of `inFlight` is out, then ends the program so.
    void runUntilCutOff(Ending ending)
    {
        server().hold("POST", actionPath());
        QCoro::Task<MessageActions::Run> running = app.context().messageActions().runBulk(action, emails, true);
        for (int answered = 0; answered < answeredBatches; ++answered) {
            QTRY_COMPARE_WITH_TIMEOUT(actionBatches(), answered + 1, stateWait);
            server().releaseOne("POST", actionPath());
        }
        QTRY_COMPARE_WITH_TIMEOUT(actionBatches(), answeredBatches + 1, stateWait);
        const BulkOperation atKill = stored();
        PendingWork::finishAll();
        (void)waitForTask(std::move(running));
        if (ending == Ending::kill)
            app.context().bulkOperationDatabaseService().saveOperation(atKill);
        // The mailbox applies the batch the program gave up on.
        server().release("POST", actionPath());
        QTRY_COMPARE_WITH_TIMEOUT(doneInMailbox(), inFlight.second, stateWait);
    }

    // The program starts again over the same store; the mailbox's answers
    // about the messages cut off are held until `answer`.
    void restart()
    {
        ProcessingState& processing = *state().processing();
        processing.setPendingBulkOperations({});
        processing.setActiveBulkOperation(std::nullopt);
        state().mail()->setEmails(waitForTask(app.context().databaseService().fetchAllEmails()));
        server().hold("POST", batchPath());
        app.context().bulkOperationResume().listAtLaunch();
    }
    void answer() { server().release("POST", batchPath()); }

    // How many of the messages, from the first, the mailbox holds as the
    // action leaves them.
    [[nodiscard]] int doneInMailbox()
    {
        int done = 0;
        while (done < emails.size() && isDoneInMailbox(emails.at(done).id))
            ++done;
        return done;
    }
    [[nodiscard]] bool isDoneInMailbox(const QString& id)
    {
        if (gmail()) {
            const QStringList labels = app.gmail.messageLabelIds(id).value_or(QStringList());
            return action == BulkEmailAction::markRead ? !labels.contains(u"UNREAD"_s) : !labels.contains(u"INBOX"_s);
        }
        const std::optional<QJsonObject> message = app.graph.inboxMessage(u"me"_s, id);
        return action == BulkEmailAction::markRead ? message && message->value(u"isRead").toBool() : !message;
    }
    // How many of the messages, from the first, the store holds as the
    // action leaves them.
    [[nodiscard]] int doneInStore()
    {
        const QList<Email> rows = waitForTask(app.context().databaseService().fetchAllEmails());
        QHash<QString, bool> read;
        for (const Email& row : rows)
            read.insert(row.id, row.isRead);
        int done = 0;
        while (done < emails.size()) {
            const auto row = read.constFind(emails.at(done).id);
            if (action == BulkEmailAction::markRead ? row == read.cend() || !*row : row != read.cend())
                break;
            ++done;
        }
        return done;
    }

    // The message ids the action requests carried since `since` requests
    // had reached the mailbox.
    [[nodiscard]] QStringList actedOn(qsizetype since)
    {
        QStringList ids;
        const QList<RecordedRequest> requests = server().requests().mid(since);
        for (const RecordedRequest& request : requests) {
            if (gmail() && request.path == actionPath() && action != BulkEmailAction::delete_) {
                for (const QJsonValue& id : QJsonDocument::fromJson(request.body).object().value(u"ids").toArray())
                    ids.append(id.toString());
            }
            if (request.path != batchPath())
                continue;
            if (gmail()) {
                for (const RecordedRequest& part :
                     GmailBatchEndpoint::parts(request).value_or(QList<RecordedRequest>()))
                    if (part.method == "POST")
                        ids.append(part.path.section(u'/', -2, -2));
                continue;
            }
            for (const QJsonValue& carried :
                 QJsonDocument::fromJson(request.body).object().value(u"requests").toArray())
                if (carried.toObject().value(u"method").toString() != u"GET")
                    ids.append(carried.toObject().value(u"url").toString().section(u'/', 3, 3));
        }
        return ids;
    }

    TestAppContext app;
    FakeGraphFolders folders{app.graph};
    BulkEmailAction action;
    EmailAccount account;
    int answeredBatches = 0;
    // The messages of the batch out when the program ends: [first, second).
    std::pair<int, int> inFlight;
    QList<Email> emails;
};

} // namespace

class TestBulkRunRestart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aBatchCutOffIsAskedAboutBeforeItIsSentAgain_data();
    void aBatchCutOffIsAskedAboutBeforeItIsSentAgain();
};

void TestBulkRunRestart::aBatchCutOffIsAskedAboutBeforeItIsSentAgain_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<BulkEmailAction>("action");

    for (const Ending ending : {Ending::quit, Ending::kill}) {
        for (const EmailProvider provider : {EmailProvider::office365, EmailProvider::gmail}) {
            for (const BulkEmailAction action :
                 {BulkEmailAction::markRead, BulkEmailAction::archive, BulkEmailAction::delete_}) {
                QTest::addRow("%s, %s, %s", ending == Ending::quit ? "quit" : "kill",
                              qPrintable(enumToString(provider)), qPrintable(enumToString(action)))
                    << ending << provider << action;
            }
        }
    }
}

// A batch whose answer never came is neither done nor failed: History and
// the banner say so until the mailbox has been asked, the store then
// follows what the mailbox did, and a resume sends only what was never done.
void TestBulkRunRestart::aBatchCutOffIsAskedAboutBeforeItIsSentAgain()
{
    QFETCH(Ending, ending);
    QFETCH(EmailProvider, provider);
    QFETCH(BulkEmailAction, action);
    CutOffRun run(provider, action);
    const auto [first, last] = run.inFlight;
    const int total = int(run.emails.size());
    const QString verb = actionVerb(action);
    const QString done = actionPastTense(action);

    run.runUntilCutOff(ending);
    run.restart();
    HistoryViewModel history(
        HistoryViewModel::Dependencies{run.state(), run.app.context().bulkOperationDatabaseService(),
                                       run.app.context().bulkOperationResume(), run.app.clock.clock()});
    history.shown();
    MainWindowModel banner({run.state(), run.app.context().emailProcessor(), run.app.context().bulkOperationService(),
                            [](const QUuid&) {}});

    // Until the mailbox answers, what is known: the cut-off batch is
    // unconfirmed, and the store still holds its messages as they were.
    const QString unconfirmed = u", %1 unconfirmed"_s.arg(last - first);
    QTRY_COMPARE_WITH_TIMEOUT(banner.bannerDescription(),
                              u"%1 of %2 emails to %3"_s.arg(total - last).arg(total).arg(verb) + unconfirmed,
                              stateWait);
    QCOMPARE(history.operations()->index(0).data(HistoryListModel::DescriptionRole).toString(),
             u"%1 of %2 emails %3"_s.arg(first).arg(total).arg(done) + unconfirmed);
    QCOMPARE(history.operations()->index(0).data(HistoryListModel::FailedTextRole).toString(), u"Interrupted"_s);
    QCOMPARE(run.doneInStore(), first);

    run.answer();
    QTRY_COMPARE_WITH_TIMEOUT(banner.bannerDescription(),
                              u"%1 of %2 emails to %3"_s.arg(total - last).arg(total).arg(verb), stateWait);
    QTRY_COMPARE_WITH_TIMEOUT(history.operations()->index(0).data(HistoryListModel::DescriptionRole).toString(),
                              u"%1 of %2 emails %3"_s.arg(last).arg(total).arg(done), stateWait);
    QCOMPARE(run.doneInStore(), last);
    QCOMPARE(run.stored().status, BulkOperationStatus::partiallyFailed);

    const qsizetype before = run.server().requests().size();
    waitForTask(run.app.context().bulkOperationResume().resume(run.stored().id));

    QStringList neverSent;
    for (int i = last; i < total; ++i)
        neverSent.append(run.emails.at(i).id);
    QCOMPARE(run.actedOn(before), neverSent);
    QCOMPARE(run.stored().status, BulkOperationStatus::completed);
    QCOMPARE(run.doneInMailbox(), total);
    QCOMPARE(run.doneInStore(), total);
    QCOMPARE(banner.bannerDescription(), QString());
}

QM_TEST_MAIN(TestBulkRunRestart)

} // namespace tst_bulkrunrestart
#include "tst_bulkrunrestart.moc"
