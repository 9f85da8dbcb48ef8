#include "TestMain.h"

#include "ui/common/ModalCover.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

namespace tst_modalcover {

using namespace qm;
using namespace Qt::StringLiterals;

// A window is covered by a shown window modal to the whole program, or to
// it or a window it stands on; a non-modal or hidden one, or one modal to
// another window, leaves it free. The attached `covered` follows as windows
// come and go.
class TestModalCover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void coversTheWindowsAModalWindowStandsOn_data()
    {
        QTest::addColumn<Qt::WindowModality>("modality");
        QTest::addColumn<QString>("standsOn");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("covered");
        QTest::addRow("none") << Qt::NonModal << QString() << false << false;
        QTest::addRow("not modal") << Qt::NonModal << u"main"_s << true << false;
        QTest::addRow("modal to the window") << Qt::WindowModal << u"main"_s << true << true;
        QTest::addRow("modal to a window over it") << Qt::WindowModal << u"child"_s << true << true;
        QTest::addRow("modal to another window") << Qt::WindowModal << u"other"_s << true << false;
        QTest::addRow("modal to the program") << Qt::ApplicationModal << QString() << true << true;
        QTest::addRow("hidden") << Qt::ApplicationModal << QString() << false << false;
    }

    void coversTheWindowsAModalWindowStandsOn()
    {
        QFETCH(Qt::WindowModality, modality);
        QFETCH(QString, standsOn);
        QFETCH(bool, shown);
        QFETCH(bool, covered);
        QQuickWindow main;
        QQuickItem item(main.contentItem());
        main.show();
        QWindow child;
        child.setTransientParent(&main);
        child.show();
        QWindow other;
        other.show();
        auto* cover = ModalCover::qmlAttachedProperties(&item);
        QVERIFY(!cover->covered());
        QSignalSpy changed(cover, &ModalCover::coveredChanged);

        QWindow modal;
        modal.setModality(modality);
        if (standsOn == u"main")
            modal.setTransientParent(&main);
        else if (standsOn == u"child")
            modal.setTransientParent(&child);
        else if (standsOn == u"other")
            modal.setTransientParent(&other);
        modal.setVisible(shown);
        QCOMPARE(ModalCover::isBlocked(main), covered);
        QTRY_COMPARE(cover->covered(), covered);

        modal.hide();
        QTRY_VERIFY(!cover->covered());
        QCOMPARE(changed.size(), covered ? 2 : 0);
    }
};

QM_TEST_GUI_MAIN(TestModalCover)

} // namespace tst_modalcover

#include "tst_modalcover.moc"
