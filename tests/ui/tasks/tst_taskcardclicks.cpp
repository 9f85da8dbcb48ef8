/*
 * Sends real mouse events to a TaskBoard, loaded from inline QML, and checks which selection
 * requests and task changes follow. Before each test init builds a rig, a model, an engine and a
 * window; cleanup takes them down in reverse. The tests find the card by walking the window's
 * items and aim at scene coordinates. They read the outcome from the rig's requests, its sleeper
 * and its task list.
 */
#include "TestMain.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "state/mail/MailState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskBoardModel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace tst_taskcardclicks {

using namespace qm;
using namespace Qt::StringLiterals;

// The board's cards under the pointer, on the offscreen platform: a press
// counts at its release wherever that is, and the dismiss button takes
// clicks only while it is shown.
class TestTaskCardClicks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void init()
    {
        // The rig comes first, since the context, the host dependencies and the callbacks below
        // are all taken from it.
        m_rig = std::make_unique<test::TaskViewsRig>();
        m_rig->state().mail()->setEmails({test::sampleMessage(u"m1@A"_s)});
        m_task = m_rig->addTask(u"ai"_s, u"m1@A"_s, TaskStage::inbox, true);
        m_ui = std::make_unique<UiContext>(m_rig->context());
        m_board = std::make_unique<TaskBoardModel>(m_rig->hostDependencies());
        m_board->setSelectionCallbacks(m_rig->recordingCallbacks());
        m_engine = std::make_unique<QQmlEngine>();
        prepareEngine(*m_engine);
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Tasks\n"
                          "ApplicationWindow { width: 1400; height: 600; visible: true\n"
                          "  required property TaskBoardModel testBoard\n"
                          "  TaskBoard { board: testBoard; anchors.fill: parent } }",
                          QUrl(u"qrc:/tasks/TaskCardClicks.qml"_s));
        // testBoard is a required property, so it must be given at creation. A failed creation, or
        // a root that is no window, leaves m_window null, and the next line prints the component's
        // errors.
        m_window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{u"testBoard"_s, QVariant::fromValue(m_board.get())}})));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The card may appear after the window is exposed, so this polls. The tests then use
        // card() without a null check.
        QTRY_VERIFY(card());
        // The pointer rests away from every card.
        QTest::mouseMove(m_window.get(), QPoint(2, 2));
    }

    void cleanup()
    {
        // The window goes before the engine that made its objects and before the model its board
        // property points to.
        m_window.reset();
        m_engine.reset();
        m_board.reset();
        m_ui.reset();
        m_rig.reset();
    }

    void aClickWhereTheFadedDismissButtonSitsSelectsTheCard()
    {
        QQuickItem* actions = card()->findChild<QQuickItem*>(u"cardActions"_s);
        // With nothing selected and the pointer away, the actions fade out. An item at zero
        // opacity keeps its geometry, so the button's centre is still a usable target.
        QTRY_COMPARE(actions->opacity(), 0.0);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(dismissButton()));
        m_rig->elapse();
        QCOMPARE(m_rig->requests, QStringList{u"single ai"_s});
        QVERIFY(m_rig->state().tasks()->indexOf(m_task.id) >= 0);
    }

    void aClickOnTheShownDismissButtonDismissesAndSelectsNothing()
    {
        // Selecting the task shows the actions without moving the pointer onto the card.
        m_board->setSelectedTaskIds({m_task.id});
        QQuickItem* actions = card()->findChild<QQuickItem*>(u"cardActions"_s);
        QTRY_COMPARE(actions->opacity(), 1.0);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(dismissButton()));
        QTRY_COMPARE(m_rig->state().tasks()->indexOf(m_task.id), -1);
        // Time is run on first, so that a delayed selection would show up in requests.
        m_rig->elapse();
        QCOMPARE(m_rig->requests, QStringList());
        QVERIFY(m_rig->sleeper.waits().isEmpty());
    }

    void aReleaseOffTheCardStillCounts()
    {
        // In a window of 1400 by 600 this is (1396, 596): inside the window, but off the card, as
        // the next line checks.
        const QPoint outside(m_window->width() - 4, m_window->height() - 4);
        QVERIFY(!card()->contains(card()->mapFromScene(outside)));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, centreOf(card()));
        QTest::mouseMove(m_window.get(), outside);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, outside);
        m_rig->elapse();
        QCOMPARE(m_rig->requests, QStringList{u"single ai"_s});
    }

    void aCtrlClickTogglesAtOnce()
    {
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::ControlModifier, centreOf(card()));
        // No elapse() here: the toggle must be recorded already, with no wait started.
        QCOMPARE(m_rig->requests, QStringList{u"toggle ai"_s});
        QVERIFY(m_rig->sleeper.waits().isEmpty());
    }

private:
    // The card of the task, once the board shows it.
    [[nodiscard]] QQuickItem* card() const
    {
        // Walks the visual children, as findChild follows QObject parents, which need not match
        // the item tree.
        QList<QQuickItem*> pending{m_window->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            // The QML engine adds a generated suffix to the type's name, so only the start is
            // compared.
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(u"TaskCard_QMLTYPE")
                && item->property("taskId").toString() == json::uuidText(m_task.id))
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }
    [[nodiscard]] QQuickItem* dismissButton() const { return card()->findChild<QQuickItem*>(u"dismissButton"_s); }
    [[nodiscard]] static QPoint centreOf(const QQuickItem* item)
    {
        // An item of 20 by 10 at scene position (100, 50) gives (110, 55).
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }

    std::unique_ptr<test::TaskViewsRig> m_rig;
    EmailTask m_task;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<TaskBoardModel> m_board;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

QM_TEST_GUI_MAIN(TestTaskCardClicks)

} // namespace tst_taskcardclicks

#include "tst_taskcardclicks.moc"
