/*
 * Checks which newsletter senders are found in a list of messages. Sample strings become Email
 * objects through mail() and mails(), pass through NewsletterDetectionService::detect(), and come
 * back as strings from summaries(), so a table row holds input and expected result as plain text.
 * Two further tests cover the fields those strings leave out and the task-returning
 * identifyNewsletterSenders(). Message dates are offsets from one fixed time, so the samples are
 * the same on any day.
 */
#include "TestMain.h"
#include "WaitForTask.h"

#include "models/Email.h"
#include "models/PreferredSender.h"
#include "services/content/NewsletterDetectionService.h"

namespace tst_newsletterdetectionservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QDateTime base(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());

// "address|name|body|subject|minutes after base"; an absent name is "-".
Email mail(const QString& sample)
{
    // The sample is cut at each bar, so no field may contain one, and all five must be present for
    // the at() calls below.
    const QStringList parts = sample.split(u'|');
    Email email;
    email.id = QUuid::createUuid().toString();
    email.from.address = parts.at(0);
    // A dash leaves the name as Email sets it up, while an empty field assigns an empty name; the
    // rows on missing and empty names rest on this difference.
    if (parts.at(1) != u"-")
        email.from.name = parts.at(1);
    email.body = parts.at(2);
    email.subject = parts.at(3);
    email.receivedDate = base.addSecs(parts.at(4).toInt() * 60);
    return email;
}

QList<Email> mails(const QStringList& samples)
{
    QList<Email> emails;
    for (const QString& sample : samples)
        emails.append(mail(sample));
    return emails;
}

// "address|name|count|subject,subject,...", one per sender in result order.
QStringList summaries(const QList<NewsletterSender>& senders)
{
    // The lines keep the order of the result, so comparing them also checks the sorting. Ids are
    // left out because they change from call to call.
    QStringList lines;
    for (const NewsletterSender& sender : senders)
        lines.append(u"%1|%2|%3|%4"_s.arg(sender.senderAddress, sender.senderName)
                         .arg(sender.emailCount)
                         .arg(sender.sampleSubjects.join(u',')));
    return lines;
}

} // namespace

class TestNewsletterDetectionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detects_data();
    void detects();
    void recordsAreFreshAndUnsearched();
    void runsOnAWorker();
};

void TestNewsletterDetectionService::detects_data()
{
    QTest::addColumn<QStringList>("emails");
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QStringList>("expected");

    QTest::addRow("no messages") << QStringList() << QStringList() << QStringList();
    QTest::addRow("one message is not enough")
        << QStringList{u"a@x.org|A|Unsubscribe here|s1|0"_s} << QStringList() << QStringList();
    // One matching body is enough once there are two messages, and upper case or a longer word
    // such as UNSUBSCRIBED still matches.
    QTest::addRow("one of two mentions it")
        << QStringList{u"a@x.org|A|hello|s1|0"_s, u"a@x.org|A|<a href=x>UNSUBSCRIBED</a>|s2|1"_s} << QStringList()
        << QStringList{u"a@x.org|A|2|s2,s1"_s};
    QTest::addRow("subjects do not count")
        << QStringList{u"a@x.org|A|hi|unsubscribe|0"_s, u"a@x.org|A|hi|unsubscribe|1"_s} << QStringList()
        << QStringList();
    QTest::addRow("letter case of the address forms one sender, first name wins")
        << QStringList{u"News@X.org|First|unsubscribe|s1|0"_s, u"news@x.org|Second|x|s2|1"_s} << QStringList()
        << QStringList{u"news@x.org|First|2|s2,s1"_s};
    // The sender's address is lower-cased, but the fallback name keeps the capitals of the first
    // message, and the later name doesn't fill the gap.
    QTest::addRow("first message without a name gives its address as spelled")
        << QStringList{u"News@X.org|-|unsubscribe|s1|0"_s, u"news@x.org|Later|x|s2|1"_s} << QStringList()
        << QStringList{u"news@x.org|News@X.org|2|s2,s1"_s};
    QTest::addRow("empty name kept") << QStringList{u"a@x.org||unsubscribe|s1|0"_s, u"a@x.org|B|x|s2|1"_s}
                                     << QStringList() << QStringList{u"a@x.org||2|s2,s1"_s};
    // By minutes the order is new (9), tie1 and tie2 (5), the empty subject (1), old (0). All five
    // are counted, three subjects are kept, and the ties need a stable sort.
    QTest::addRow("three newest subjects, newest first, ties in input order")
        << QStringList{u"a@x.org|A|unsubscribe|old|0"_s, u"a@x.org|A|x|tie1|5"_s, u"a@x.org|A|x|tie2|5"_s,
                       u"a@x.org|A|x|new|9"_s, u"a@x.org|A|x||1"_s}
        << QStringList() << QStringList{u"a@x.org|A|5|new,tie1,tie2"_s};
    QTest::addRow("preferred sender excluded whatever its case")
        << QStringList{u"a@x.org|A|unsubscribe|s1|0"_s, u"a@x.org|A|x|s2|1"_s} << QStringList{u"A@X.ORG"_s}
        << QStringList();
    QTest::addRow("preferred sender with a trailing space does not exclude")
        << QStringList{u"a@x.org|A|unsubscribe|s1|0"_s, u"a@x.org|A|x|s2|1"_s} << QStringList{u"a@x.org "_s}
        << QStringList{u"a@x.org|A|2|s2,s1"_s};
    // Eighteen messages without a sender address are no sender.
    QStringList noSender;
    // One arg() call fills both %1 marks, so i = 3 gives "|-|unsubscribe|n3|3".
    for (int i = 0; i < 18; ++i)
        noSender.append(u"|-|unsubscribe|n%1|%1"_s.arg(i));
    QTest::addRow("messages without a sender address") << noSender << QStringList() << QStringList();
    QTest::addRow("a blank sender address") << QStringList{u" \t|-|unsubscribe|s1|0"_s, u" \t|-|x|s2|1"_s,
                                                           u"a@x.org|A|unsubscribe|a1|2"_s, u"a@x.org|A|x|a2|3"_s}
                                            << QStringList() << QStringList{u"a@x.org|A|2|a2,a1"_s};
    // b leads because its newest message is at minute 7, against minute 1 for a. c has the newest
    // of all at 9, but neither body has the word, so it is absent.
    QTest::addRow("senders newest first")
        << QStringList{u"a@x.org|A|unsubscribe|a1|0"_s, u"a@x.org|A|x|a2|1"_s, u"b@x.org|B|unsubscribe|b1|7"_s,
                       u"b@x.org|B|x|b2|2"_s,           u"c@x.org|C|x|c1|9"_s, u"c@x.org|C|x|c2|9"_s}
        << QStringList() << QStringList{u"b@x.org|B|2|b1,b2"_s, u"a@x.org|A|2|a2,a1"_s};
}

void TestNewsletterDetectionService::detects()
{
    QFETCH(QStringList, emails);
    QFETCH(QStringList, preferred);
    QFETCH(QStringList, expected);
    QList<PreferredSender> senders;
    for (const QString& address : preferred)
        senders.append(PreferredSender{QUuid::createUuid(), address, {}, {}, base});

    QCOMPARE(summaries(NewsletterDetectionService::detect(mails(emails), senders)), expected);
}

void TestNewsletterDetectionService::recordsAreFreshAndUnsearched()
{
    // The newer message is listed first, so taking the date of the last one in the list would give
    // minute 1 and not the 3 * 60 = 180 seconds expected below.
    const QList<Email> emails = mails({u"a@x.org|A|unsubscribe|s1|3"_s, u"a@x.org|A|x|s2|1"_s});
    const QList<NewsletterSender> first = NewsletterDetectionService::detect(emails, {});
    const QList<NewsletterSender> second = NewsletterDetectionService::detect(emails, {});
    QCOMPARE(first.size(), 1);
    QVERIFY(!first.constFirst().id.isNull());
    QVERIFY(first.constFirst().id != second.constFirst().id);
    QCOMPARE(first.constFirst().lastEmailDate, base.addSecs(180));
    QVERIFY(!first.constFirst().unsubscribeResult.has_value());
}

void TestNewsletterDetectionService::runsOnAWorker()
{
    const QList<Email> emails = mails({u"a@x.org|A|unsubscribe|s1|0"_s, u"a@x.org|A|x|s2|1"_s});
    const QList<NewsletterSender> found =
        test::waitForTask(NewsletterDetectionService::identifyNewsletterSenders(emails, {}));
    QCOMPARE(summaries(found), QStringList{u"a@x.org|A|2|s2,s1"_s});
}

QM_TEST_MAIN(TestNewsletterDetectionService)

} // namespace tst_newsletterdetectionservice
#include "tst_newsletterdetectionservice.moc"
