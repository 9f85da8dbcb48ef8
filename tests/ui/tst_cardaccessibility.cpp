#include "TestMain.h"
#include "ui/ShownList.h"

#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListModel.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>

namespace tst_cardaccessibility {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

QString accessibleName(QObject* object)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

} // namespace

// What a screen reader hears of the cards of the email list, the newsletter
// feed and the task list: each message card by its sender, subject and date,
// and, as Down moves the keyboard focus, the card that has it (the end-to-end
// run hears the focus events too).
class TestCardAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void cardsReadAsTheirMessage_data() { lists(false); }

    void cardsReadAsTheirMessage()
    {
        QFETCH(QString, screen);
        QFETCH(QString, rowsName);
        test::ShownMainWindow shown;
        QVERIFY(shown.showSettledList(screen));
        QQuickItem* rows = test::shownRows(*shown.main, rowsName);
        QVERIFY(rows);
        auto* model = qobject_cast<EmailListModel*>(rows->property("model").value<QObject*>());
        QVERIFY(model);
        for (int row = 0; row < model->rowCount(); ++row) {
            QQuickItem* card = rowItem(*rows, row);
            QVERIFY(card);
            const QModelIndex index = model->index(row);
            // Its parts that say something, a date the sample leaves out not among them.
            QStringList parts{index.data(EmailListModel::SenderRole).toString(),
                              index.data(EmailListModel::SubjectRole).toString(),
                              index.data(EmailListModel::DateTextRole).toString()};
            parts.removeAll(QString());
            QCOMPARE(accessibleName(card), parts.join(u", "_s));
        }
    }

    void theFocusedCardIsHeard_data() { lists(true); }

    void theFocusedCardIsHeard()
    {
        QFETCH(QString, screen);
        QFETCH(QString, rowsName);
        test::ShownMainWindow shown;
        QVERIFY(shown.showSettledList(screen));
        QQuickWindow* main = shown.main;
        QQuickItem* rows = test::shownRows(*main, rowsName);
        QVERIFY(rows);

        // The first row is selected and focused: each Down moves the focus a row.
        for (int row = 1; row < 3; ++row) {
            QTest::keyClick(main, Qt::Key_Down);
            QQuickItem* shownRow = rowItem(*rows, row);
            QVERIFY(shownRow);
            QTRY_VERIFY(main->activeFocusItem() == shownRow || shownRow->isAncestorOf(main->activeFocusItem()));
            QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(main->activeFocusItem());
            QVERIFY(focused);
            QCOMPARE(focused->role(), QAccessible::ListItem);
            QVERIFY(focused->state().focused);
        }
    }

private:
    static void lists(bool withTasks)
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("rowsName");
        QTest::addRow("email list") << u"emails"_s << u"emailRows"_s;
        QTest::addRow("newsletter feed") << u"newsletters"_s << u"newsletterRows"_s;
        if (withTasks)
            QTest::addRow("task list") << u"tasks"_s << u"taskRows"_s;
    }

    static QQuickItem* rowItem(QQuickItem& rows, int row)
    {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(&rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        return item;
    }
};

QM_TEST_GUI_MAIN(TestCardAccessibility)

} // namespace tst_cardaccessibility

#include "tst_cardaccessibility.moc"
