#include "TestMain.h"

#include "services/mail/graph/CategoryColorPresets.h"

#include <QProcess>
#include <QTemporaryDir>

namespace tst_categorycolorpresets {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr auto tableFileVariable = "QM_PRESET_TABLE_FILE";

QString fallbackFor(const QString& normalized)
{
    const auto& list = CategoryColorPresets::fallback;
    return list.at(CategoryColorPresets::stableHash(normalized) % list.size()).toString();
}

// Names whose colour comes from the hash: several hundred, so that a seeded
// hash differs between two runs with near certainty.
QStringList hashedNames()
{
    QStringList names{u""_s, u"Quillmarsh-Newsletters"_s, u"QM-Food & Dining"_s, u"Café"_s, u"Reçus fiscaux"_s};
    for (int i = 0; i < 300; ++i)
        names.append(u"Quillmarsh-Project %1"_s.arg(i));
    return names;
}

} // namespace

class TestCategoryColorPresets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keywordsGiveTheirPreset_data();
    void keywordsGiveTheirPreset();
    void otherNamesTakeTheFallbackOfTheirNormalizedText_data();
    void otherNamesTakeTheFallbackOfTheirNormalizedText();
    void canonicallyEquivalentNamesShareAColour();
    void tableIsTheSameInTwoProcesses();
    void writeTable();
};

void TestCategoryColorPresets::keywordsGiveTheirPreset_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("preset");
    QTest::addRow("category prefix") << u"Quillmarsh-Work"_s << u"preset1"_s;
    QTest::addRow("label prefix") << u"QM-Work"_s << u"preset1"_s;
    QTest::addRow("no prefix") << u"Work"_s << u"preset1"_s;
    QTest::addRow("upper case") << u"WORK"_s << u"preset1"_s;
    QTest::addRow("urgent") << u"Quillmarsh-Urgent"_s << u"preset0"_s;
    QTest::addRow("important") << u"QM-Important"_s << u"preset0"_s;
    QTest::addRow("travel") << u"QM-Travel"_s << u"preset3"_s;
    QTest::addRow("newsletter") << u"QM-Newsletter"_s << u"preset14"_s;
    QTest::addRow("two words") << u"Follow Up"_s << u"preset13"_s;
    QTest::addRow("waiting") << u"Waiting"_s << u"preset10"_s;
    QTest::addRow("waiting for reply") << u"Waiting For Reply"_s << u"preset13"_s;
    QTest::addRow("hyphenated keyword") << u"Must-Respond"_s << u"preset4"_s;
    QTest::addRow("public holiday") << u"Public Holiday"_s << u"preset6"_s;
    QTest::addRow("favorites") << u"Favorites"_s << u"preset8"_s;
    QTest::addRow("personal") << u"Quillmarsh-Personal"_s << u"preset2"_s;
    QTest::addRow("planning") << u"Planning"_s << u"preset7"_s;
    QTest::addRow("goals") << u"Goals"_s << u"preset11"_s;
    QTest::addRow("flights") << u"Flights"_s << u"preset12"_s;
}

void TestCategoryColorPresets::keywordsGiveTheirPreset()
{
    QFETCH(QString, name);
    QFETCH(QString, preset);
    QCOMPARE(CategoryColorPresets::colorFor(name), preset);
}

void TestCategoryColorPresets::otherNamesTakeTheFallbackOfTheirNormalizedText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalized");
    QTest::addRow("plural") << u"Quillmarsh-Newsletters"_s << u"newsletters"_s;
    QTest::addRow("hyphen not folded") << u"Follow-up"_s << u"follow-up"_s;
    QTest::addRow("no space") << u"followup"_s << u"followup"_s;
    QTest::addRow("British spelling") << u"Favourites"_s << u"favourites"_s;
    QTest::addRow("prefix in other case kept") << u"quillmarsh-work"_s << u"quillmarsh-work"_s;
    QTest::addRow("only one prefix removed") << u"Quillmarsh-QM-Urgent"_s << u"qm-urgent"_s;
    QTest::addRow("spaces kept") << u" Work"_s << u" work"_s;
    QTest::addRow("word inside a name") << u"Work items"_s << u"work items"_s;
    QTest::addRow("empty") << u""_s << u""_s;
    QTest::addRow("bare category prefix") << u"Quillmarsh-"_s << u""_s;
    QTest::addRow("bare label prefix") << u"QM-"_s << u""_s;
}

void TestCategoryColorPresets::otherNamesTakeTheFallbackOfTheirNormalizedText()
{
    QFETCH(QString, name);
    QFETCH(QString, normalized);
    QCOMPARE(CategoryColorPresets::normalizedName(name), normalized);
    const QString preset = CategoryColorPresets::colorFor(name);
    QCOMPARE(preset, fallbackFor(normalized));
    QVERIFY(std::ranges::find(CategoryColorPresets::fallback, preset) != CategoryColorPresets::fallback.end());
}

void TestCategoryColorPresets::canonicallyEquivalentNamesShareAColour()
{
    const QString composed = u"Quillmarsh-Caf\u00e9"_s;
    const QString decomposed = u"Quillmarsh-Cafe\u0301"_s;
    QCOMPARE(CategoryColorPresets::colorFor(decomposed), CategoryColorPresets::colorFor(composed));
}

void TestCategoryColorPresets::tableIsTheSameInTwoProcesses()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList tables;
    for (int run = 0; run < 2; ++run) {
        const QString path = folder.filePath(u"table-%1.txt"_s.arg(run));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A fixed Qt hash seed would hide a seeded hash.
        environment.remove(u"QT_HASH_SEED"_s);
        environment.insert(QString::fromLatin1(tableFileVariable), path);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {u"tst_categorycolorpresets"_s, u"writeTable"_s});
        QVERIFY(child.waitForFinished(30'000));
        QCOMPARE(child.exitCode(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        tables.append(QString::fromUtf8(file.readAll()));
    }
    QCOMPARE(tables.at(0).count(u'\n'), hashedNames().size());
    QCOMPARE(tables.at(1), tables.at(0));
}

// Run by tableIsTheSameInTwoProcesses in a child process.
void TestCategoryColorPresets::writeTable()
{
    const QString path = qEnvironmentVariable(tableFileVariable);
    if (path.isEmpty())
        QSKIP("only runs as the child of tableIsTheSameInTwoProcesses");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    for (const QString& name : hashedNames())
        file.write((name + u'\t' + CategoryColorPresets::colorFor(name) + u'\n').toUtf8());
}

QM_TEST_MAIN(TestCategoryColorPresets)

} // namespace tst_categorycolorpresets
#include "tst_categorycolorpresets.moc"
