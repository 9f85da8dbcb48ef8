#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"
#include "state/AccountsRig.h"

#include "services/store/MailCacheFiles.h"
#include "services/sync/DurableCategoryWriteBack.h"

#include "state/accounts/AccountsState.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

#include <QJsonArray>
#include <QSignalSpy>

#include <algorithm>

namespace tst_emailrecategorisation {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString messageId = u"m1"_s;

// The provider side from MailServiceRig, the state and store of a started
// program from AccountsRig, one message of a Gmail (or Office 365) account
// on the provider, loaded and stored.
struct Rig
{
    // Members are built in this order and destroyed in reverse. The provider and the program must
    // come first, because the account, the task service, the write-back and the change are all
    // made from them.
    MailServiceRig provider;
    AccountsRig program;
    EmailAccount account;
    TaskService taskService{program.taskStore, program.database, provider.service, program.refreshTokens,
                            program.clock.clock()};
    DurableCategoryWriteBack writeBack{provider.service, program.database};
    EmailRecategorisation change{
        {*program.state().mail(), *program.state().tasks(), *program.state().preferences(),
         *program.state().accounts()},
        {taskService, writeBack, program.database, program.refreshTokens, program.clock.clock()}};
    Email email;

    explicit Rig(const std::optional<QString>& category, EmailProvider kind = EmailProvider::gmail)
        : account(kind == EmailProvider::gmail ? provider.gmailAccount() : provider.office365Account())
    {
        if (kind == EmailProvider::gmail)
            provider.gmail.addMessage(FakeGmailServer::message(messageId, 1'741'600'000'000));
        else
            provider.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(messageId, u"2025-03-10T09:00:00Z"_s));
        program.state().accounts()->setAccounts({account});
        email.id = messageId;
        email.providerAccountId = account.id;
        email.subject = u"Invoice"_s;
        email.from.address = u"bill@shop.com"_s;
        email.category = category;
        // One day before the start lies inside the two-day window that storedCategory reads; a
        // date outside it would leave that method without a row.
        email.receivedDate = AccountsRig::start.addDays(-1);
        program.database.setActiveAccountIds({account.id});
        program.database.saveEmail(email);
        program.state().mail()->setEmails({email});
    }

    // Reads the category from the database and not from the loaded state. The row must exist, as
    // the first result is taken unchecked; an empty optional means a row without a category, not a
    // missing row.
    [[nodiscard]] std::optional<QString> storedCategory()
    {
        return program.database.fetchEmails(account.id, AccountsRig::start.addDays(-2), AccountsRig::start)
            .constFirst()
            .category;
    }
    // Moves the Rig's message and returns once the provider write has ended, whether it succeeded
    // or failed. The spy is connected before the call so that the signal cannot be missed. Where
    // no write is expected, tests call recategorizeEmail directly instead of waiting here. The
    // member email keeps its old category, since only the program's copies change.
    void recategorise(const QString& category)
    {
        QSignalSpy done(&change, &EmailRecategorisation::writeBackFinished);
        change.recategorizeEmail(email, category);
        QVERIFY(done.wait(60000));
    }
};

} // namespace

class TestEmailRecategorisation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tasksFollow_data();
    void tasksFollow();
    void unloadedMessageChangesNothing();
    void sameIdInAnotherAccountStaysAsItWas();
    void removedAccountSendsNothing();
    void providerFailureKeepsTheChange();
    void office365HearsOfTheChange_data();
    void office365HearsOfTheChange();
    void leavingTasksTeachesOneNegativeExample_data();
    void leavingTasksTeachesOneNegativeExample();
    void correctionOfAnOldMessageSurvivesAReload();
    void correctionOfACachedMessageIsAtRestByTheQuit();
    void eachMovedMessageCostsOneWrite_data();
    void eachMovedMessageCostsOneWrite();
};

void TestEmailRecategorisation::tasksFollow_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("hadTask");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("tasksAfter");
    QTest::addColumn<int>("negativeExamples");
    QTest::addRow("into tasks") << u"Work"_s << false << u"tasks"_s << 1 << 0;
    // Taking a message that had a task out of Tasks removes the task and teaches one negative
    // example.
    QTest::addRow("out of tasks") << u"Tasks"_s << true << u"Work"_s << 0 << 1;
    // The Tasks category is recognised whatever its case, so this is no departure: the task stays
    // and nothing is learned, though the category is stored as TASKS.
    QTest::addRow("tasks in capitals") << u"Tasks"_s << true << u"TASKS"_s << 1 << 0;
    // Without a task there was no wrong guess to learn from, so no negative example is made.
    QTest::addRow("out of tasks without a task") << u"Tasks"_s << false << u"Work"_s << 0 << 0;
    QTest::addRow("same category") << u"Work"_s << false << u"Work"_s << 0 << 0;
}

void TestEmailRecategorisation::tasksFollow()
{
    QFETCH(QString, from);
    QFETCH(bool, hadTask);
    QFETCH(QString, to);
    QFETCH(int, tasksAfter);
    QFETCH(int, negativeExamples);
    Rig rig(from);
    if (hadTask)
        rig.taskService.createTask(rig.email, false, true, std::nullopt, *rig.program.state().tasks());

    rig.recategorise(to);

    const MailState& mail = *rig.program.state().mail();
    QCOMPARE(mail.emails().constFirst().category, to);
    QCOMPARE(mail.categorizedEmails().value(rig.email.key()).category, to);
    QCOMPARE(rig.storedCategory(), to);
    QCOMPARE(rig.program.state().tasks()->tasks().size(), tasksAfter);
    const Preferences& preferences = *rig.program.state().preferences();
    QCOMPARE(preferences.actionLearning().negativeExamples.size(), negativeExamples);
    // Every row counts as one manual correction, even the move from Work to Work.
    QCOMPARE(preferences.categoryLearning().getTotalManualCorrections(), 1);
}

void TestEmailRecategorisation::unloadedMessageChangesNothing()
{
    Rig rig(u"Work"_s);
    Email other = rig.email;
    // The same message id under another account is a different message, and this one is not
    // loaded. The call must therefore leave the state, the store, the learning and the provider
    // alone.
    other.providerAccountId = QUuid::createUuid();
    rig.change.recategorizeEmail(other, u"News"_s);
    QCOMPARE(rig.program.state().mail()->emails().constFirst().category, u"Work"_s);
    QCOMPARE(rig.storedCategory(), u"Work"_s);
    QCOMPARE(rig.program.state().preferences()->categoryLearning().getTotalManualCorrections(), 0);
    // With no write expected there is no signal to wait for; the pause gives a request started by
    // mistake time to reach the server.
    QTest::qWait(50);
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
}

void TestEmailRecategorisation::sameIdInAnotherAccountStaysAsItWas()
{
    Rig rig(u"Work"_s);
    Email twin = rig.email;
    twin.providerAccountId = QUuid::createUuid();
    rig.program.database.setActiveAccountIds({rig.account.id, twin.providerAccountId});
    rig.program.database.saveEmail(twin);
    // Both messages are loaded and stored with the same id, so a lookup by id alone could change
    // the wrong one.
    rig.program.state().mail()->setEmails({rig.email, twin});

    rig.recategorise(u"News"_s);

    const MailState& mail = *rig.program.state().mail();
    QCOMPARE(mail.emails().at(mail.indexOf(messageId, rig.account.id)).category, u"News"_s);
    QCOMPARE(mail.emails().at(mail.indexOf(messageId, twin.providerAccountId)).category, u"Work"_s);
    QCOMPARE(rig.storedCategory(), u"News"_s);
    // storedCategory reads only the Rig's own account, so the twin's row is fetched here.
    const QList<Email> twinRows =
        rig.program.database.fetchEmails(twin.providerAccountId, AccountsRig::start.addDays(-2), AccountsRig::start);
    QCOMPARE(twinRows.constFirst().category, u"Work"_s);
}

void TestEmailRecategorisation::removedAccountSendsNothing()
{
    Rig rig(u"Work"_s);
    // The message stays loaded and stored, so the local change still goes through; only the
    // account needed for sending is gone.
    rig.program.state().accounts()->setAccounts({});
    rig.change.recategorizeEmail(rig.email, u"News"_s);
    QCOMPARE(rig.storedCategory(), u"News"_s);
    QTest::qWait(50);
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
}

void TestEmailRecategorisation::providerFailureKeepsTheChange()
{
    Rig rig(u"Work"_s);
    // Answers every request with a 500, so a repeated attempt fails as well and the write ends in
    // failure.
    rig.provider.gmail.http().setInterceptor(
        [](const RecordedRequest&) { return std::optional(FakeResponse::json(R"({"error":{"code":500}})", 500)); });
    rig.recategorise(u"News"_s);
    QVERIFY(!rig.provider.gmail.http().requests().isEmpty());
    QCOMPARE(rig.program.state().mail()->emails().constFirst().category, u"News"_s);
    QCOMPARE(rig.storedCategory(), u"News"_s);
}

void TestEmailRecategorisation::office365HearsOfTheChange_data()
{
    QTest::addColumn<int>("status");
    QTest::addRow("accepted") << 200;
    QTest::addRow("refused with 500") << 500;
}

void TestEmailRecategorisation::office365HearsOfTheChange()
{
    QFETCH(int, status);
    Rig rig(u"Work"_s, EmailProvider::office365);
    // Only the PATCH on the message is refused. Other Graph requests still work, so the failure
    // falls on the write itself.
    if (status != 200)
        rig.provider.graph.failRequest(FakeGraphServer::messagePathPattern.toString(), 1,
                                       FakeGraphServer::error(status, u"ServerError"_s, u"down"_s), "PATCH");
    rig.recategorise(u"News"_s);

    QCOMPARE(rig.program.state().mail()->emails().constFirst().category, u"News"_s);
    QCOMPARE(rig.storedCategory(), u"News"_s);
    const QJsonArray categories = rig.provider.graph.inboxMessage(u"me"_s, messageId)->value(u"categories"_s).toArray();
    // The provider holds the name with the prefix Quillmarsh-, while the state and the store hold
    // the plain News. After a refusal only the provider lacks it.
    QCOMPARE(categories.contains(u"Quillmarsh-News"_s), status == 200);
    QVERIFY(rig.provider.gmail.http().requests().isEmpty());
    // A refused write waits in the store for the next pass.
    const QList<PendingWriteBackStore::Entry> pending = rig.writeBack.store().pending(rig.account.id);
    QCOMPARE(pending.size(), status == 200 ? 0 : 1);
    if (!pending.isEmpty())
        QCOMPARE(pending.first().category, u"News"_s);
}

void TestEmailRecategorisation::leavingTasksTeachesOneNegativeExample_data()
{
    QTest::addColumn<int>("learned");
    QTest::addColumn<bool>("oneIsThisMessage");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("oldestKept");
    // The old example for this message makes way for the new one: 3 - 1 + 1 = 3, and the oldest,
    // Other 2, stays.
    QTest::addRow("same subject and sender replaced") << 3 << true << 3 << true;
    // Ten other examples plus the new one make 11, which is over the limit of 10, so the oldest,
    // Other 9, is dropped.
    QTest::addRow("full list trimmed") << 10 << false << 10 << false;
    // The replacement comes before the trimming: 10 - 1 + 1 = 10, so nothing has to go. Trimming
    // first would lose the oldest example for no reason.
    QTest::addRow("full list with this message") << 10 << true << 10 << true;
}

void TestEmailRecategorisation::leavingTasksTeachesOneNegativeExample()
{
    QFETCH(int, learned);
    QFETCH(bool, oneIsThisMessage);
    QFETCH(int, after);
    QFETCH(bool, oldestKept);
    Rig rig(u"Tasks"_s);
    rig.taskService.createTask(rig.email, false, true, std::nullopt, *rig.program.state().tasks());
    ActionLearning learning;
    // Index 0 is the newest, one day before the start, and each further example is a day older.
    // The list is thus ordered newest first, and its last entry is the oldest.
    for (int index = 0; index < learned; ++index) {
        const bool isThis = oneIsThisMessage && index == 0;
        learning.negativeExamples.append({isThis ? rig.email.subject : u"Other %1"_s.arg(index),
                                          isThis ? rig.email.from.address : u"news@list.org"_s, u"old"_s,
                                          AccountsRig::start.addDays(-index - 1), false, true});
    }
    const QString oldest = learning.negativeExamples.constLast().subject;
    Preferences& preferences = *rig.program.state().preferences();
    preferences.setActionLearning(learning);
    // Set after the Rig stored and loaded its copies, so the snippet checked below can only come
    // from the email passed in. The name shows that the bare address is learned, and the body of
    // 120 characters shows the cut at 100: 60 times a, then 40 times b.
    rig.email.from.name = u"Billing"_s;
    rig.email.body = QString(60, u'a') + QString(60, u'b');

    rig.recategorise(u"Work"_s);

    const QList<ActionLearningExample>& negatives = preferences.actionLearning().negativeExamples;
    QCOMPARE(negatives.size(), after);
    const ActionLearningExample& first = negatives.constFirst();
    QCOMPARE(first.subject, rig.email.subject);
    QCOMPARE(first.from, u"bill@shop.com"_s);
    QCOMPARE(first.bodySnippet, QString(60, u'a') + QString(40, u'b'));
    // The time of the correction, as the program's clock gives it, not the date the message was
    // received a day earlier.
    QCOMPARE(first.timestamp, AccountsRig::start);
    QVERIFY(!first.actionRequired);
    QVERIFY(first.isManualCorrection);
    QCOMPARE(std::count_if(negatives.cbegin(), negatives.cend(),
                           [&rig](const ActionLearningExample& e) { return e.subject == rig.email.subject; }),
             1);
    QCOMPARE(std::any_of(negatives.cbegin(), negatives.cend(),
                         [&oldest](const ActionLearningExample& e) { return e.subject == oldest; }),
             oldestKept);
}

// The cache at rest keeps only the newest messages; a correction of an older
// one must come back from its stored row.
void TestEmailRecategorisation::correctionOfAnOldMessageSurvivesAReload()
{
    Rig rig(u"Work"_s);
    MailState& mail = *rig.program.state().mail();
    QHash<EmailKey, Email> cache;
    const QUuid elsewhere = QUuid::createUuid();
    // Fills the cache to its limit with newer messages, dated 1 second to capacity seconds before
    // the start. The Rig's message is 86,400 seconds old, so it is the one left out at saving as
    // long as the capacity stays below that number.
    for (qsizetype index = 0; index < MailCacheFiles::capacity; ++index) {
        Email newer;
        newer.id = u"newer%1"_s.arg(index);
        newer.providerAccountId = elsewhere;
        newer.category = u"Work"_s;
        newer.receivedDate = AccountsRig::start.addSecs(-index - 1);
        cache.insert(newer.key(), newer);
    }
    mail.setCategorizedEmails(cache);

    rig.recategorise(u"News"_s);
    mail.saveCaches();
    mail.flushCaches();
    // Memory is emptied only after the flush, so that the load shows what the files hold. Emptied
    // earlier, there would be nothing to save.
    mail.setCategorizedEmails({});
    waitForTask(mail.loadCategorizedEmails());
    QVERIFY(!mail.categorizedEmails().contains(rig.email.key()));
    // The list is emptied and read again from the database. The newer messages were only ever in
    // the cache, so exactly one email comes back, with the corrected category from its row.
    mail.setEmails({});
    mail.setActiveAccounts({rig.account});
    waitForTask(mail.loadEmailsFromDatabase(true));

    QCOMPARE(mail.emails().size(), 1);
    QCOMPARE(mail.emails().constFirst().category, u"News"_s);
}

// A message known only from the cache (no stored row) keeps its correction
// only through the cache files: the quit's flush must find a save asked for.
void TestEmailRecategorisation::correctionOfACachedMessageIsAtRestByTheQuit()
{
    Rig rig(u"Work"_s);
    // Removes only the row; the message stays in the loaded list, which is what lets the
    // correction find it.
    rig.program.database.deleteEmail(messageId, rig.account.id);
    MailState& mail = *rig.program.state().mail();

    rig.recategorise(u"News"_s);
    // There is deliberately no saveCaches call before this: the correction itself must have asked
    // for the save.
    mail.flushCaches();

    // A separate reader over the same folder and encryption sees the files alone, not what
    // MailState still holds in memory.
    const std::optional<MailCacheFiles::Contents> atRest =
        MailCacheFiles(rig.program.folder.path(), rig.program.encryption).readCache();
    QVERIFY(atRest);
    QCOMPARE(atRest->emails.value(rig.email.key()).category, u"News"_s);
}

void TestEmailRecategorisation::eachMovedMessageCostsOneWrite_data()
{
    QTest::addColumn<bool>("office365");
    QTest::addColumn<int>("count");
    // "listed": the account's names, "Quillmarsh-Bills" among them, were
    // listed before by this run; "unlisted": they were not, as at a start;
    // "new": the name is not in the mailbox yet; "deleted": it was, and was
    // deleted there since the listing.
    QTest::addColumn<QString>("name");
    // Two providers, two counts and four states of the name give 16 rows.
    for (const bool office365 : {true, false}) {
        for (const int count : {1, 3}) {
            for (const char* name : {"listed", "unlisted", "new", "deleted"})
                QTest::addRow("%s, %d message%s, name %s", office365 ? "Office 365" : "Gmail", count,
                              count == 1 ? "" : "s", name)
                    << office365 << count << QString::fromLatin1(name);
        }
    }
}

// The user moves one message, or several at once (each its own write, all
// started together), to another category. Once this run of the program has
// listed the account's names, each message costs its one write and nothing
// else; before that, the names are listed once for them all, as a name the
// mailbox lacks is made once for them all; and one deleted in the mailbox
// since the listing is still written.
void TestEmailRecategorisation::eachMovedMessageCostsOneWrite()
{
    QFETCH(bool, office365);
    QFETCH(int, count);
    QFETCH(QString, name);
    Rig rig(u"Work"_s, office365 ? EmailProvider::office365 : EmailProvider::gmail);
    FakeGraphServer& graph = rig.provider.graph;
    FakeGmailServer& gmail = rig.provider.gmail;
    if (name != u"new") {
        if (office365)
            graph.setMasterCategories(u"me"_s, {FakeGraphServer::masterCategory(u"c1"_s, u"Quillmarsh-Bills"_s)});
        else
            gmail.addLabel(u"Label_bills"_s, u"Quillmarsh-Bills"_s);
    }
    // A message moved before, whose write listed the names.
    if (name != u"unlisted")
        rig.recategorise(u"News"_s);
    QList<Email> moved;
    for (int i = 1; i <= count; ++i) {
        const QString id = u"n%1"_s.arg(i);
        // The Rig's email still says Work, even after the earlier move to News, so each copy has a
        // real change to make when it goes to Bills.
        Email email = rig.email;
        email.id = id;
        if (office365) {
            graph.addInboxMessage(u"me"_s, FakeGraphServer::message(id, u"2025-03-10T09:00:00Z"_s));
            // The email carries the labels and the etag the provider holds at this moment, so no
            // read of the message is needed before its write. Such a GET would land in "others"
            // below and fail the test.
            email.labels = {};
            email.labelsVersion = FakeGraphServer::etagOf(*graph.inboxMessage(u"me"_s, id));
        } else {
            gmail.addMessage(FakeGmailServer::message(id, 1'741'600'000'000));
        }
        rig.program.database.saveEmail(email);
        moved.append(email);
    }
    // Messages that are not loaded are ignored, so the new ones must be in the list before they
    // are moved.
    rig.program.state().mail()->setEmails(QList<Email>{rig.email} + moved);
    // Comes after the earlier move, so the program has already listed a name that the mailbox no
    // longer has.
    if (name == u"deleted") {
        if (office365)
            graph.setMasterCategories(u"me"_s, {});
        else
            gmail.removeLabel(u"Label_bills"_s);
    }
    FakeHttpServer& server = office365 ? graph.http() : gmail.http();
    // Drops the requests of the earlier move; only those of the moves below are counted.
    server.clearRequests();

    QSignalSpy done(&rig.change, &EmailRecategorisation::writeBackFinished);
    // Starts all the moves without waiting in between, so that several writes need the same name
    // at once and have to share one listing or creation.
    for (const Email& email : std::as_const(moved))
        rig.change.recategorizeEmail(email, u"Bills"_s);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), count, 60000);

    const QString names = office365 ? u"/v1.0/me/outlook/masterCategories"_s : FakeGmailServer::labelsPath.toString();
    int listings = 0;
    int creations = 0;
    QStringList others;
    QHash<QString, int> writes;
    for (const RecordedRequest& request : server.requests()) {
        // A GET on the names' path is a listing and any other method there a creation. Writes are
        // counted by message id, which is the last part of a Graph path but comes before "modify"
        // in a Gmail one: .../messages/n1/modify counts for n1.
        if (request.path == names)
            ++(request.method == "GET" ? listings : creations);
        else if (request.method != "GET" && request.path.contains(u"/messages/"))
            ++writes[request.path.section(u'/', -1) == u"modify" ? request.path.section(u'/', -2, -2)
                                                                 : request.path.section(u'/', -1)];
        else
            others.append(QString::fromLatin1(request.method) + u' ' + request.path);
    }
    QVERIFY2(others.isEmpty(), qPrintable(others.join(u", ")));
    // Office 365 writes the name itself on the message, so a deleted one needs no creation. Gmail
    // writes a label id, which is gone with the label.
    const bool made = name == u"new" || (!office365 && name == u"deleted");
    QCOMPARE(creations, made ? 1 : 0);
    // A name missing from the known list is looked up afresh before it is made, so "new" costs one
    // listing although the names were listed before. Office 365 never notices the deletion and
    // lists nothing.
    QCOMPARE(listings, name == u"listed" || (office365 && name == u"deleted") ? 0 : 1);
    for (const Email& email : std::as_const(moved)) {
        // Gmail refuses a label deleted since: the write is made again with the new one.
        QCOMPARE(writes.value(email.id), !office365 && name == u"deleted" ? 2 : 1);
        if (office365) {
            const QStringList categories =
                graph.inboxMessage(u"me"_s, email.id)->value(u"categories"_s).toVariant().toStringList();
            QCOMPARE(categories, QStringList{u"Quillmarsh-Bills"_s});
        } else {
            const QList<QJsonObject> labels = gmail.labels();
            // Looked up by name, because a label made again need not have the id Label_bills.
            const auto bills = std::find_if(labels.cbegin(), labels.cend(), [](const QJsonObject& label) {
                return label.value(u"name").toString() == u"Quillmarsh-Bills";
            });
            QVERIFY(bills != labels.cend());
            QVERIFY(gmail.messageLabelIds(email.id)->contains(bills->value(u"id").toString()));
        }
    }
    // Nothing may be left waiting, not even the Gmail write that was refused at first and then
    // repeated.
    QVERIFY(rig.writeBack.store().pending(rig.account.id).isEmpty());
}

QM_TEST_MAIN(TestEmailRecategorisation)

} // namespace tst_emailrecategorisation
#include "tst_emailrecategorisation.moc"
