/*
 * Pins down the fixed set of secondary labels: their order, display names, icons and colours, and
 * the choice type that holds either one of them or the id of a custom label. Loops over allCases
 * check rules that must hold for the whole set, while single comparisons fix chosen values.
 * Adding, moving or renaming a label will therefore usually need the counts and positions here to
 * change as well.
 */
#include "TestMain.h"

#include "models/EmailSelectedLabel.h"
#include "models/SecondaryLabel.h"

#include <QSet>

namespace tst_secondarylabel {

using namespace qm;
using namespace Qt::StringLiterals;

class TestSecondaryLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsAllLabelsInOrder();
    void readsOnlyExactDisplayNames_data();
    void readsOnlyExactDisplayNames();
    void iconsAndColours();
    void selectedLabelsCompareByCaseAndValue();
};

void TestSecondaryLabel::listsAllLabelsInOrder()
{
    const auto all = allCases<SecondaryLabel>();
    // Unsigned because size() returns an unsigned type; the QSet size further down is signed.
    QCOMPARE(all.size(), 32u);
    QCOMPARE(all.front(), SecondaryLabel::finance);
    QCOMPARE(all.back(), SecondaryLabel::charity);
    // Position 27 comes right after other at 26, so other is not the last label: five more follow,
    // up to charity at 31.
    QCOMPARE(all[27], SecondaryLabel::family);
    QCOMPARE(all[26], SecondaryLabel::other);
    QSet<QString> names;
    for (const SecondaryLabel label : all)
        names.insert(enumToString(label));
    // 32 distinct names for 32 labels. Two labels sharing a name could not both be read back from
    // text.
    QCOMPARE(names.size(), 32);
}

// Reading takes the display name letter for letter. Case, spacing and the ampersand all count, and
// nothing is trimmed or guessed.
void TestSecondaryLabel::readsOnlyExactDisplayNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<SecondaryLabel>>("expected");
    const std::optional<SecondaryLabel> none;
    QTest::addRow("food") << u"Food & Dining"_s << std::optional(SecondaryLabel::food);
    QTest::addRow("social") << u"Social Media"_s << std::optional(SecondaryLabel::social);
    QTest::addRow("completed task") << u"Completed Task"_s << std::optional(SecondaryLabel::completedTask);
    QTest::addRow("lower case") << u"food & dining"_s << none;
    QTest::addRow("ampersand as word") << u"Food and Dining"_s << none;
    QTest::addRow("first word") << u"Food"_s << none;
    QTest::addRow("leading space") << u" Food & Dining"_s << none;
    // The enumerator's own name is not accepted, only the display name with its space.
    QTest::addRow("case name") << u"completedTask"_s << none;
    QTest::addRow("without space") << u"CompletedTask"_s << none;
}

void TestSecondaryLabel::readsOnlyExactDisplayNames()
{
    QFETCH(QString, text);
    QFETCH(std::optional<SecondaryLabel>, expected);
    QCOMPARE(enumFromString<SecondaryLabel>(text), expected);
    // Runs only for rows that name a label, and proves that writing gives back the very text that
    // was read.
    if (expected)
        QCOMPARE(enumToString(*expected), text);
}

void TestSecondaryLabel::iconsAndColours()
{
    QCOMPARE(icon(SecondaryLabel::banking), u"dollarsign.circle"_s);
    QCOMPARE(icon(SecondaryLabel::finance), icon(SecondaryLabel::banking));
    QCOMPARE(icon(SecondaryLabel::update), u"arrow.triangle.2.circlepath"_s);
    QCOMPARE(color(SecondaryLabel::travel), NamedColor::cyan);
    QCOMPARE(color(SecondaryLabel::charity), NamedColor::brown);
    QSet<QString> icons;
    QSet<NamedColor> colours;
    for (const SecondaryLabel label : allCases<SecondaryLabel>()) {
        icons.insert(icon(label));
        colours.insert(color(label));
        // Compares two truth values, so it checks both ways: other must be grey, and no other
        // label may be.
        QCOMPARE(color(label) == NamedColor::gray, label == SecondaryLabel::other);
    }
    // 32 labels use 29 icons, so some are shared, as with finance and banking above. An icon alone
    // therefore does not identify a label.
    QCOMPARE(icons.size(), 29);
    QCOMPARE(colours.size(), 11);
}

void TestSecondaryLabel::selectedLabelsCompareByCaseAndValue()
{
    const QUuid first = QUuid::createUuid();
    const auto travel = EmailSelectedLabel::predefined(SecondaryLabel::travel);
    const auto custom = EmailSelectedLabel::custom(first);
    QCOMPARE(travel, EmailSelectedLabel::predefined(SecondaryLabel::travel));
    QCOMPARE(qHash(travel), qHash(EmailSelectedLabel::predefined(SecondaryLabel::travel)));
    QCOMPARE(custom, EmailSelectedLabel::custom(first));
    QVERIFY(custom != EmailSelectedLabel::custom(QUuid::createUuid()));
    QVERIFY(travel != EmailSelectedLabel::predefined(SecondaryLabel::events));
    QCOMPARE(travel.predefinedLabel(), SecondaryLabel::travel);
    // Asking for the id of a predefined choice gives an empty value, not a null id.
    QVERIFY(!travel.customLabelId());
    QCOMPARE(custom.customLabelId(), first);
    QVERIFY(!custom.isPredefined());
    // A custom choice never equals a predefined one, whatever it carries.
    for (const SecondaryLabel label : allCases<SecondaryLabel>())
        QVERIFY(EmailSelectedLabel::predefined(label) != custom);
    // The second travel choice equals the first and merges with it, leaving two entries. This
    // relies on equality and hash agreeing.
    QCOMPARE(QSet<EmailSelectedLabel>({travel, custom, EmailSelectedLabel::predefined(SecondaryLabel::travel)}).size(),
             2);
}

QM_TEST_MAIN(TestSecondaryLabel)

} // namespace tst_secondarylabel
#include "tst_secondarylabel.moc"
