/*
 * Checks how items are broken into rows within a width, at two levels. A table-driven test calls
 * the static flow() with plain sizes, so the wrapping arithmetic is tested without any items. A
 * second test gives a FlowLayout real child items and lays them out again after each change, every
 * step building on the state the step before it left.
 */
#include "TestMain.h"

#include "ui/common/FlowLayout.h"

#include <QQuickItem>

namespace tst_flowlayout {

using qm::FlowLayout;

using Sizes = QList<QSizeF>;
using Positions = QList<QPointF>;

class TestFlowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flow_data()
    {
        QTest::addColumn<std::optional<qreal>>("maxWidth");
        QTest::addColumn<qreal>("spacing");
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<Positions>("positions");

        const std::optional<qreal> width100 = 100.0;
        QTest::addRow("no children") << width100 << 6.0 << Sizes{} << QSizeF(0, 0) << Positions{};
        // The spacing counts between items and between rows: 40 + 6 + 40 = 86 fits in 100, a third
        // item would need 132, so it starts a row at y = 10 + 6 = 16.
        QTest::addRow("40/40/40 wraps the third") << width100 << 6.0 << Sizes{{40, 10}, {40, 10}, {40, 10}}
                                                  << QSizeF(86, 26) << Positions{{0, 0}, {46, 0}, {0, 16}};
        // 47 + 6 + 47 is exactly 100, so a row that just reaches the width must not wrap.
        QTest::addRow("47/47 fill the width exactly")
            << width100 << 6.0 << Sizes{{47, 10}, {47, 10}} << QSizeF(100, 10) << Positions{{0, 0}, {53, 0}};
        QTest::addRow("a wide first child overflows alone")
            << width100 << 6.0 << Sizes{{150, 10}, {20, 10}} << QSizeF(150, 26) << Positions{{0, 0}, {0, 16}};
        // The second row starts below the taller item, at 20 + 6 = 26, and ends at 26 + 5 = 31.
        QTest::addRow("the tallest item sets the row height") << width100 << 6.0 << Sizes{{30, 10}, {30, 20}, {80, 5}}
                                                              << QSizeF(80, 31) << Positions{{0, 0}, {36, 0}, {0, 26}};
        // Two items need 4 + 6 + 4 = 14, more than 10, so each gets its own row: 3 * 8 + 2 * 6 =
        // 36 high.
        QTest::addRow("no proposed width lays out in 10 points")
            << std::optional<qreal>() << 6.0 << Sizes{{4, 8}, {4, 8}, {12, 8}} << QSizeF(12, 36)
            << Positions{{0, 0}, {0, 14}, {0, 28}};
    }

    void flow()
    {
        QFETCH(std::optional<qreal>, maxWidth);
        QFETCH(qreal, spacing);
        QFETCH(Sizes, sizes);
        QFETCH(QSizeF, size);
        QFETCH(Positions, positions);

        const FlowLayout::FlowResult result = FlowLayout::flow(maxWidth, sizes, spacing);

        QCOMPARE(result.size, size);
        QCOMPARE(result.positions, positions);
    }

    // The item follows its width and its children's sizes.
    void placesChildren()
    {
        FlowLayout layout;
        layout.setSpacing(6);
        QList<QQuickItem*> children;
        for (int i = 0; i < 3; ++i) {
            auto* child = new QQuickItem(&layout);
            child->setProperty("implicitWidth", 40);
            child->setProperty("implicitHeight", 10);
            children.append(child);
        }
        layout.setWidth(100);
        layout.layoutChildren();

        QCOMPARE(children[2]->position(), QPointF(0, 16));
        QCOMPARE(layout.implicitHeight(), 26.0);
        // The implicit width is that of all children on one row, 3 * 40 + 2 * 6, not the 86 the
        // wrapped rows take.
        QCOMPARE(layout.implicitWidth(), 132.0);

        children[1]->setVisible(false);
        layout.layoutChildren();
        QCOMPARE(children[2]->position(), QPointF(46, 0));
        QCOMPARE(layout.implicitHeight(), 10.0);

        // An item with no size of its own, such as the Repeater that made the
        // others, takes no place and no spacing.
        auto* repeater = new QQuickItem(&layout);
        // Moved to the front of the child order, where a spacing counted for it would push
        // children[0] to x = 6.
        repeater->stackBefore(children[0]);
        layout.layoutChildren();
        QCOMPARE(children[0]->position(), QPointF(0, 0));
        QCOMPARE(children[2]->position(), QPointF(46, 0));

        // A child wider than the layout, such as a sender's long name, gets
        // the layout's width on a row of its own, to wrap within it.
        children[1]->setVisible(true);
        children[1]->setProperty("implicitWidth", 2000);
        layout.layoutChildren();
        QCOMPARE(children[1]->position(), QPointF(0, 16));
        QCOMPARE(children[1]->width(), 100.0);
        QCOMPARE(children[2]->position(), QPointF(0, 32));
    }
};

QM_TEST_GUI_MAIN(TestFlowLayout)

} // namespace tst_flowlayout

#include "tst_flowlayout.moc"
