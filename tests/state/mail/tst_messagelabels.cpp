/*
 * Checks that labels saved on one message reach that account's copy in the loaded list, the cache,
 * the database row and the provider, and leave a second account's message with the same id alone.
 * Each test builds a Rig, which seeds a fake Gmail or Office 365 server, a real store and the
 * in-memory mail state. Labels then go in through MessageLabels, and the test reads the places
 * back one by one. Where a provider write is expected, saving goes through a helper that waits for
 * the write-back to finish, so the checks see its settled result.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "fakes/MailServiceRig.h"
#include "state/AccountsRig.h"

#include "services/store/MailCacheFiles.h"
#include "services/sync/DurableCategoryWriteBack.h"

#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/mail/MessageLabels.h"

#include <QJsonArray>
#include <QSignalSpy>

namespace tst_messagelabels {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString messageId = u"m1"_s;
// Compared as lists, so the saved order has to survive the store and the provider round trip as
// well.
const QList<SecondaryLabel> chosen{SecondaryLabel::travel, SecondaryLabel::finance};

// One message of a Gmail or Office 365 account on its provider, stored and
// loaded by a started program (a real store file and settings document),
// and the same message id held by a second account, stored, loaded and
// cached.
struct Rig
{
    // Members are built in declaration order: the write-back needs the provider and the database,
    // and the labels need the program state and the write-back, so keep dependents below what they
    // refer to.
    MailServiceRig provider;
    AccountsRig program;
    EmailAccount account;
    QUuid twinAccount = QUuid::createUuid();
    DurableCategoryWriteBack writeBack{provider.service, program.database};
    MessageLabels labels{{*program.state().mail(), *program.state().accounts()},
                         {writeBack, program.database, program.refreshTokens}};
    QUuid customLabel = QUuid::createUuid();
    Email email;

    explicit Rig(EmailProvider kind, const std::optional<QString>& category = u"Work"_s)
        : account(kind == EmailProvider::gmail ? provider.gmailAccount() : provider.office365Account())
    {
        // The message has to exist at the provider before a save, or the write-back would have
        // nothing to label.
        if (kind == EmailProvider::gmail)
            provider.gmail.addMessage(FakeGmailServer::message(messageId, 1'741'600'000'000));
        else
            provider.graph.addInboxMessage(u"me"_s, FakeGraphServer::message(messageId, u"2025-03-10T09:00:00Z"_s));
        program.state().accounts()->setAccounts({account});
        email.id = messageId;
        email.providerAccountId = account.id;
        email.subject = u"Flight receipt"_s;
        email.category = category;
        // One day before start, which falls inside the window of two days that rows() fetches.
        email.receivedDate = AccountsRig::start.addDays(-1);
        // Same id, different account: only the account half of the key tells the two apart, so
        // code that matches on the id alone would touch both.
        Email twin = email;
        twin.providerAccountId = twinAccount;
        twin.secondaryLabels = {SecondaryLabel::shopping};
        program.database.setActiveAccountIds({account.id, twinAccount});
        program.database.saveEmail(email);
        program.database.saveEmail(twin);
        MailState& mail = *program.state().mail();
        mail.setEmails({email, twin});
        mail.cacheCategorizedEmail(twin);
    }

    [[nodiscard]] QList<Email> rows(const QUuid& accountId)
    {
        return program.database.fetchEmails(accountId, AccountsRig::start.addDays(-2), AccountsRig::start);
    }
    [[nodiscard]] const Email& loaded(const QUuid& accountId)
    {
        const MailState& mail = *program.state().mail();
        // The message must be in the loaded list, since at() does not accept the index of a
        // missing one.
        return mail.emails().at(mail.indexOf(messageId, accountId));
    }
    // Saves the labels and waits for the provider's answer.
    void save()
    {
        // The spy is attached before saving so that no signal is missed. The wait counts only
        // signals that arrive while it runs the event loop.
        QSignalSpy done(&labels, &MessageLabels::writeBackFinished);
        QVERIFY(labels.save(email.key(), chosen, {customLabel}));
        QVERIFY(done.wait(60000));
    }
    // The names the provider now files the message under.
    [[nodiscard]] QStringList providerNames()
    {
        // Office 365 keeps category names on the message itself. Gmail keeps label ids there, so
        // the names have to be looked up in the account's label list.
        if (account.provider == EmailProvider::office365) {
            QStringList names;
            for (const QJsonValue& name :
                 provider.graph.inboxMessage(u"me"_s, messageId)->value(u"categories"_s).toArray())
                names.append(name.toString());
            return names;
        }
        // A message unknown to the provider yields no ids, and so an empty list of names.
        const QStringList ids = provider.gmail.messageLabelIds(messageId).value_or(QStringList());
        QStringList names;
        for (const QJsonObject& label : provider.gmail.labels()) {
            if (ids.contains(label.value(u"id"_s).toString()))
                names.append(label.value(u"name"_s).toString());
        }
        return names;
    }
};

} // namespace

// Declared in a source file with Q_OBJECT, so the moc output has to be included at the end.
class TestMessageLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLabelsReachOnlyTheirCopy_data();
    void theLabelsReachOnlyTheirCopy();
    void aDeletedRowIsNotStoredAgain();
    void aMessageWithoutCategoryKeepsItsLabelsHere();
    void theLabelsOfAnOldMessageSurviveAReload();
};

void TestMessageLabels::theLabelsReachOnlyTheirCopy_data()
{
    QTest::addColumn<EmailProvider>("provider");
    QTest::addRow("gmail") << EmailProvider::gmail;
    QTest::addRow("office 365") << EmailProvider::office365;
}

void TestMessageLabels::theLabelsReachOnlyTheirCopy()
{
    QFETCH(EmailProvider, provider);
    Rig rig(provider);
    // Read at the provider since the list was loaded: the loaded copy is stale.
    rig.program.database.updateReadState({rig.email.key()}, true);

    rig.save();

    const QList<QUuid> customIds{rig.customLabel};
    QCOMPARE(rig.loaded(rig.account.id).secondaryLabels, chosen);
    QCOMPARE(rig.loaded(rig.account.id).customLabelIds, customIds);
    QCOMPARE(rig.loaded(rig.twinAccount).secondaryLabels, QList<SecondaryLabel>{SecondaryLabel::shopping});
    const EmailsByKey& cache = rig.program.state().mail()->categorizedEmails();
    // value() gives a default Email for a missing key, so this also fails if the message never
    // entered the cache.
    QCOMPARE(cache.value(rig.email.key()).secondaryLabels, chosen);
    QCOMPARE(cache.value(rig.email.key()).customLabelIds, customIds);
    QCOMPARE(cache.value({messageId, rig.twinAccount}).secondaryLabels,
             QList<SecondaryLabel>{SecondaryLabel::shopping});

    const Email row = rig.rows(rig.account.id).constFirst();
    QCOMPARE(row.secondaryLabels, chosen);
    QCOMPARE(row.customLabelIds, customIds);
    // The loaded copy still says unread. Saving that whole copy over the row would undo the read
    // state, so this holds only if the row's own value is kept.
    QVERIFY(row.isRead);
    QCOMPARE(row.category, u"Work"_s);
    const Email twinRow = rig.rows(rig.twinAccount).constFirst();
    QCOMPARE(twinRow.secondaryLabels, QList<SecondaryLabel>{SecondaryLabel::shopping});
    QVERIFY(twinRow.customLabelIds.isEmpty());

    const QStringList names = rig.providerNames();
    // Checks for presence only, so other labels on the message do no harm. The category and the
    // two secondary labels carry different prefixes.
    for (const QString& name : {u"Quillmarsh-Work"_s, u"QM-Travel"_s, u"QM-Finance"_s})
        QVERIFY2(names.contains(name), qPrintable(names.join(u", "_s)));
    // Nothing may stay queued once the provider has answered.
    QVERIFY(rig.writeBack.store().pending(rig.account.id).isEmpty());
}

void TestMessageLabels::aDeletedRowIsNotStoredAgain()
{
    Rig rig(EmailProvider::gmail);
    // Only the stored row goes; the message stays in the loaded list, so the save still finds it
    // there.
    rig.program.database.deleteEmail(messageId, rig.account.id);

    rig.save();

    QVERIFY(rig.rows(rig.account.id).isEmpty());
    QCOMPARE(rig.rows(rig.twinAccount).size(), 1);
    QCOMPARE(rig.loaded(rig.account.id).secondaryLabels, chosen);
}

void TestMessageLabels::aMessageWithoutCategoryKeepsItsLabelsHere()
{
    Rig rig(EmailProvider::gmail, std::nullopt);

    // Called directly rather than through the helper, because without a write-back there is no
    // provider answer to wait for.
    QVERIFY(rig.labels.save(rig.email.key(), chosen, {}));

    QCOMPARE(rig.rows(rig.account.id).constFirst().secondaryLabels, chosen);
    // A write-back is recorded before anything is sent; none was.
    QVERIFY(rig.writeBack.store().pending(rig.account.id).isEmpty());
    QCOMPARE(rig.provider.gmail.http().requests().size(), 0);
}

// The cache at rest keeps only the newest messages; the labels of an older
// one must come back from its stored row.
void TestMessageLabels::theLabelsOfAnOldMessageSurviveAReload()
{
    Rig rig(EmailProvider::office365);
    MailState& mail = *rig.program.state().mail();
    QHash<EmailKey, Email> cache;
    const QUuid elsewhere = QUuid::createUuid();
    for (qsizetype index = 0; index < MailCacheFiles::capacity; ++index) {
        Email newer;
        newer.id = u"newer%1"_s.arg(index);
        newer.providerAccountId = elsewhere;
        // Entries run from one second before start to capacity seconds before it. The rig's
        // message is 86,400 seconds old, so it is the oldest as long as capacity stays below that.
        newer.receivedDate = AccountsRig::start.addSecs(-index - 1);
        cache.insert(newer.key(), newer);
    }
    mail.setCategorizedEmails(cache);

    rig.save();
    // Flush before emptying, so that the load below reads back what the full cache left at rest.
    mail.flushCaches();
    mail.setCategorizedEmails({});
    waitForTask(mail.loadCategorizedEmails());
    // Confirms the premise: the labels checked at the end cannot have come from the cache.
    QVERIFY(!mail.categorizedEmails().contains(rig.email.key()));
    mail.setEmails({});
    // With one account active, the twin's row stays out and exactly one message is expected.
    mail.setActiveAccounts({rig.account});
    waitForTask(mail.loadEmailsFromDatabase(true));

    QCOMPARE(mail.emails().size(), 1);
    QCOMPARE(mail.emails().constFirst().secondaryLabels, chosen);
    QCOMPARE(mail.emails().constFirst().customLabelIds, QList<QUuid>{rig.customLabel});
}

QM_TEST_MAIN(TestMessageLabels)

} // namespace tst_messagelabels
#include "tst_messagelabels.moc"
