#include "TestMain.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "ui/emaillist/EmailListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace qm;
using namespace Qt::StringLiterals;
using SortOrder = EmailListModel::SortOrder;

namespace {

// A message per subject, received a minute apart in list order, from "s<i>".
QList<Email> withSubjects(const QStringList& subjects)
{
    QList<Email> emails;
    const QDateTime start(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < subjects.size(); ++i) {
        Email email = test::sampleMessage(u"m%1@A"_s.arg(i));
        email.subject = subjects.at(i);
        email.from = EmailAddress{u"s%1"_s.arg(i), u"s%1@example.com"_s.arg(i)};
        email.receivedDate = start.addSecs(60 * i);
        emails.append(email);
    }
    return emails;
}

QStringList subjectsOf(const EmailListModel& model)
{
    QStringList result;
    for (const Email& email : model.sortedEmails())
        result.append(email.subject);
    return result;
}

} // namespace

class EmailListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortsStablyInFourOrders_data()
    {
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<SortOrder>("order");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("upper case before lower case")
            << QStringList{u"apple"_s, u"Banana"_s, u"Zoo"_s} << SortOrder::Subject
            << QStringList{u"Banana"_s, u"Zoo"_s, u"apple"_s};
        // é written decomposed and precomposed compares as one text.
        QTest::newRow("canonical form") << QStringList{u"e\u0301b"_s, u"\u00e9a"_s} << SortOrder::Subject
                                        << QStringList{u"\u00e9a"_s, u"e\u0301b"_s};
        // By UTF-16 units the surrogate pair (D83D...) would sort first.
        QTest::newRow("code points from U+E000 up")
            << QStringList{u"\U0001F600"_s, u"\uE000"_s, u"\uFFFD"_s} << SortOrder::Subject
            << QStringList{u"\uE000"_s, u"\uFFFD"_s, u"\U0001F600"_s};
        QTest::newRow("equal subjects keep the list order")
            << QStringList{u"same"_s, u"Same"_s, u"same"_s} << SortOrder::Subject
            << QStringList{u"Same"_s, u"same"_s, u"same"_s};
        QTest::newRow("newest first") << QStringList{u"a"_s, u"b"_s, u"c"_s} << SortOrder::DateDescending
                                      << QStringList{u"c"_s, u"b"_s, u"a"_s};
        QTest::newRow("oldest first") << QStringList{u"b"_s, u"c"_s, u"a"_s} << SortOrder::DateAscending
                                      << QStringList{u"b"_s, u"c"_s, u"a"_s};
    }

    void sortsStablyInFourOrders()
    {
        QFETCH(QStringList, subjects);
        QFETCH(SortOrder, order);
        QFETCH(QStringList, expected);

        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEmails(withSubjects(subjects));
        model.setSortOrder(order);

        QCOMPARE(subjectsOf(model), expected);
    }

    void equalDatesKeepTheirOrderBothWays()
    {
        QList<Email> emails = withSubjects({u"first"_s, u"second"_s, u"third"_s});
        for (Email& email : emails)
            email.receivedDate = emails.constFirst().receivedDate;
        EmailListModel model;
        model.setEmails(emails);

        QCOMPARE(subjectsOf(model), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
        model.setSortOrder(SortOrder::DateAscending);
        QCOMPARE(subjectsOf(model), (QStringList{u"first"_s, u"second"_s, u"third"_s}));
    }

    void sortsBySenderNameOrAddress()
    {
        QList<Email> emails = withSubjects({u"named"_s, u"no name"_s, u"empty name"_s});
        emails[0].from = EmailAddress{u"Mia"_s, u"a@example.com"_s};
        emails[1].from = EmailAddress{std::nullopt, u"bob@example.com"_s};
        emails[2].from = EmailAddress{u""_s, u"zed@example.com"_s};
        EmailListModel model;
        model.setEmails(emails);
        model.setSortOrder(SortOrder::Sender);

        QCOMPARE(subjectsOf(model), (QStringList{u"empty name"_s, u"named"_s, u"no name"_s}));
    }

    void searchesFourFields_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("empty keeps all") << u""_s << QStringList{u"Café menu"_s, u"Invoice"_s, u"Hello"_s};
        QTest::newRow("letter case ignored") << u"INVOICE"_s << QStringList{u"Invoice"_s};
        QTest::newRow("accents count") << u"cafe"_s << QStringList{};
        QTest::newRow("accented matches") << u"CAFÉ"_s << QStringList{u"Café menu"_s};
        QTest::newRow("sender address without name") << u"billing@"_s << QStringList{u"Invoice"_s};
        QTest::newRow("sender name") << u"ann lee"_s << QStringList{u"Hello"_s};
        QTest::newRow("snippet") << u"lunch"_s << QStringList{u"Café menu"_s};
        QTest::newRow("not trimmed") << u" menu"_s << QStringList{u"Café menu"_s};
        QTest::newRow("spaces only where there are spaces") << u"  "_s << QStringList{};
        QTest::newRow("recipients not searched") << u"me@example.com"_s << QStringList{};
    }

    void searchesFourFields()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);

        QList<Email> emails = withSubjects({u"Hello"_s, u"Invoice"_s, u"Café menu"_s});
        emails[0].from = EmailAddress{u"Ann Lee"_s, u"ann@example.com"_s};
        emails[1].from = EmailAddress{std::nullopt, u"billing@shop.example"_s};
        emails[2].snippet = u"Today's lunch"_s;
        for (Email& email : emails)
            email.to = {EmailAddress{std::nullopt, u"me@example.com"_s}};
        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEmails(emails);
        model.setSearchText(search);

        QCOMPARE(subjectsOf(model), expected);
        QCOMPARE(model.rowCount(), expected.size());
    }

    void aChangedMessageUpdatesOnlyItsRow()
    {
        QList<Email> emails = withSubjects({u"a"_s, u"b"_s, u"c"_s});
        EmailListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setEmails(emails);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        emails[1].isRead = !emails[1].isRead;
        model.setEmails(emails);

        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(model.data(model.index(1), EmailListModel::IsReadRole).toBool(), emails[1].isRead);
    }

    void findsRowsByKey()
    {
        const QList<Email> emails = withSubjects({u"a"_s, u"b"_s, u"c"_s});
        EmailListModel model;
        model.setEmails(emails);

        QCOMPARE(model.rowOf(emails[0].key()), 2);
        QCOMPARE(model.rowOf(EmailKey{emails[0].id, test::sampleAccountId(u"B"_s)}), -1);
        model.setSearchText(u"zzz"_s);
        QCOMPARE(model.rowOf(emails[0].key()), -1);
    }
};

QM_TEST_MAIN(EmailListModelTest)

#include "tst_emaillistmodel.moc"
