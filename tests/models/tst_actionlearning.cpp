#include "TestMain.h"

#include "core/JsonCoding.h"
#include "models/ActionLearning.h"
#include "models/Email.h"
#include "models/TaskDismissLearning.h"

#include <QJsonDocument>

namespace tst_actionlearning {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

const QDateTime start(QDate(2025, 3, 1), QTime(8, 0), QTimeZone::utc());

Email message(const QString& subject, const QString& from = u"ann@example.com"_s)
{
    Email email;
    email.subject = subject;
    email.from = {u"Ann"_s, from};
    email.body = u"Please send the report"_s;
    return email;
}

ActionLearningExample example(const QString& subject, bool manual, bool actionRequired, int minute = 0)
{
    return {subject, u"x@"_s + subject.toLower() + u".example"_s, u"b"_s, start.addSecs(60 * minute), actionRequired,
            manual};
}

// Manual examples first, then automatic ones, in each list.
ActionLearning learningWith(int manualYes, int autoYes, int manualNo, int autoNo)
{
    ActionLearning learning;
    for (int i = 1; i <= manualYes; ++i)
        learning.positiveExamples.append(example(u"Yes%1"_s.arg(i), true, true));
    for (int i = 1; i <= autoYes; ++i)
        learning.positiveExamples.append(example(u"AutoYes%1"_s.arg(i), false, true));
    for (int i = 1; i <= manualNo; ++i)
        learning.negativeExamples.append(example(u"No%1"_s.arg(i), true, false));
    for (int i = 1; i <= autoNo; ++i)
        learning.negativeExamples.append(example(u"AutoNo%1"_s.arg(i), false, false));
    return learning;
}

QString line(const QString& subject, bool manual, bool yes)
{
    return (manual ? u"✓ "_s : QString()) + u"Subject: \""_s + subject + u"\" | From: "_s + subject.toLower()
           + u".example → ActionRequired: "_s + (yes ? u"yes"_s : u"no"_s);
}

} // namespace

class TestActionLearning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addReplacesTheSameMessageAndKeepsTheOtherList();
    void addTrimsOnlyWhenTheListGrowsTooLong();
    void buildsThePromptSection_data();
    void buildsThePromptSection();
    void rendersAnExampleLine_data();
    void rendersAnExampleLine();
    void roundTripsAndRejectsIncompleteDocuments();
};

void TestActionLearning::addReplacesTheSameMessageAndKeepsTheOtherList()
{
    ActionLearning learning;
    learning.addExample(message(u"Report"_s), true, 10, start);
    learning.addExample(message(u"Lunch"_s), true, 10, start.addSecs(60));
    learning.addExample(message(u"Report"_s), true, 10, start.addSecs(120));
    QCOMPARE(learning.positiveExamples.size(), 2);
    QCOMPARE(learning.positiveExamples.first().subject, u"Report"_s);
    QCOMPARE(learning.positiveExamples.first().timestamp, start.addSecs(120));
    QVERIFY(learning.positiveExamples.first().isManualCorrection);
    QVERIFY(learning.positiveExamples.first().actionRequired);
    QCOMPARE(learning.positiveExamples.first().bodySnippet, u"Please send the report"_s);

    // A different sender is a different message; the other list is untouched.
    learning.addExample(message(u"Report"_s, u"bob@example.com"_s), true, 10, start.addSecs(180));
    QCOMPARE(learning.positiveExamples.size(), 3);
    learning.addExample(message(u"Report"_s), false, 10, start.addSecs(240));
    QCOMPARE(learning.negativeExamples.size(), 1);
    QVERIFY(!learning.negativeExamples.first().actionRequired);
    QCOMPARE(learning.positiveExamples.size(), 3);
}

void TestActionLearning::addTrimsOnlyWhenTheListGrowsTooLong()
{
    // Stored data may hold automatic examples and any order; up to the cap it stays as inserted.
    ActionLearning learning;
    learning.positiveExamples = {example(u"Old auto"_s, false, true, 50), example(u"Older manual"_s, true, true, 1)};
    learning.addExample(message(u"New"_s), true, 3, start.addSecs(6000));
    QCOMPARE(learning.positiveExamples.at(1).subject, u"Old auto"_s);

    learning.addExample(message(u"Newest"_s), true, 3, start.addSecs(7000));
    QStringList subjects;
    for (const auto& e : learning.positiveExamples)
        subjects.append(e.subject);
    QCOMPARE(subjects, (QStringList{u"Newest"_s, u"New"_s, u"Older manual"_s}));

    ActionLearning full;
    for (int i = 1; i <= 11; ++i)
        full.addExample(message(u"Task %1"_s.arg(i)), true, 10, start.addSecs(60 * i));
    QCOMPARE(full.positiveExamples.size(), 10);
    QCOMPARE(full.positiveExamples.first().subject, u"Task 11"_s);
    QCOMPARE(full.positiveExamples.last().subject, u"Task 2"_s);
}

void TestActionLearning::buildsThePromptSection_data()
{
    QTest::addColumn<ActionLearning>("learning");
    QTest::addColumn<int>("maxExamples");
    QTest::addColumn<QStringList>("lines");

    QTest::addRow("nothing learned") << ActionLearning() << 8 << QStringList();
    QTest::addRow("two manual positives")
        << learningWith(2, 0, 0, 0) << 8 << QStringList{line(u"Yes1"_s, true, true), line(u"Yes2"_s, true, true)};
    QStringList fourAndFour;
    for (int i = 1; i <= 4; ++i)
        fourAndFour.append(line(u"Yes%1"_s.arg(i), true, true));
    for (int i = 1; i <= 4; ++i)
        fourAndFour.append(line(u"No%1"_s.arg(i), true, false));
    QTest::addRow("five and five manual give four and four") << learningWith(5, 0, 5, 0) << 8 << fourAndFour;
    QTest::addRow("automatic top up, half each")
        << learningWith(1, 5, 1, 5) << 8
        << QStringList{line(u"Yes1"_s, true, true),      line(u"No1"_s, true, false),
                       line(u"AutoYes1"_s, false, true), line(u"AutoYes2"_s, false, true),
                       line(u"AutoYes3"_s, false, true), line(u"AutoNo1"_s, false, false),
                       line(u"AutoNo2"_s, false, false), line(u"AutoNo3"_s, false, false)};
    QStringList onlyAutomatic;
    for (int i = 1; i <= 4; ++i)
        onlyAutomatic.append(line(u"AutoYes%1"_s.arg(i), false, true));
    for (int i = 1; i <= 4; ++i)
        onlyAutomatic.append(line(u"AutoNo%1"_s.arg(i), false, false));
    QTest::addRow("only automatic") << learningWith(0, 6, 0, 6) << 8 << onlyAutomatic;
    QTest::addRow("only automatic, cap 1 halves to none") << learningWith(0, 6, 0, 6) << 1 << QStringList();
    QTest::addRow("cap below the manual selection")
        << learningWith(3, 0, 3, 0) << 2 << QStringList{line(u"Yes1"_s, true, true), line(u"Yes2"_s, true, true)};
}

void TestActionLearning::buildsThePromptSection()
{
    QFETCH(ActionLearning, learning);
    QFETCH(int, maxExamples);
    QFETCH(QStringList, lines);
    const std::optional<QString> section = learning.buildPromptSection(maxExamples);
    if (lines.isEmpty()) {
        QCOMPARE(section, std::nullopt);
        return;
    }
    QVERIFY(section);
    QCOMPARE(*section, (QStringList{u"ACTION EXAMPLES FROM YOUR EMAILS:"_s} + lines).join(u'\n'));
}

void TestActionLearning::rendersAnExampleLine_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("expected");
    const QString eighty = QString(60, u'x') + QString(20, u'y');
    QTest::addRow("subject cut to sixty")
        << eighty << u"a@b.example"_s << true << u"✓ Subject: \""_s + QString(60, u'x') + u"\" | From: b.example"_s;
    QTest::addRow("no at-sign") << u"Hi"_s << u"local"_s << false << u"Subject: \"Hi\" | From: local"_s;
    QTest::addRow("trailing at-sign gives an empty domain")
        << u"Hi"_s << u"someone@"_s << false << u"Subject: \"Hi\" | From: "_s;
}

void TestActionLearning::rendersAnExampleLine()
{
    QFETCH(QString, subject);
    QFETCH(QString, from);
    QFETCH(bool, manual);
    QFETCH(QString, expected);
    QCOMPARE((ActionLearningExample{subject, from, u"never shown"_s, start, true, manual}.displayString()), expected);
}

void TestActionLearning::roundTripsAndRejectsIncompleteDocuments()
{
    const ActionLearning learning = learningWith(2, 1, 1, 0);
    for (const DateCoding dates : {DateCoding::referenceSeconds, DateCoding::iso8601}) {
        const QByteArray bytes = QJsonDocument(learning.toJson(dates)).toJson();
        const ActionLearning decoded = ActionLearning::fromJson(JsonReader::parseObject(bytes), dates);
        QCOMPARE(decoded, learning);
        QCOMPARE(qHash(decoded), qHash(learning));
    }
    QJsonObject missing = learning.toJson();
    QJsonArray positives = missing.value(u"positiveExamples").toArray();
    QJsonObject first = positives.first().toObject();
    first.remove(u"isManualCorrection");
    positives.replace(0, first);
    missing.insert(u"positiveExamples", positives);
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError, ActionLearning::fromJson(missing));
    QVERIFY_THROWS_EXCEPTION(JsonDecodeError,
                             ActionLearning::fromJson(QJsonObject{{u"positiveExamples"_s, QJsonArray()}}));

    QCOMPARE(enumFromString<TaskDismissLearning>(u"neverLearn"), TaskDismissLearning::neverLearn);
    QCOMPARE(enumFromString<TaskDismissLearning>(u"always"), std::nullopt);
}

QM_TEST_MAIN(TestActionLearning)

} // namespace tst_actionlearning
#include "tst_actionlearning.moc"
