#include "TestMain.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/tasks/TaskViewsRig.h"

#include "state/mail/MailState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace tst_taskrowmenus {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The first shown item of the window made from the QML file `type`.
QQuickItem* firstOf(const QQuickWindow& window, const QString& type)
{
    QList<QQuickItem*> pending{test::sceneRoot(window)};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(type + u"_QMLTYPE"_s))
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

} // namespace

// A task row's context menu, in the list and on the board, opens from a
// right click anywhere on the row, once, where the click was.
class TestTaskRowMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void init()
    {
        m_rig = std::make_unique<test::TaskViewsRig>();
        m_rig->state().mail()->setEmails({test::sampleMessage(u"m1@A"_s)});
        m_rig->addTask(u"Pay the invoice"_s, u"m1@A"_s);
        m_ui = std::make_unique<UiContext>(m_rig->context());
        m_engine = std::make_unique<QQmlEngine>();
        prepareEngine(*m_engine);
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_ui.reset();
        m_rig.reset();
    }

    void aRightClickOnTheRowOpensItsMenu_data()
    {
        QTest::addColumn<QByteArray>("view");
        QTest::addColumn<QString>("where");
        for (const char* view : {"TaskListView", "TaskBoard"}) {
            for (const char* where : {"toggle", "gap", "card"})
                QTest::addRow("%s, %s", view, where) << QByteArray(view) << QString::fromLatin1(where);
        }
    }

    void aRightClickOnTheRowOpensItsMenu()
    {
        QFETCH(QByteArray, view);
        QFETCH(QString, where);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Tasks\n"
                          "ApplicationWindow { width: 1400; height: 600; visible: true\n  "
                              + view + " { anchors.fill: parent } }",
                          QUrl(u"qrc:/tasks/TaskRowMenus.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(firstOf(*m_window, u"TaskCard"_s));
        const QQuickItem* toggle = firstOf(*m_window, u"TaskCheckbox"_s);
        const QQuickItem* card = firstOf(*m_window, u"TaskCard"_s);
        QVERIFY(toggle);
        const QRectF toggleArea = toggle->mapRectToScene(QRectF(0, 0, toggle->width(), toggle->height()));
        const QRectF cardArea = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        QPointF point = where == u"toggle"_s ? toggleArea.center()
                        : where == u"gap"_s ? QPointF((toggleArea.right() + cardArea.left()) / 2, cardArea.center().y())
                                            : cardArea.center();
        QVERIFY(toggleArea.right() < point.x() || where == u"toggle"_s);

        QTest::mouseClick(m_window.get(), Qt::RightButton, {}, point.toPoint());

        QTRY_VERIFY(test::popupsOpened(*m_window, 1));
        const QList<QObject*> menus = test::shownPopups(*m_window);
        QCOMPARE(menus.size(), 1);
        const auto* menuItem = menus.constFirst()->property("contentItem").value<QQuickItem*>()->parentItem();
        const QPointF corner = menuItem->mapToScene(QPointF(0, 0));
        QVERIFY2(
            QLineF(corner, point).length() < 4,
            qPrintable(
                u"menu at %1,%2 for a click at %3,%4"_s.arg(corner.x()).arg(corner.y()).arg(point.x()).arg(point.y())));
    }

private:
    std::unique_ptr<test::TaskViewsRig> m_rig;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

QM_TEST_GUI_MAIN(TestTaskRowMenus)

} // namespace tst_taskrowmenus

#include "tst_taskrowmenus.moc"
