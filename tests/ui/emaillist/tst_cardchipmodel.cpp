#include "TestMain.h"

#include "ui/emaillist/CardChipModel.h"

#include <memory>

namespace tst_cardchipmodel {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QList<CardChip> chipsNamed(const QString& texts)
{
    QList<CardChip> chips;
    for (const QString& text : texts.split(u',', Qt::SkipEmptyParts))
        chips.append(CardChip{u"tag"_s, text, QColor(Qt::blue)});
    return chips;
}

QString shown(const CardChipModel& model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts.append(model.data(model.index(row), CardChipModel::ChipRole).value<CardChip>().text);
    return texts.join(u',');
}

// "owner:m1" gives the card a message, "chips:A,B" its chips.
void play(CardChipModel& model, const QStringList& steps)
{
    for (const QString& step : steps) {
        const QString value = step.section(u':', 1);
        if (step.startsWith(u"owner:"_s))
            model.setOwner(value);
        else
            model.setChips(chipsNamed(value));
    }
}

} // namespace

class CardChipModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The chips of the message a card already shows come between events;
    // a card given another message shows its own at once, whichever of the
    // two its bindings set first.
    void chipsComeWhenTheirCardCanTakeThem_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("atOnce");
        QTest::addColumn<QString>("later");
        QTest::newRow("a new card") << QStringList{u"owner:m1"_s, u"chips:Work"_s} << u"Work"_s << u"Work"_s;
        QTest::newRow("a new card, chips set before its message")
            << QStringList{u"chips:Work"_s, u"owner:m1"_s} << u"Work"_s << u"Work"_s;
        QTest::newRow("the same message gets a count")
            << QStringList{u"owner:m1"_s, u"chips:Work"_s, u"chips:Work,3"_s} << u"Work"_s << u"Work,3"_s;
        QTest::newRow("the same message, its card made chips first")
            << QStringList{u"chips:Work"_s, u"owner:m1"_s, u"chips:Work,3"_s} << u"Work"_s << u"Work,3"_s;
        QTest::newRow("two changes in a row: the last one shows")
            << QStringList{u"owner:m1"_s, u"chips:Work"_s, u"chips:Work,2"_s, u"chips:Work,3"_s} << u"Work"_s
            << u"Work,3"_s;
        QTest::newRow("a change undone before it showed")
            << QStringList{u"owner:m1"_s, u"chips:Work"_s, u"chips:Work,2"_s, u"chips:Work"_s} << u"Work"_s
            << u"Work"_s;
        QTest::newRow("reused: the message first")
            << QStringList{u"owner:m1"_s, u"chips:Work"_s, u"owner:m2"_s, u"chips:Fwd"_s} << u"Fwd"_s << u"Fwd"_s;
        QTest::newRow("reused: the chips first")
            << QStringList{u"owner:m1"_s, u"chips:Work"_s, u"chips:Fwd"_s, u"owner:m2"_s} << u"Fwd"_s << u"Fwd"_s;
        QTest::newRow("reused while a change waited: the message first")
            << QStringList{u"owner:m1"_s, u"chips:Work"_s, u"chips:Work,3"_s, u"owner:m2"_s, u"chips:Fwd"_s}
            << u"Fwd"_s << u"Fwd"_s;
        QTest::newRow("reused while a change waited: the chips first")
            << QStringList{u"owner:m1"_s, u"chips:Work"_s, u"chips:Work,3"_s, u"chips:Fwd"_s, u"owner:m2"_s}
            << u"Fwd"_s << u"Fwd"_s;
    }

    void chipsComeWhenTheirCardCanTakeThem()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, atOnce);
        QFETCH(QString, later);
        CardChipModel model;
        play(model, steps);
        QCOMPARE(shown(model), atOnce);
        QTRY_COMPARE(shown(model), later);
    }

    // Cards that wait for their chips get them in the order they were
    // given them, and a card gone meanwhile is passed over.
    void cardsGoneWhileWaitingArePassedOver()
    {
        std::vector<std::unique_ptr<CardChipModel>> cards;
        for (int card = 0; card < 3; ++card) {
            cards.push_back(std::make_unique<CardChipModel>());
            play(*cards.back(), {u"owner:m%1"_s.arg(card), u"chips:Work"_s});
            cards.back()->setChips(chipsNamed(u"Work,3"_s));
        }
        cards.at(1).reset();
        QTRY_COMPARE(shown(*cards.back()), u"Work,3"_s);
        QCOMPARE(shown(*cards.front()), u"Work,3"_s);
    }
};

QM_TEST_MAIN(CardChipModelTest)

} // namespace tst_cardchipmodel

#include "tst_cardchipmodel.moc"
