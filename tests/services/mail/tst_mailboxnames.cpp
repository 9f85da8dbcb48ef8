/*
 * Checks how category and label names are read from a message's mailbox names, and how a program
 * prefix is taken off for display. The two tests are table-driven: Qt Test runs the slot with the
 * _data suffix first and then calls its partner once for each row. No mailbox or state is
 * involved, so rows can be added freely.
 */
#include "TestMain.h"

#include "services/mail/MailboxNames.h"

namespace tst_mailboxnames {

using namespace qm;
using namespace Qt::StringLiterals;

class TestMailboxNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesCategoryNames_data();
    void parsesCategoryNames();
    void stripsOnePrefix_data();
    void stripsOnePrefix();
};

void TestMailboxNames::parsesCategoryNames_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QList<SecondaryLabel>>("labels");
    // Stands for "no category", so that it stays distinct from the empty category that the bare
    // prefix gives.
    const QString none = u"<none>"_s;
    // QM-Finance becomes a label, Quillmarsh-Work the category, and the later Quillmarsh-Home is
    // dropped.
    QTest::addRow("first category wins, labels in order")
        << QStringList{u"QM-Finance"_s, u"Quillmarsh-Work"_s, u"Quillmarsh-Home"_s} << u"Work"_s
        << QList{SecondaryLabel::finance};
    // The prefix counts only at the very start and in its exact letter case.
    QTest::addRow("prefix in other case or after a blank")
        << QStringList{u"quillmarsh-Work"_s, u" Quillmarsh-Home"_s} << none << QList<SecondaryLabel>{};
    QTest::addRow("prefix alone is the empty category")
        << QStringList{u"Quillmarsh-"_s} << QString() << QList<SecondaryLabel>{};
    QTest::addRow("unknown and miscased labels skipped, repeats kept")
        << QStringList{u"QM-finance"_s, u"QM-Unknown"_s, u"QM-Finance"_s, u"QM-Food & Dining"_s, u"QM-Finance"_s}
        << none << QList{SecondaryLabel::finance, SecondaryLabel::food, SecondaryLabel::finance};
    QTest::addRow("the user's own names")
        << QStringList{u"Red category"_s, u"Receipts"_s} << none << QList<SecondaryLabel>{};
    QTest::addRow("empty") << QStringList{} << none << QList<SecondaryLabel>{};
}

void TestMailboxNames::parsesCategoryNames()
{
    QFETCH(QStringList, names);
    const auto parsed = MailboxNames::parseCategoryNames(names);
    QTEST(parsed.category.value_or(u"<none>"_s), "category");
    QTEST(parsed.secondaryLabels, "labels");
}

void TestMailboxNames::stripsOnePrefix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stripped");
    // Only one prefix goes: the result is QM-X, not X.
    QTest::addRow("category prefix first") << u"Quillmarsh-QM-X"_s << u"QM-X"_s;
    QTest::addRow("label prefix") << u"QM-Travel"_s << u"Travel"_s;
    QTest::addRow("no prefix") << u"Work"_s << u"Work"_s;
}

void TestMailboxNames::stripsOnePrefix()
{
    QFETCH(QString, name);
    QTEST(MailboxNames::stripCategoryPrefix(name), "stripped");
}

QM_TEST_MAIN(TestMailboxNames)

} // namespace tst_mailboxnames
#include "tst_mailboxnames.moc"
