#include "TestMain.h"

#include "core/JsonCoding.h"
#include "models/CategoryLearning.h"
#include "models/Email.h"

#include <QJsonDocument>

namespace tst_categorylearning {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QDateTime start(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc());

Email message(const QString& subject, const QString& from = u"ann@example.com"_s)
{
    Email email;
    email.subject = subject;
    email.from = {u"Ann"_s, from};
    email.body = subject + u" body"_s;
    return email;
}

// Adds `count` examples named "<prefix> 1".."<prefix> n", one minute apart.
void addMany(CategoryLearning& learning, const QString& prefix, int count, bool manual, QDateTime& at)
{
    for (int i = 1; i <= count; ++i) {
        learning.addExample(u"Work"_s, message(prefix + u' ' + QString::number(i)), manual, 10, at);
        at = at.addSecs(60);
    }
}

QStringList subjects(const CategoryLearning& learning, const QString& category)
{
    QStringList result;
    for (const LearnedExample& example : learning.examples.value(category))
        result.append(example.subject);
    return result;
}

} // namespace

class TestCategoryLearning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsTheMessageAsItIsNow();
    void keepsCorrectionsFirstThenNewestUnderTheCap();
    void importCapIsFiftyUntilTheNextRegularCall();
    void countsCorrectionsOverAllCategories();
    void rendersAnExampleLine_data();
    void rendersAnExampleLine();
    void roundTripsAndRejectsIncompleteDocuments();
};

void TestCategoryLearning::recordsTheMessageAsItIsNow()
{
    Email email = message(u"Invoice"_s);
    email.body = QString(99, u'a') + u"👨‍👩‍👧"_s + u"tail"_s;
    email.secondaryLabels = {SecondaryLabel::finance, SecondaryLabel::receipts};
    CategoryLearning learning;
    learning.addExample(u"Bills"_s, email, true, 10, start);

    const LearnedExample example = learning.examples.value(u"Bills"_s).value(0);
    QCOMPARE(example.subject, u"Invoice"_s);
    QCOMPARE(example.from, u"ann@example.com"_s);
    // 100 user-perceived characters: the joined family emoji is one of them.
    QCOMPARE(example.bodySnippet, QString(99, u'a') + u"👨‍👩‍👧"_s);
    QCOMPARE(example.timestamp, start);
    QVERIFY(example.isManualCorrection);
    QCOMPARE(example.secondaryLabels, email.secondaryLabels);

    learning.addExample(u"Empty"_s, email, false, 0, start);
    QVERIFY(learning.examples.contains(u"Empty"_s));
    QVERIFY(learning.examples.value(u"Empty"_s).isEmpty());
    QVERIFY(!learning.examples.contains(u"bills"_s));
}

void TestCategoryLearning::keepsCorrectionsFirstThenNewestUnderTheCap()
{
    QDateTime at = start;
    CategoryLearning automatic;
    addMany(automatic, u"auto"_s, 11, false, at);
    QCOMPARE(subjects(automatic, u"Work"_s).size(), 10);
    QCOMPARE(subjects(automatic, u"Work"_s).first(), u"auto 11"_s);
    QVERIFY(!subjects(automatic, u"Work"_s).contains(u"auto 1"_s));

    CategoryLearning corrected;
    addMany(corrected, u"manual"_s, 10, true, at);
    corrected.addExample(u"Work"_s, message(u"late auto"_s), false, 10, at.addSecs(60));
    QVERIFY(!subjects(corrected, u"Work"_s).contains(u"late auto"_s));
    corrected.addExample(u"Work"_s, message(u"late manual"_s), true, 10, at.addSecs(120));
    QCOMPARE(subjects(corrected, u"Work"_s).first(), u"late manual"_s);
    QVERIFY(!subjects(corrected, u"Work"_s).contains(u"manual 1"_s));

    // Same message twice: both stay; an equal timestamp keeps the older first.
    CategoryLearning twice;
    twice.addExample(u"Work"_s, message(u"first"_s), false, 10, start);
    twice.addExample(u"Work"_s, message(u"second"_s), false, 10, start);
    twice.addExample(u"Work"_s, message(u"first"_s), false, 10, start);
    QCOMPARE(subjects(twice, u"Work"_s), (QStringList{u"first"_s, u"second"_s, u"first"_s}));
}

void TestCategoryLearning::importCapIsFiftyUntilTheNextRegularCall()
{
    CategoryLearning learning;
    QDateTime at = start;
    for (int i = 1; i <= 60; ++i) {
        learning.addExample(u"Work"_s, message(u"imported %1"_s.arg(i)), i % 7 == 0, CategoryLearning::unlimited, at);
        at = at.addSecs(60);
    }
    QCOMPARE(learning.examples.value(u"Work"_s).size(), 50);

    learning.addExample(u"Work"_s, message(u"regular"_s), false, 10, at);
    const QStringList kept = subjects(learning, u"Work"_s);
    QCOMPARE(kept.size(), 10);
    // The eight corrections (7, 14 … 56) lead, newest first, then the newest automatic ones.
    QCOMPARE(kept.first(3), (QStringList{u"imported 56"_s, u"imported 49"_s, u"imported 42"_s}));
    QCOMPARE(kept.mid(8), (QStringList{u"regular"_s, u"imported 60"_s}));
}

void TestCategoryLearning::countsCorrectionsOverAllCategories()
{
    CategoryLearning learning;
    QCOMPARE(learning.getTotalManualCorrections(), 0);
    learning.addExample(u"Work"_s, message(u"a"_s), true, 10, start);
    learning.addExample(u"Work"_s, message(u"b"_s), false, 10, start);
    learning.addExample(u"Travel"_s, message(u"c"_s), true, 10, start);
    QCOMPARE(learning.getTotalManualCorrections(), 2);
}

void TestCategoryLearning::rendersAnExampleLine_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QList<SecondaryLabel>>("labels");
    QTest::addColumn<QString>("expected");

    QTest::addRow("manual, quoted subject, two labels")
        << u"Your \"final\" notice"_s << u"billing@bank.example"_s << true
        << QList<SecondaryLabel>{SecondaryLabel::finance, SecondaryLabel::receipts}
        << u"✓ Subject: \"Your \"final\" notice\" | From: bank.example | Finance, Receipts"_s;
    QTest::addRow("automatic, no labels") << u"Hi"_s << u"bob@mail.example"_s << false << QList<SecondaryLabel>{}
                                          << u"Subject: \"Hi\" | From: mail.example"_s;
    QTest::addRow("no at-sign shows whole")
        << u"Hi"_s << u"localuser"_s << false << QList<SecondaryLabel>{} << u"Subject: \"Hi\" | From: localuser"_s;
    QTest::addRow("trailing at-sign shows the part before")
        << u"Hi"_s << u"someone@"_s << false << QList<SecondaryLabel>{} << u"Subject: \"Hi\" | From: someone"_s;
    QTest::addRow("two at-signs show the last part")
        << u"Hi"_s << u"a@b@c.example"_s << false << QList<SecondaryLabel>{SecondaryLabel::food}
        << u"Subject: \"Hi\" | From: c.example | Food & Dining"_s;
}

void TestCategoryLearning::rendersAnExampleLine()
{
    QFETCH(QString, subject);
    QFETCH(QString, from);
    QFETCH(bool, manual);
    QFETCH(QList<SecondaryLabel>, labels);
    QFETCH(QString, expected);
    const LearnedExample example{subject, from, u"snippet never shown"_s, start, manual, labels};
    QCOMPARE(example.displayString(), expected);
}

void TestCategoryLearning::roundTripsAndRejectsIncompleteDocuments()
{
    CategoryLearning learning;
    Email labelled = message(u"Flight"_s);
    labelled.secondaryLabels = {SecondaryLabel::travel};
    learning.addExample(u"Travel"_s, labelled, true, 10, start.addMSecs(250));
    learning.addExample(u"Work"_s, message(u"Report"_s), false, 10, start);

    for (const DateCoding dates : {DateCoding::referenceSeconds, DateCoding::iso8601}) {
        const QByteArray bytes = QJsonDocument(learning.toJson(dates)).toJson();
        const CategoryLearning decoded = CategoryLearning::fromJson(JsonReader::parseObject(bytes), dates);
        QCOMPARE(decoded, learning);
        QCOMPARE(qHash(decoded), qHash(learning));
    }
    const QJsonObject example =
        learning.toJson().value(u"examples").toObject().value(u"Travel").toArray().first().toObject();
    QCOMPARE(example.value(u"timestamp").toDouble(), start.toSecsSinceEpoch() - 978307200 + 0.25);
    QCOMPARE(example.value(u"secondaryLabels").toArray().first().toString(), u"Travel"_s);

    const QByteArray good =
        R"({"subject":"s","from":"f","bodySnippet":"b","timestamp":0,"isManualCorrection":false,"secondaryLabels":[]})";
    QByteArray missingKey = good;
    missingKey.replace(R"("bodySnippet":"b",)", "");
    QByteArray unknownLabel = good;
    unknownLabel.replace(R"("secondaryLabels":[])", R"("secondaryLabels":["Bills"])");
    for (const QByteArray& document :
         {QByteArray("{}"), "{\"examples\":{\"Work\":[" + missingKey + "]}}",
          "{\"examples\":{\"Work\":[" + good + "," + unknownLabel + "]}}", QByteArray(R"({"examples":{"Work":{}}})")}) {
        QVERIFY_THROWS_EXCEPTION(JsonDecodeError, CategoryLearning::fromJson(JsonReader::parseObject(document)));
    }
}

QM_TEST_MAIN(TestCategoryLearning)

} // namespace tst_categorylearning
#include "tst_categorylearning.moc"
