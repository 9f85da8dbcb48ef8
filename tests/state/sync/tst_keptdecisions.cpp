#include "TestMain.h"
#include "WaitForTask.h"
#include "state/BackgroundRig.h"

#include "platform/sqlite/SqliteConnection.h"
#include "services/store/PendingWriteBackStore.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/bulk/BulkRecategorisation.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageLabels.h"
#include "state/sync/BackgroundReassessment.h"

#include <QSignalSpy>

#include <sqlite3.h>

namespace tst_keptdecisions {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// What a program killed at any moment leaves of one message on disk: its
// stored category and labels, and whether a write-back is recorded for it.
// Read by a connection of its own just before each commit of the store's
// connection (what a kill then leaves is what was committed before), and
// once more at the end.
class KillPoints
{
public:
    struct Moment
    {
        QString row;
        bool recorded = false;
    };

    KillPoints(DatabaseService& database, QString id)
        : m_path(database.storePath())
        , m_id(std::move(id))
        , m_handle(database.persistentContainer().connection().handle())
    {
        sqlite3_commit_hook(m_handle, &KillPoints::beforeCommit, this);
    }
    ~KillPoints() { sqlite3_commit_hook(m_handle, nullptr, nullptr); }

    KillPoints(const KillPoints&) = delete;
    KillPoints& operator=(const KillPoints&) = delete;

    [[nodiscard]] Moment now() const
    {
        SqliteConnection reader = SqliteConnection::open(m_path, SqliteConnection::OpenMode::readOnly);
        SqliteStatement row = reader.prepare(
            u"SELECT coalesce(category, '') || ' ' || coalesce(secondaryLabels, '') FROM EmailEntity WHERE id = ?"_s);
        row.bindAll(m_id);
        Moment moment;
        moment.row = row.step() ? row.text(0) : QString();
        SqliteStatement pending = reader.prepare(u"SELECT count(*) FROM PendingWriteBack WHERE messageId = ?"_s);
        pending.bindAll(m_id);
        moment.recorded = pending.step() && pending.integer(0) > 0;
        return moment;
    }

    QList<Moment> moments;

private:
    static int beforeCommit(void* self)
    {
        auto* points = static_cast<KillPoints*>(self);
        points->moments.append(points->now());
        return 0;
    }

    QString m_path;
    QString m_id;
    sqlite3* m_handle;
};

// Each way a decision about a message reaches its stored row, with what ends
// its write-back attempt.
struct Decisions
{
    explicit Decisions(BackgroundRig& rig)
        : recategorisation(
            {*rig.state().mail(), *rig.state().tasks(), *rig.state().preferences(), *rig.state().accounts()},
            {rig.taskService, *rig.writeBack, rig.db(), rig.program.refreshTokens, rig.program.clock.clock()})
        , bulk({*rig.state().mail(), *rig.state().preferences(), *rig.state().accounts(), *rig.state().processing()},
               {*rig.writeBack, rig.db(), rig.program.refreshTokens, rig.program.clock.clock()})
        , labels({*rig.state().mail(), *rig.state().accounts()}, {*rig.writeBack, rig.db(), rig.program.refreshTokens})
        , reassessment(
              {*rig.state().mail(), *rig.state().preferences(), *rig.state().accounts(), *rig.state().processing()},
              {*rig.writeBack, rig.db(), rig.program.refreshTokens, rig.program.clock.clock()})
    {
    }

    EmailRecategorisation recategorisation;
    BulkRecategorisation bulk;
    MessageLabels labels;
    BackgroundReassessment reassessment;
};

} // namespace

class TestKeptDecisions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aStoredDecisionIsNeverWithoutItsRecord_data();
    void aStoredDecisionIsNeverWithoutItsRecord();
};

void TestKeptDecisions::aStoredDecisionIsNeverWithoutItsRecord_data()
{
    QTest::addColumn<QString>("path");
    QTest::addRow("background categorisation") << u"background"_s;
    QTest::addRow("reassessment") << u"reassessment"_s;
    QTest::addRow("the user's recategorisation") << u"user"_s;
    QTest::addRow("bulk recategorisation") << u"bulk"_s;
    QTest::addRow("the user's labels") << u"labels"_s;
}

// The store takes a message's new category or labels and the record of
// their write-back in one commit: a kill at any moment leaves either the old
// row, or the new one with its record, which a later pass writes to the
// mailbox. The provider refuses every write here, so the record must stay.
void TestKeptDecisions::aStoredDecisionIsNeverWithoutItsRecord()
{
    QFETCH(QString, path);
    BackgroundRig rig;
    const EmailAccount account = rig.provider.gmailAccount();
    rig.state().accounts()->setAccounts({account});
    rig.ollama.setGenerateReply(u"Bills | Labels: Finance | ActionRequired: no"_s);
    rig.provider.gmail.addMessage(FakeGmailServer::message(u"m1"_s, rig.now().toMSecsSinceEpoch()));
    rig.provider.gmail.http().setInterceptor([](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.method != "POST" || !request.path.endsWith(u"/modify"_s))
            return std::nullopt;
        return FakeGmailServer::error(503, u"Backend error"_s, u"UNAVAILABLE"_s);
    });
    Email email = rig.email(u"m1"_s, account);
    if (path != u"background"_s)
        email.category = u"Work"_s;
    rig.storeAndLoad({email});
    Decisions decisions(rig);
    const QSignalSpy userWrote(&decisions.recategorisation, &EmailRecategorisation::writeBackFinished);
    const QSignalSpy bulkWrote(&decisions.bulk, &BulkRecategorisation::writeBackFinished);
    const QSignalSpy labelsWrote(&decisions.labels, &MessageLabels::writeBackFinished);
    const QSignalSpy reassessed(&decisions.reassessment, &BackgroundReassessment::runEnded);
    KillPoints kills(rig.db(), email.id);
    const KillPoints::Moment before = kills.now();

    if (path == u"background"_s) {
        QCOMPARE(waitForTask(rig.categorisation->performBackgroundCategorization(10)), 1);
    } else if (path == u"reassessment"_s) {
        QCOMPARE(decisions.reassessment.startBackgroundReassessment({email.key()}), 1);
        QTRY_COMPARE(reassessed.size(), 1);
    } else if (path == u"user"_s) {
        decisions.recategorisation.recategorizeEmail(email, u"Bills"_s);
        QTRY_COMPARE(userWrote.size(), 1);
    } else if (path == u"bulk"_s) {
        QCOMPARE(decisions.bulk.recategorize({email}, u"Bills"_s), 1);
        QTRY_COMPARE(bulkWrote.size(), 1);
    } else {
        QVERIFY(decisions.labels.save(email.key(), {SecondaryLabel::finance}, {}));
        QTRY_COMPARE(labelsWrote.size(), 1);
    }
    kills.moments.append(kills.now());

    QVERIFY(!rig.provider.gmail.http().requests("POST", u"/gmail/v1/users/me/messages/m1/modify"_s).isEmpty());
    QVERIFY(kills.moments.constLast().row != before.row);
    for (const KillPoints::Moment& moment : std::as_const(kills.moments)) {
        if (moment.row != before.row)
            QVERIFY2(moment.recorded, qPrintable(u"stored without its write-back: "_s + moment.row));
    }
    QCOMPARE(rig.writeBack->store().pending(account.id).size(), 1);
}

QM_TEST_MAIN(TestKeptDecisions)

} // namespace tst_keptdecisions
#include "tst_keptdecisions.moc"
