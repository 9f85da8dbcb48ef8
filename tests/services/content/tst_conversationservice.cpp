/*
 * Checks how e-mails are grouped into conversations, summarised and laid out as a timeline.
 * Compact message descriptions are expanded into full e-mails, which either go straight into the
 * batch summary or are saved to a store and read back through the service. A conversation is
 * identified by its id together with the account, and each message of a thread maps to the same
 * summary. The large table holds the rules for what counts as a reply, a forward or a new answer.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "store/StoreFixture.h"

#include "services/content/ConversationService.h"

namespace tst_conversationservice {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Two accounts, so that the same message id and conversation id can occur twice without meaning
// the same thread.
const QUuid accountA = QUuid::fromString(u"aaaaaaaa-1111-4111-8111-111111111111"_s);
const QUuid accountB = QUuid::fromString(u"bbbbbbbb-2222-4222-8222-222222222222"_s);

// Only the fields that matter to the rules. The order of the members counts, since the tests fill
// them by position: {u"s1"_s, 0, true} is a sent message at second 0 with the default subject "Re:
// Plans".
struct Message
{
    QString id;
    int seconds = 0;
    bool sent = false;
    QString subject = u"Re: Plans"_s;
    std::optional<QString> messageId = std::nullopt;
    std::optional<QString> inReplyTo = std::nullopt;
    std::optional<qint64> verb = std::nullopt;
};

// Expands a description on top of the fixture's e-mail. Account A and conversation "c1" are the
// defaults, so messages belong to one thread unless a test says otherwise.
Email email(const Message& m, const QUuid& account = accountA, const std::optional<QString>& conversation = u"c1"_s)
{
    Email email = StoreFixture::email(m.id, account, StoreFixture::start.addSecs(m.seconds));
    email.isSentByUser = m.sent;
    email.subject = m.subject;
    email.messageId = m.messageId;
    email.inReplyTo = m.inReplyTo;
    email.lastActionVerb = m.verb;
    email.conversationId = conversation;
    // Sent messages come from the user's own address; received ones keep the sender that the
    // fixture gives them.
    if (m.sent)
        email.from = {u"Me"_s, u"me@example.com"_s};
    return email;
}

QList<Email> threadOf(std::initializer_list<Message> messages)
{
    QList<Email> emails;
    for (const Message& m : messages)
        emails.append(email(m));
    return emails;
}

} // namespace

class TestConversationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summarisesAThread_data();
    void summarisesAThread();
    void keysByIdAndAccount();
    void aMessageWithoutASenderIsNoParticipant();
    void timelineComesFromTheStore();
};

// The three flags are the expected hasUserReply, hasForward and hasNewReply of the whole thread.
void TestConversationService::summarisesAThread_data()
{
    QTest::addColumn<QList<Email>>("emails");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("newReply");

    QTest::addRow("received only") << threadOf({{u"r1"_s}, {u"r2"_s, 60}}) << false << false << false;
    // The verb marks a received message as answered, so the thread counts as replied to although
    // it contains no sent message.
    QTest::addRow("received with the reply verb")
        << threadOf({{u"r1"_s, 0, false, u"Hi"_s, {}, {}, 261}}) << true << false << false;
    QTest::addRow("received with the forward verb")
        << threadOf({{u"r1"_s, 0, false, u"Hi"_s, {}, {}, 262}}) << false << true << false;
    QTest::addRow("sent Re:") << threadOf({{u"s1"_s, 0, true, u"Re: Plans"_s}}) << true << false << false;
    QTest::addRow("sent FW:") << threadOf({{u"s1"_s, 0, true, u"FW: Plans"_s}}) << false << true << false;
    // The prefix is matched with its case. A sent message that is not recognised as a forward
    // counts as a reply, whatever its subject says.
    QTest::addRow("sent fw: is no forward") << threadOf({{u"s1"_s, 0, true, u"fw: Plans"_s}}) << true << false << false;
    // Spaces and tabs before the prefix are skipped, but a line break is not, so the next row ends
    // up as a reply.
    QTest::addRow("blanks and a tab before Fwd:")
        << threadOf({{u"s1"_s, 0, true, u" \t Fwd: Plans"_s}}) << false << true << false;
    QTest::addRow("line break before Fwd:")
        << threadOf({{u"s1"_s, 0, true, u"\nFwd: Plans"_s}}) << true << false << false;
    // The received id "  <abc@x>" loses its blanks and brackets and then equals the In-Reply-To
    // "abc@x". That link makes the sent message a reply while its subject still makes it a
    // forward, so both flags are set.
    QTest::addRow("reply link through bracketed Message-ID") << threadOf(
        {{u"r1"_s, 0, false, u"Plans"_s, u"  <abc@x>\t"_s}, {u"s1"_s, 60, true, u"Fwd: Plans"_s, {}, u"abc@x"_s}})
                                                             << true << true << false;
    QTest::addRow("\"<>\" is the empty id")
        << threadOf({{u"r1"_s, 0, false, u"Plans"_s, u"<>"_s}, {u"s1"_s, 60, true, u"Fwd: Plans"_s, {}, u""_s}}) << true
        << true << false;
    // A received message is new only when it is strictly later than the last sent one: the same
    // second is not enough, one second more is.
    QTest::addRow("received at the same second as the last sent")
        << threadOf({{u"s1"_s, 0, true}, {u"r1"_s, 0}}) << true << false << false;
    QTest::addRow("received a second after the last sent")
        << threadOf({{u"s1"_s, 0, true}, {u"r1"_s, 1}}) << true << false << true;
    // By date alone r1 at second 60 would not be new, since s2 was sent at 120. Its In-Reply-To
    // names the sent message s1, and that link is enough to set the flag.
    QTest::addRow("answered by In-Reply-To, then the user wrote again")
        << threadOf({{u"s1"_s, 0, true, u"Plans"_s, u"<s1@me>"_s},
                     {u"r1"_s, 60, false, u"Re: Plans"_s, {}, u"<s1@me>"_s},
                     {u"s2"_s, 120, true}})
        << true << false << true;
}

void TestConversationService::summarisesAThread()
{
    QFETCH(QList<Email>, emails);
    QFETCH(bool, reply);
    QFETCH(bool, forward);
    QFETCH(bool, newReply);

    const QHash<EmailKey, ConversationSummary> summaries = ConversationService::batchConversationSummaries(emails);
    // One entry for each e-mail, not one for each thread, so a caller can look up the summary by
    // any message.
    QCOMPARE(summaries.size(), emails.size());
    const ConversationSummary summary = summaries.value(emails.constFirst().key());
    QCOMPARE(summary.hasUserReply, reply);
    QCOMPARE(summary.hasForward, forward);
    QCOMPARE(summary.hasNewReply, newReply);
    QCOMPARE(summary.messageCount, emails.size());
    for (const Email& e : emails)
        QCOMPARE(summaries.value(e.key()), summary);
}

// Four messages go in and three come out, as the one without a conversation id is left out. Both
// accounts use "m1" and "c1", yet the sent message in account B must not give account A a reply or
// a third message.
void TestConversationService::keysByIdAndAccount()
{
    // Listed before the earlier message in the batch below, so the result has to go by date and
    // not by position.
    Email later = email({u"m2"_s, 120});
    later.from = {u"Someone Else"_s, u"NEWS@example.com"_s};
    Email earlier = email({u"m1"_s, 0});
    earlier.from = {u"News"_s, u"news@Example.com"_s};
    const Email sameIdOtherAccount = email({u"m1"_s, 60, true, u"Re: Plans"_s}, accountB);
    const Email noThread = email({u"m3"_s, 30}, accountB, std::nullopt);

    const auto summaries =
        ConversationService::batchConversationSummaries({later, sameIdOtherAccount, earlier, noThread});

    QCOMPARE(summaries.size(), 3);
    QVERIFY(!summaries.contains(noThread.key()));
    const ConversationSummary a = summaries.value(earlier.key());
    QCOMPARE(a, summaries.value(later.key()));
    QCOMPARE(a.conversationId, u"c1"_s);
    QCOMPARE(a.messageCount, 2);
    QVERIFY(!a.hasUserReply);
    // The earlier message decides how the one participant is written.
    QCOMPARE(a.participants, (QList<EmailAddress>{{u"News"_s, u"news@Example.com"_s}}));
    QCOMPARE(a.latestDate, later.receivedDate);

    const ConversationSummary b = summaries.value(sameIdOtherAccount.key());
    QCOMPARE(b.messageCount, 1);
    QVERIFY(b.hasUserReply);
    QCOMPARE(b.participants, (QList<EmailAddress>{{u"Me"_s, u"me@example.com"_s}}));
}

// A message without a sender address adds no one to the thread's people.
void TestConversationService::aMessageWithoutASenderIsNoParticipant()
{
    // One sender has an empty address, the other just a blank with a name attached; neither
    // becomes a participant. Both messages still count, hence 3 messages and 1 participant.
    Email unnamed = email({u"m1"_s, 0});
    unnamed.from = {std::nullopt, QString()};
    Email blank = email({u"m2"_s, 30});
    blank.from = {u"Nobody"_s, u" "_s};
    Email news = email({u"m3"_s, 60});
    news.from = {u"News"_s, u"news@example.com"_s};

    const auto summaries = ConversationService::batchConversationSummaries({unnamed, blank, news});
    QCOMPARE(summaries.value(news.key()).participants, (QList<EmailAddress>{{u"News"_s, u"news@example.com"_s}}));
    QCOMPARE(summaries.value(news.key()).messageCount, 3);
}

void TestConversationService::timelineComesFromTheStore()
{
    StoreFixture store;
    ConversationService service(store.db());
    const Email forward = email({u"s2"_s, 120, true, u"Fwd: Plans"_s});
    const Email received = email({u"r1"_s, 0, false, u"Plans"_s});
    const Email reply = email({u"s1"_s, 60, true, u"Re: Plans"_s});
    // Saved out of date order, with two decoys: "r1" again in account B, and another conversation
    // in account A. Neither may appear in the timeline.
    store.db().saveBatch(
        {forward, received, reply, email({u"r1"_s, 30}, accountB), email({u"x"_s, 10}, accountA, u"c2"_s)});

    // Asking with the middle message still returns the whole thread, including what came before
    // and after it.
    const QList<ConversationEvent> events = waitForTask(service.conversationTimeline(reply));

    QCOMPARE(events.size(), 3);
    const QList<ConversationEventType> types{ConversationEventType::received, ConversationEventType::sentReply,
                                             ConversationEventType::sentForward};
    // Ordered by received date: seconds 0, 60 and 120.
    const QList<Email> inOrder{received, reply, forward};
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ConversationEvent expected{inOrder[i].id,   inOrder[i].receivedDate, types[i],
                                         inOrder[i].from, inOrder[i].subject,      inOrder[i].snippet};
        QCOMPARE(events[i], expected);
    }

    // Without a conversation id the store is not asked at all.
    const Email loose = email({u"loose"_s}, accountA, std::nullopt);
    QVERIFY(waitForTask(service.conversationTimeline(loose)).isEmpty());
}

QM_TEST_MAIN(TestConversationService)

} // namespace tst_conversationservice
#include "tst_conversationservice.moc"
