#include "TaskOutcome.h"
#include "TestMain.h"

#include "fakes/MailServiceRig.h"
#include "log/LogCapture.h"
#include "store/StoreFixture.h"

#include "platform/PendingWork.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteStatement.h"
#include "services/store/DatabaseService.h"
#include "services/sync/DurableCategoryWriteBack.h"

#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <tuple>

namespace tst_durablecategorywriteback {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString modifyPath = u"/gmail/v1/users/me/messages/m1/modify"_s;

// An answer whose body is larger than a client takes: it cannot be read.
FakeResponse unreadable(int status)
{
    return FakeResponse::json(R"({"id":"m1","body":")" + oversizedBodyMarker.toByteArray() + R"("})", status);
}

FakeResponse tooManyRequests(const QByteArray& retryAfter = "5")
{
    FakeResponse response = FakeResponse::json(R"({"error":{"code":429,"message":"Too many requests"}})", 429);
    response.headers.append({QByteArray("Retry-After"), retryAfter});
    return response;
}

// The provider fakes and a real store file, with one instance of the
// durable write-back over them, as the program has it.
struct Rig
{
    explicit Rig(EmailProvider provider = EmailProvider::gmail)
        : account(provider == EmailProvider::gmail ? providers.gmailAccount() : providers.office365Account())
    {
        if (provider == EmailProvider::gmail)
            providers.gmail.addMessage(FakeGmailServer::message(u"m1"_s, 1'741'600'000'000));
        else
            providers.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m1"_s, u"2025-03-10T09:00:00Z"_s));
        store.db().setActiveAccountIds({account.id});
    }

    [[nodiscard]] Email message(const std::optional<QString>& category = std::nullopt,
                                const QList<SecondaryLabel>& labels = {}) const
    {
        Email email = StoreFixture::email(u"m1"_s, account.id);
        email.category = category;
        email.secondaryLabels = labels;
        return email;
    }

    // "category: label, label" for each pending write of the account.
    [[nodiscard]] QStringList pending()
    {
        QStringList entries;
        for (const PendingWriteBackStore::Entry& entry : writeBack.store().pending(account.id)) {
            QStringList labels;
            for (const SecondaryLabel label : entry.secondaryLabels)
                labels.append(enumToString(label));
            entries.append(entry.key.id + u' ' + entry.category + u": "_s + labels.join(u", "));
        }
        return entries;
    }

    // The program's names the message carries at its provider, sorted.
    [[nodiscard]] QStringList written() const
    {
        QStringList names;
        if (account.provider == EmailProvider::gmail) {
            const QStringList ids = providers.gmail.messageLabelIds(u"m1"_s).value_or(QStringList());
            for (const QJsonObject& label : providers.gmail.labels()) {
                if (ids.contains(label.value(u"id").toString()))
                    names.append(label.value(u"name").toString());
            }
        } else {
            names = providers.graph.inboxMessage(u"me"_s, u"m1"_s)->value(u"categories").toVariant().toStringList();
        }
        names.sort();
        return names;
    }

    DurableCategoryWriteBack::RetryResult retry() { return waitForTask(writeBack.retryPending(account, {})); }

    MailServiceRig providers;
    StoreFixture store;
    EmailAccount account;
    DurableCategoryWriteBack writeBack{providers.service, store.db(), providers.clock.clock()};
};

// The failing writes the last report named, none before any report.
QList<FailingCategoryWrite> lastTold(const QSignalSpy& told)
{
    return told.isEmpty() ? QList<FailingCategoryWrite>() : told.last().at(1).value<QList<FailingCategoryWrite>>();
}

QCoro::Task<void> settle(QCoro::Task<void> task, bool* done)
{
    try {
        co_await task;
    } catch (...) {
    }
    *done = true;
}

QCoro::Task<void> retryStopping(DurableCategoryWriteBack* writeBack, EmailAccount account, CancelToken stop)
{
    (void)co_await writeBack->retryPending(std::move(account), {}, std::move(stop));
}

} // namespace

class TestDurableCategoryWriteBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failedWriteStaysPendingUntilAPassWritesIt_data();
    void failedWriteStaysPendingUntilAPassWritesIt();
    void retryWritesWhatTheStoreHoldsNow_data();
    void retryWritesWhatTheStoreHoldsNow();
    void retryGoesOnOnlyWhereItCan_data();
    void retryGoesOnOnlyWhereItCan();
    void aRetryGivesBackTheLabelsRenamedElsewhere_data();
    void aRetryGivesBackTheLabelsRenamedElsewhere();
    void overlappingWritesLeaveTheNewestPending();
    void deletingTheMessageDropsItsPendingWrite_data();
    void deletingTheMessageDropsItsPendingWrite();
    void aStopEndsTheWriteInItsRateLimitWait_data();
    void aStopEndsTheWriteInItsRateLimitWait();
    void retryEndingWithTheProgramFailsNothing_data();
    void retryEndingWithTheProgramFailsNothing();
    void aWriteIsJudgedByItsStatus_data();
    void aWriteIsJudgedByItsStatus();
    void aWriteThatKeepsFailingIsToldInWordsThatHold_data();
    void aWriteThatKeepsFailingIsToldInWordsThatHold();
    void aWriteThatKeepsFailingHoldsUpNoOther();
    void aStoredRetryDateNeverSilencesAWrite_data();
    void aStoredRetryDateNeverSilencesAWrite();
};

void TestDurableCategoryWriteBack::failedWriteStaysPendingUntilAPassWritesIt_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("occurrences");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("firstWritten");
    QTest::addColumn<QStringList>("finallyWritten");

    const QList<int> everySend{1, 2, 3, 4};
    const QStringList gmailNames{u"QM-Finance"_s, u"Quillmarsh-Work"_s};
    QTest::addRow("gmail rate limit outlasts its waits")
        << EmailProvider::gmail << QByteArray("POST") << FakeGmailServer::modifyPathPattern.toString() << everySend
        << 429
        << u"EmailFetchError 429: Could not apply the label in Gmail. Gmail is receiving too many requests. Wait a few minutes, then try again."_s
        << QStringList() << gmailNames;
    // The category reached the mailbox, its secondary label (whose label
    // could not be made) did not.
    QTest::addRow("gmail secondary label fails")
        << EmailProvider::gmail << QByteArray("POST") << FakeGmailServer::labelsPath.toString() << QList<int>{2} << 500
        << u"ok"_s << QStringList{u"Quillmarsh-Work"_s} << gmailNames;
    QTest::addRow("outlook rate limit outlasts its waits")
        << EmailProvider::office365 << QByteArray("PATCH") << u"/v1.0/me/messages/m1"_s << everySend << 429
        << u"EmailFetchError 429: Could not apply the category in Office 365. Office 365 is receiving too many requests. Wait a few minutes, then try again."_s
        << QStringList() << QStringList{u"QM-Finance"_s, u"Quillmarsh-Work"_s};
}

void TestDurableCategoryWriteBack::failedWriteStaysPendingUntilAPassWritesIt()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QList<int>, occurrences);
    QFETCH(int, status);
    Rig rig(provider);
    for (const int occurrence : std::as_const(occurrences)) {
        const FakeResponse answer = status == 429 ? tooManyRequests() : FakeGmailServer::error(status, u"x"_s, u"x"_s);
        if (provider == EmailProvider::gmail)
            rig.providers.gmail.failRequest(path, occurrence, answer, method);
        else
            rig.providers.graph.failRequest(path, occurrence, answer, method);
    }
    const Email email = rig.message(u"Work"_s, {SecondaryLabel::finance});
    rig.store.db().saveEmail(email);

    QTEST(outcomeOf(rig.writeBack.applyCategory(email, u"Work"_s, rig.account, {})), "outcome");

    QTEST(rig.written(), "firstWritten");
    QCOMPARE(rig.pending(), QStringList{u"m1 Work: Finance"_s});

    const DurableCategoryWriteBack::RetryResult retried = rig.retry();

    QCOMPARE(retried.written, 1);
    QCOMPARE(retried.pending, 0);
    QCOMPARE(rig.pending(), QStringList());
    QTEST(rig.written(), "finallyWritten");
}

void TestDurableCategoryWriteBack::retryWritesWhatTheStoreHoldsNow_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<std::optional<QString>>("storedCategory");
    QTest::addColumn<QStringList>("written");

    QTest::addRow("recategorised since") << true << std::optional<QString>(u"Bills"_s)
                                         << QStringList{u"QM-Travel"_s, u"Quillmarsh-Bills"_s};
    QTest::addRow("stored without a category")
        << true << std::optional<QString>() << QStringList{u"QM-Finance"_s, u"Quillmarsh-Work"_s};
    QTest::addRow("not stored yet") << false << std::optional<QString>()
                                    << QStringList{u"QM-Finance"_s, u"Quillmarsh-Work"_s};
}

void TestDurableCategoryWriteBack::retryWritesWhatTheStoreHoldsNow()
{
    QFETCH(bool, stored);
    QFETCH(std::optional<QString>, storedCategory);
    Rig rig;
    (void)rig.writeBack.store().record({u"m1"_s, rig.account.id}, u"Work"_s, {SecondaryLabel::finance});
    if (stored)
        rig.store.db().saveEmail(rig.message(storedCategory, {SecondaryLabel::travel}));

    QCOMPARE(rig.retry().written, 1);

    QTEST(rig.written(), "written");
    QCOMPARE(rig.pending(), QStringList());
}

void TestDurableCategoryWriteBack::retryGoesOnOnlyWhereItCan_data()
{
    QTest::addColumn<bool>("signInRefused");
    QTest::addColumn<int>("written");
    QTest::addColumn<QStringList>("pending");

    // The second message is not tried: it would meet the same refusal.
    QTest::addRow("refused sign-in ends the account") << true << 0 << QStringList{u"m0 Work: "_s, u"m1 Work: "_s};
    // A message no longer in the mailbox is forgotten, the next one written.
    QTest::addRow("message gone from the mailbox") << false << 1 << QStringList();
}

void TestDurableCategoryWriteBack::retryGoesOnOnlyWhereItCan()
{
    QFETCH(bool, signInRefused);
    Rig rig;
    for (const QString& id : {u"m0"_s, u"m1"_s})
        (void)rig.writeBack.store().record({id, rig.account.id}, u"Work"_s, {});
    if (signInRefused)
        rig.providers.gmail.setAcceptedToken(u"nothing-matches"_s);

    QTEST(rig.retry().written, "written");

    QTEST(rig.pending(), "pending");
    QCOMPARE(rig.providers.gmail.http().requests("POST", modifyPath).size(), signInRefused ? 0 : 1);
    QCOMPARE(rig.written(), signInRefused ? QStringList() : QStringList{u"Quillmarsh-Work"_s});
}

// Two writes of one message whose requests reach the provider in the other
// order: the older decision lands last. Neither may then clear the record,
// and the next pass writes the newest.
void TestDurableCategoryWriteBack::aRetryGivesBackTheLabelsRenamedElsewhere_data()
{
    QTest::addColumn<QString>("renamed");
    // The messages written back, sorted.
    QTest::addColumn<QStringList>("written");
    QTest::addRow("a category's label") << u"Quillmarsh-Work"_s << QStringList{u"both"_s, u"work"_s};
    QTest::addRow("a secondary label's") << u"QM-Finance"_s << QStringList{u"bills"_s, u"both"_s};
    // Deleted here: not made again.
    QTest::addRow("a deleted category's label") << u"Quillmarsh-Old"_s << QStringList();
    QTest::addRow("the user's own label") << u"Blue"_s << QStringList();
}

// Another client renames a Gmail label of the program's: the next retry
// over the account writes back every stored message that carried it, each
// once, and the retry after that nothing.
void TestDurableCategoryWriteBack::aRetryGivesBackTheLabelsRenamedElsewhere()
{
    QFETCH(QString, renamed);
    QFETCH(QStringList, written);
    Rig rig;
    FakeGmailServer& gmail = rig.providers.gmail;
    const QList<std::pair<QString, QString>> labels{{u"Label_w"_s, u"Quillmarsh-Work"_s},
                                                    {u"Label_b"_s, u"Quillmarsh-Bills"_s},
                                                    {u"Label_o"_s, u"Quillmarsh-Old"_s},
                                                    {u"Label_f"_s, u"QM-Finance"_s},
                                                    {u"Label_u"_s, u"Blue"_s}};
    for (const auto& [id, name] : labels)
        gmail.addLabel(id, name);
    const QList<std::tuple<QString, QString, QList<SecondaryLabel>>> stored{
        {u"work"_s, u"Work"_s, {}},
        {u"both"_s, u"Work"_s, {SecondaryLabel::finance}},
        {u"bills"_s, u"Bills"_s, {SecondaryLabel::finance}},
        {u"old"_s, u"Old"_s, {}},
    };
    for (const auto& [id, category, secondary] : stored) {
        gmail.addMessage(FakeGmailServer::message(id, 1'741'600'000'000));
        Email email = StoreFixture::email(id, rig.account.id);
        email.category = category;
        email.secondaryLabels = secondary;
        rig.store.db().saveEmail(email);
    }
    waitForTask(rig.providers.service.refreshGmailLabelCache(rig.account, {}));
    for (const auto& [id, name] : labels) {
        if (name == renamed)
            gmail.renameLabel(id, u"Renamed elsewhere"_s);
    }
    waitForTask(rig.providers.service.refreshGmailLabelCache(rig.account, {}));
    const QSet<QString> userCategories{u"Work"_s, u"Bills"_s};
    const auto retryWrites = [&rig, &gmail, &userCategories] {
        gmail.http().clearRequests();
        waitForTask(rig.writeBack.retryPending(rig.account, {}, {}, userCategories));
        QStringList ids;
        for (const RecordedRequest& request : gmail.http().requests()) {
            if (request.path.endsWith(u"/modify"_s))
                ids.append(request.path.section(u'/', -2, -2));
        }
        ids.sort();
        return ids;
    };

    QCOMPARE(retryWrites(), written);
    QVERIFY(rig.pending().isEmpty());
    QCOMPARE(retryWrites(), QStringList());
}

void TestDurableCategoryWriteBack::overlappingWritesLeaveTheNewestPending()
{
    Rig rig;
    // The first modify to arrive is applied only after the second one.
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        bool secondApplied = false;
    };
    auto gate = std::make_shared<Gate>();
    FakeHttpServer& http = rig.providers.gmail.http();
    http.setInterceptor([gate, &http](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.method != "POST" || request.path != modifyPath)
            return std::nullopt;
        std::unique_lock lock(gate->mutex);
        const int position = ++gate->arrived;
        // The second one, dispatched to the routes below.
        if (position > 2)
            return std::nullopt;
        if (position == 1) {
            gate->changed.wait_for(lock, std::chrono::seconds(10), [&gate] { return gate->secondApplied; });
            return std::nullopt;
        }
        lock.unlock();
        const FakeResponse answer = http.dispatch(request);
        lock.lock();
        gate->secondApplied = true;
        gate->changed.notify_all();
        return answer;
    });

    bool firstDone = false;
    bool secondDone = false;
    const auto first = settle(rig.writeBack.applyCategory(rig.message(), u"Work"_s, rig.account, {}), &firstDone);
    QTRY_COMPARE(http.requests("POST", modifyPath).size(), 1);
    // Meanwhile the user recategorises the message.
    const Email recategorised = rig.message(u"Bills"_s);
    rig.store.db().saveEmail(recategorised);
    const auto second = settle(rig.writeBack.applyCategory(recategorised, u"Bills"_s, rig.account, {}), &secondDone);
    QTRY_VERIFY(firstDone && secondDone);
    QVERIFY(rig.written().contains(u"Quillmarsh-Work"_s));

    QCOMPARE(rig.pending(), QStringList{u"m1 Bills: "_s});
    QCOMPARE(rig.retry().written, 1);
    QCOMPARE(rig.written(), QStringList{u"Quillmarsh-Bills"_s});
    QCOMPARE(rig.pending(), QStringList());
}

void TestDurableCategoryWriteBack::deletingTheMessageDropsItsPendingWrite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("leftForTheOtherAccount");

    // m3's write was recorded and the program stopped before storing m3.
    const QString m2 = u"m2 Work: "_s;
    const QString m3 = u"m3 Work: "_s;
    QTest::addRow("one message") << u"deleteEmail"_s << QStringList{m2, m3} << QStringList();
    QTest::addRow("the account's mail") << u"deleteAllEmails"_s << QStringList() << QStringList();
    QTest::addRow("archived mail purged") << u"purge"_s << QStringList{m2, m3} << QStringList();
    QTest::addRow("orphans of no account") << u"orphans"_s << QStringList{m3} << QStringList();
    // Not a deletion: the messages move to the other account, their writes along.
    QTest::addRow("moved to another account") << u"move"_s << QStringList{m3} << QStringList{u"m1 Work: "_s, m2};
}

void TestDurableCategoryWriteBack::deletingTheMessageDropsItsPendingWrite()
{
    QFETCH(QString, path);
    QFETCH(QStringList, leftForTheOtherAccount);
    Rig rig;
    const QUuid other = QUuid::createUuid();
    DatabaseService& db = rig.store.db();
    Email archived = rig.message(u"Work"_s);
    archived.inInbox = false;
    archived.archivedAt = StoreFixture::start.addDays(-40);
    db.saveEmail(archived);
    Email kept = StoreFixture::email(u"m2"_s, rig.account.id);
    kept.inInbox = true;
    db.saveEmail(kept);
    for (const QString& id : {u"m1"_s, u"m2"_s, u"m3"_s})
        (void)rig.writeBack.store().record({id, rig.account.id}, u"Work"_s, {});

    if (path == u"deleteEmail")
        db.deleteEmail(u"m1"_s, rig.account.id);
    else if (path == u"deleteAllEmails")
        db.deleteAllEmails(rig.account.id);
    else if (path == u"purge")
        QCOMPARE(db.purgeArchivedEmails(DatabaseService::archivedMailCutoff(StoreFixture::start)), 1);
    else if (path == u"orphans")
        QCOMPARE(db.reassociateOrphanedEmails({other}, {}).deleted, 2);
    else
        QCOMPARE(db.bulkReassociateEmails(rig.account.id, other), 2);

    QTEST(rig.pending(), "left");
    rig.account.id = other;
    QCOMPARE(rig.pending(), leftForTheOtherAccount);
}

void TestDurableCategoryWriteBack::aStopEndsTheWriteInItsRateLimitWait_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("retried");
    const QString labels = FakeGmailServer::labelsPath.toString();
    const QString categories = u"/v1.0/me/outlook/masterCategories"_s;
    const QString message = u"/v1.0/me/messages/m1"_s;
    QTest::addRow("gmail label list") << EmailProvider::gmail << QByteArray("GET") << labels << false;
    QTest::addRow("gmail label creation") << EmailProvider::gmail << QByteArray("POST") << labels << false;
    QTest::addRow("gmail modify") << EmailProvider::gmail << QByteArray("POST") << modifyPath << false;
    QTest::addRow("gmail modify, pending write") << EmailProvider::gmail << QByteArray("POST") << modifyPath << true;
    QTest::addRow("outlook category list") << EmailProvider::office365 << QByteArray("GET") << categories << false;
    QTest::addRow("outlook category creation") << EmailProvider::office365 << QByteArray("POST") << categories << false;
    QTest::addRow("outlook message read") << EmailProvider::office365 << QByteArray("GET") << message << false;
    QTest::addRow("outlook message update") << EmailProvider::office365 << QByteArray("PATCH") << message << false;
    QTest::addRow("outlook message update, pending write")
        << EmailProvider::office365 << QByteArray("PATCH") << message << true;
}

// A write-back that the provider holds off with its longest Retry-After
// ends at once when its run stops, and sends nothing more: the write stays
// pending for a later run.
void TestDurableCategoryWriteBack::aStopEndsTheWriteInItsRateLimitWait()
{
    using namespace std::chrono_literals;
    QFETCH(EmailProvider, provider);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(bool, retried);
    Rig rig(provider);
    rig.providers.holdsWaits = true;
    const FakeResponse answer = tooManyRequests("300");
    if (provider == EmailProvider::gmail)
        rig.providers.gmail.failRequest(path, 1, answer, method, 4);
    else
        rig.providers.graph.failRequest(path, 1, answer, method, 4);
    const Email email = rig.message(u"Work"_s, {SecondaryLabel::finance});
    rig.store.db().saveEmail(email);
    CancelToken stop;
    bool done = false;
    if (retried) {
        (void)rig.writeBack.store().record(email.key(), u"Work"_s, email.secondaryLabels);
        (void)settle(retryStopping(&rig.writeBack, rig.account, stop), &done);
    } else {
        (void)settle(rig.writeBack.applyCategory(email, u"Work"_s, rig.account, {}, stop), &done);
    }
    QTRY_COMPARE(rig.providers.heldWaits.pending(), QList<std::chrono::milliseconds>{300s});

    stop.cancel();

    QTRY_VERIFY(done);
    QVERIFY(rig.providers.heldWaits.pending().isEmpty());
    const FakeHttpServer& server = provider == EmailProvider::gmail ? rig.providers.gmail.http()
                                                                    : rig.providers.graph.http();
    QCOMPARE(server.requests(method, path).size(), 1);
    QCOMPARE(rig.pending(), QStringList{u"m1 Work: Finance"_s});
}

void TestDurableCategoryWriteBack::retryEndingWithTheProgramFailsNothing_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addRow("gmail modify") << EmailProvider::gmail << QByteArray("POST") << modifyPath;
    QTest::addRow("outlook message update")
        << EmailProvider::office365 << QByteArray("PATCH") << u"/v1.0/me/messages/m1"_s;
}

// The program ends while a pending write is on its way: the write stays
// pending for the next start, and nothing is logged as failed.
void TestDurableCategoryWriteBack::retryEndingWithTheProgramFailsNothing()
{
    QFETCH(EmailProvider, provider);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    Rig rig(provider);
    FakeHttpServer& server = provider == EmailProvider::gmail ? rig.providers.gmail.http() : rig.providers.graph.http();
    server.hold(method, path);
    const Email email = rig.message(u"Work"_s);
    rig.store.db().saveEmail(email);
    (void)rig.writeBack.store().record(email.key(), u"Work"_s, {});
    LogCapture log;
    bool done = false;
    (void)settle(retryStopping(&rig.writeBack, rig.account, {}), &done);
    QTRY_COMPARE(server.requests(method, path).size(), 1);

    PendingWork::finishAll();

    QTRY_VERIFY(done);
    QCOMPARE(log.failures().join(u" / "_s), QString());
    QCOMPARE(rig.pending(), QStringList{u"m1 Work: "_s});
}

void TestDurableCategoryWriteBack::aWriteIsJudgedByItsStatus_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addColumn<bool>("oversizedMessage");
    QTest::addColumn<bool>("scriptedAnswer");

    // Graph answers an update with the whole message unless asked for no body.
    QTest::addRow("outlook, a message too large to send back") << EmailProvider::office365 << true << false;
    QTest::addRow("outlook, an answer that cannot be unpacked") << EmailProvider::office365 << false << true;
    QTest::addRow("gmail, an answer that cannot be unpacked") << EmailProvider::gmail << false << true;
}

// The provider applied the write and said so with its status; the answer's
// body, which the write does not need, cannot be read. The write is done,
// and its record goes.
void TestDurableCategoryWriteBack::aWriteIsJudgedByItsStatus()
{
    QFETCH(EmailProvider, provider);
    QFETCH(bool, oversizedMessage);
    QFETCH(bool, scriptedAnswer);
    Rig rig(provider);
    if (oversizedMessage)
        rig.providers.graph.addInboxMessage(u"me"_s,
                                            FakeGraphServer::oversizedMessage(u"m2"_s, u"2025-03-10T10:00:00Z"_s));
    const QString id = oversizedMessage ? u"m2"_s : u"m1"_s;
    if (scriptedAnswer && provider == EmailProvider::gmail)
        rig.providers.gmail.failRequest(FakeGmailServer::modifyPathPattern.toString(), 1, unreadable(200), "POST");
    else if (scriptedAnswer)
        rig.providers.graph.failRequest(FakeGraphServer::messagePathPattern.toString(), 1, unreadable(200), "PATCH");
    const Email email = StoreFixture::email(id, rig.account.id);
    rig.store.db().saveEmail(email);

    QCOMPARE(outcomeOf(rig.writeBack.applyCategory(email, u"Work"_s, rig.account, {})), u"ok"_s);

    QCOMPARE(rig.pending(), QStringList());
    if (oversizedMessage)
        QCOMPARE(rig.providers.graph.inboxMessage(u"me"_s, id)->value(u"categories").toVariant().toStringList(),
                 QStringList{u"Quillmarsh-Work"_s});
}

void TestDurableCategoryWriteBack::aWriteThatKeepsFailingIsToldInWordsThatHold_data()
{
    QTest::addColumn<EmailProvider>("provider");
    // 0: the message's categories in an answer that cannot be unpacked.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("cause");

    QTest::addRow("office 365 in trouble")
        << EmailProvider::office365 << 500 << u"Office 365 is having problems at the moment."_s;
    QTest::addRow("gmail in trouble") << EmailProvider::gmail << 503 << u"Gmail is having problems at the moment."_s;
    QTest::addRow("gmail refuses") << EmailProvider::gmail << 400 << u"Gmail refused the request."_s;
    QTest::addRow("office 365 reply too large")
        << EmailProvider::office365 << 0 << u"The server's reply is too large to download."_s;
}

// The user hears of a write that keeps failing from its third failure on, in
// words that stay true for as long as they show: what went wrong, without
// the provider's advice to try again, which does not apply.
void TestDurableCategoryWriteBack::aWriteThatKeepsFailingIsToldInWordsThatHold()
{
    QFETCH(EmailProvider, provider);
    QFETCH(int, status);
    QFETCH(QString, cause);
    Rig rig(provider);
    const int times = 100;
    if (provider == EmailProvider::gmail)
        rig.providers.gmail.failRequest(FakeGmailServer::modifyPathPattern.toString(), 1,
                                        FakeGmailServer::error(status, u"x"_s, u"x"_s), "POST", times);
    else if (status == 0)
        rig.providers.graph.failRequest(u"/v1.0/me/messages/m1"_s, 1, unreadable(200), "GET", times);
    else
        rig.providers.graph.failRequest(u"/v1.0/me/messages/m1"_s, 1, FakeGraphServer::error(status, u"x"_s, u"x"_s),
                                        "PATCH", times);
    rig.store.db().saveEmail(rig.message(u"Work"_s));
    (void)rig.writeBack.store().record({u"m1"_s, rig.account.id}, u"Work"_s, {});
    QSignalSpy reported(&rig.writeBack, &DurableCategoryWriteBack::failingWritesChanged);

    for (int pass = 0; pass < DurableCategoryWriteBack::reportedAfter; ++pass) {
        const bool failing = pass + 1 == DurableCategoryWriteBack::reportedAfter;
        QCOMPARE(rig.retry().failing, failing ? 1 : 0);
        QCOMPARE(reported.last().at(0).value<QUuid>(), rig.account.id);
        QCOMPARE(lastTold(reported).size(), failing ? 1 : 0);
        rig.providers.clock.advance(60 * 60 * 24);
    }

    const QList<FailingCategoryWrite> told{{u"Subject of m1"_s, cause}};
    QCOMPARE(lastTold(reported), told);
    QVERIFY2(!cause.contains(u"try again"_s, Qt::CaseInsensitive), qPrintable(cause));
}

// One pending write fails on every try, its message's categories sent in an
// answer that cannot be unpacked: the account's other pending writes still
// reach the mailbox. The
// failing one is tried again less and less often, and the user hears of it
// from its third failure in a row until it is written.
void TestDurableCategoryWriteBack::aWriteThatKeepsFailingHoldsUpNoOther()
{
    Rig rig(EmailProvider::office365);
    rig.providers.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(u"m0"_s, u"2025-03-10T08:00:00Z"_s));
    const QString failing = u"/v1.0/me/messages/m0"_s;
    rig.providers.graph.failRequest(failing, 1, unreadable(200), "GET", 4);
    for (const QString& id : {u"m0"_s, u"m1"_s}) {
        rig.store.db().saveEmail(StoreFixture::email(id, rig.account.id));
        (void)rig.writeBack.store().record({id, rig.account.id}, u"Work"_s, {});
    }
    QSignalSpy reported(&rig.writeBack, &DurableCategoryWriteBack::failingWritesChanged);
    const auto tries = [&rig, &failing] { return rig.providers.graph.http().requests("GET", failing).size(); };

    const DurableCategoryWriteBack::RetryResult first = rig.retry();

    QCOMPARE(first.written, 1);
    QCOMPARE(rig.written(), QStringList{u"Quillmarsh-Work"_s});
    QCOMPARE(rig.pending(), QStringList{u"m0 Work: "_s});
    QCOMPARE(tries(), 1);
    // The passes that follow at once leave it alone.
    (void)rig.retry();
    QCOMPARE(tries(), 1);

    // Due after 15 minutes, then an hour, then four hours.
    for (const int minutes : {15, 60, 240}) {
        rig.providers.clock.advance(60 * minutes - 1);
        (void)rig.retry();
        QCOMPARE(lastTold(reported).size(), tries() >= DurableCategoryWriteBack::reportedAfter ? 1 : 0);
        rig.providers.clock.advance(1);
        const qsizetype before = tries();
        const DurableCategoryWriteBack::RetryResult retried = rig.retry();
        QCOMPARE(tries(), before + 1);
        QCOMPARE(retried.failing, tries() >= DurableCategoryWriteBack::reportedAfter ? 1 : 0);
    }
    QCOMPARE(reported.last().at(0).value<QUuid>(), rig.account.id);
    const QList<FailingCategoryWrite> told = lastTold(reported);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().subject, u"Subject of m0"_s);
    QVERIFY(told.first().reason);

    // Written at last: the problem is over.
    rig.providers.clock.advance(60 * 60 * 16);
    QCOMPARE(rig.retry().written, 1);
    QCOMPARE(rig.pending(), QStringList());
    QCOMPARE(lastTold(reported), QList<FailingCategoryWrite>());
}

void TestDurableCategoryWriteBack::aStoredRetryDateNeverSilencesAWrite_data()
{
    using namespace std::chrono_literals;
    QTest::addColumn<qint64>("storedFailures");
    // From now; none: no date stored.
    QTest::addColumn<std::optional<std::chrono::seconds>>("storedRetryAfter");
    QTest::addColumn<bool>("tried");
    QTest::addColumn<int>("failures");
    QTest::addColumn<std::optional<std::chrono::seconds>>("retryAfter");
    // Told as failing: three failures in a row or more, tried now or not.
    QTest::addColumn<bool>("reported");
    using Wait = std::optional<std::chrono::seconds>;
    const qint64 largest = std::numeric_limits<int>::max();
    const Wait day = 24h;

    QTest::addRow("no date") << qint64(0) << Wait() << true << 1 << Wait(15min) << false;
    QTest::addRow("date passed") << qint64(2) << Wait(-1s) << true << 3 << Wait(4h) << true;
    QTest::addRow("date now") << qint64(1) << Wait(0s) << true << 2 << Wait(1h) << false;
    QTest::addRow("date ahead within its wait") << qint64(1) << Wait(15min) << false << 1 << Wait(15min) << false;
    QTest::addRow("a day ahead, the longest wait") << qint64(9) << day << false << 9 << day << true;
    // A clock that ran ahead at a failure and was put back, or a store
    // restored from elsewhere: due, not silenced for good.
    QTest::addRow("past the longest wait by a second")
        << qint64(9) << Wait(day.value() + 1s) << true << 10 << day << true;
    QTest::addRow("years ahead") << qint64(1) << Wait(24h * 365 * 10) << true << 2 << Wait(1h) << false;
    QTest::addRow("the largest count") << largest << Wait(-1s) << true << int(largest) << day << true;
    QTest::addRow("a count past the largest") << (qint64(1) << 40) << Wait(-1s) << true << int(largest) << day << true;
}

// A pending write as the store holds it, with any date and count: it is
// tried once due, or once its date lies beyond the longest wait, every
// failure counts on without overflowing, and from the third failure on the
// user is told of it, tried now or not.
void TestDurableCategoryWriteBack::aStoredRetryDateNeverSilencesAWrite()
{
    QFETCH(qint64, storedFailures);
    QFETCH(std::optional<std::chrono::seconds>, storedRetryAfter);
    QFETCH(bool, tried);
    QFETCH(int, failures);
    QFETCH(std::optional<std::chrono::seconds>, retryAfter);
    QFETCH(bool, reported);
    Rig rig;
    rig.providers.gmail.failRequest(FakeGmailServer::modifyPathPattern.toString(), 1,
                                    FakeGmailServer::error(500, u"Backend Error"_s, u"INTERNAL"_s), "POST", 10);
    rig.store.db().saveEmail(rig.message(u"Work"_s));
    (void)rig.writeBack.store().record({u"m1"_s, rig.account.id}, u"Work"_s, {});
    const QDateTime now = rig.providers.clock.now();
    const auto at = [&now](const std::optional<std::chrono::seconds>& wait) {
        return wait ? std::optional(now.addSecs(wait->count())) : std::nullopt;
    };
    rig.store.db()
        .persistentContainer()
        .connection()
        .prepare(u"UPDATE PendingWriteBack SET failures = ?, retryAfter = ?"_s)
        .bindAll(storedFailures, at(storedRetryAfter))
        .run();
    QSignalSpy told(&rig.writeBack, &DurableCategoryWriteBack::failingWritesChanged);

    const DurableCategoryWriteBack::RetryResult result = rig.retry();

    QCOMPARE(rig.providers.gmail.http().requests("POST", modifyPath).size(), tried ? 1 : 0);
    QCOMPARE(result.pending, 1);
    const QList<PendingWriteBackStore::Entry> left = rig.writeBack.store().pending(rig.account.id);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().failures, failures);
    QCOMPARE(left.first().retryAfter, at(retryAfter));
    QCOMPARE(lastTold(told).size(), reported ? 1 : 0);
}

QM_TEST_MAIN(TestDurableCategoryWriteBack)

} // namespace tst_durablecategorywriteback
#include "tst_durablecategorywriteback.moc"
