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

// What a screen reader hears of the message cards of the email list and the
// newsletter feed: each card by its sender, subject and date, and, as Down
// moves the keyboard focus, the card that has it (the end-to-end run hears
// the focus events too).
class TestCardAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void cardsReadAsTheirMessageAndTheFocusedOneIsHeard_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("rowsName");
        QTest::addRow("email list") << u"emails"_s << u"emailRows"_s;
        QTest::addRow("newsletter feed") << u"newsletters"_s << u"newsletterRows"_s;
    }

    void cardsReadAsTheirMessageAndTheFocusedOneIsHeard()
    {
        QFETCH(QString, screen);
        QFETCH(QString, rowsName);
        test::ShownMainWindow shown;
        QVERIFY(shown.showSettledList(screen));
        QQuickWindow* main = shown.main;

        QQuickItem* rows = nullptr;
        for (auto* item : main->findChildren<QQuickItem*>(rowsName)) {
            if (item->isVisible())
                rows = item;
        }
        QVERIFY(rows);
        auto* model = qobject_cast<EmailListModel*>(rows->property("model").value<QObject*>());
        QVERIFY(model);
        const auto cardAt = [rows](int row) {
            QQuickItem* card = nullptr;
            QMetaObject::invokeMethod(rows, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, card), Q_ARG(int, row));
            return card;
        };
        for (int row = 0; row < model->rowCount(); ++row) {
            QQuickItem* card = cardAt(row);
            QVERIFY(card);
            const QModelIndex index = model->index(row);
            QCOMPARE(accessibleName(card), index.data(EmailListModel::SenderRole).toString() + u", "_s
                                               + index.data(EmailListModel::SubjectRole).toString() + u", "_s
                                               + index.data(EmailListModel::DateTextRole).toString());
        }

        // The first row is selected and focused: each Down moves the focus a row.
        for (int row = 1; row < 3; ++row) {
            QTest::keyClick(main, Qt::Key_Down);
            QQuickItem* card = cardAt(row);
            QTRY_COMPARE(main->activeFocusItem(), card);
            QVERIFY(QAccessible::queryAccessibleInterface(card)->state().focused);
        }
    }
};

QM_TEST_GUI_MAIN(TestCardAccessibility)

} // namespace tst_cardaccessibility

#include "tst_cardaccessibility.moc"
