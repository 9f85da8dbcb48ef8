#include "TestMain.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"
#include "ui/tasks/TaskViewsRig.h"

#include "core/UuidText.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskBoardModel.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <memory>

namespace tst_taskviewwindows {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The shown items of the window made from the QML file `type`, or of the
// C++ class `type`.
QList<QQuickItem*> itemsOf(const QQuickWindow& window, const char* type)
{
    const QString prefix = QString::fromLatin1(type) + u"_QMLTYPE"_s;
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending{test::sceneRoot(window)};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible())
            continue;
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(prefix) || item->inherits(type))
            found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

// Whether every column is at least `width` wide.
bool columnsAtLeast(const QQuickWindow& window, qreal width)
{
    const QList<QQuickItem*> columns = itemsOf(window, "TaskColumn");
    return std::all_of(columns.cbegin(), columns.cend(), [width](auto* column) { return column->width() >= width; });
}

QRectF inWindow(const QQuickItem& item)
{
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

} // namespace

// The task views in windows of their own: at their first size in the main
// window's first width, at the normal and a large text size, nothing is cut
// off without a way to it; a row's menu opens from anywhere on the row.
class TestTaskViewWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void init()
    {
        m_rig = std::make_unique<test::TaskViewsRig>();
        const QStringList messages{u"m1@A"_s, u"m2@A"_s, u"m3@A"_s, u"m4@A"_s};
        QList<Email> emails;
        for (const QString& message : messages)
            emails.append(test::sampleMessage(message));
        m_rig->state().mail()->setEmails(emails);
        const QList<TaskStage> stages{TaskStage::done, TaskStage::next, TaskStage::someday, TaskStage::inbox};
        for (qsizetype i = 0; i < messages.size(); ++i)
            m_task = m_rig->addTask(u"Pay the invoice"_s, messages.at(i), stages.at(i));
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

    // The sheet's actions that end it are in view as it opens.
    void theSheetShowsItsActions_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addRow("normal text") << 1.0;
        QTest::addRow("large text") << 1.5;
    }

    void theSheetShowsItsActions()
    {
        QFETCH(double, scale);
        m_rig->state().preferences()->setTextScaleFactor(scale);
        QVERIFY(show("TaskDetailSheet { visible: true; taskId: \"" + json::uuidText(m_task.id).toUtf8() + "\" }"));
        QTRY_COMPARE(actions().size(), 2);
        const QRectF window(0, 0, m_window->width(), m_window->height());
        for (const QQuickItem* button : actions())
            QVERIFY2(window.contains(inWindow(*button)), qPrintable(button->property("text").toString()));
    }

    // Columns keep their least width; the board scrolls sideways to the
    // last one. The widths are the board's beside the main window's sidebar
    // at the window's first size.
    void theBoardScrollsToItsLastColumn_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("doneOpen");
        QTest::addColumn<int>("width");
        QTest::addRow("normal text, Done open") << 1.0 << true << 858;
        QTest::addRow("large text, Done closed") << 1.5 << false << 780;
    }

    void theBoardScrollsToItsLastColumn()
    {
        QFETCH(double, scale);
        QFETCH(bool, doneOpen);
        QFETCH(int, width);
        m_rig->state().preferences()->setTextScaleFactor(scale);
        QVERIFY(show("ApplicationWindow { width: " + QByteArray::number(width)
                     + "; height: 600; visible: true\n  TaskBoard { anchors.fill: parent } }"));
        m_window->findChild<TaskBoardModel*>()->setShowDoneColumn(doneOpen);
        QTRY_COMPARE(itemsOf(*m_window, "TaskColumn").size(), doneOpen ? 5 : 4);
        auto* scroller = m_window->findChild<QQuickItem*>(u"boardScroller"_s);
        QVERIFY(scroller);
        auto* flickable = scroller->property("contentItem").value<QQuickItem*>();
        QVERIFY(flickable);
        QTRY_VERIFY(flickable->property("contentWidth").toReal() > flickable->width());
        flickable->setProperty("contentX", flickable->property("contentWidth").toReal() - flickable->width());
        QTRY_VERIFY(!flickable->property("moving").toBool());

        QTRY_VERIFY(columnsAtLeast(*m_window, std::min(176 * scale, 220.0) - 0.5));
        const QList<QQuickItem*> columns = itemsOf(*m_window, "TaskColumn");
        const QQuickItem* last = *std::max_element(columns.cbegin(), columns.cend(), [](auto* a, auto* b) {
            return inWindow(*a).right() < inWindow(*b).right();
        });
        QVERIFY2(inWindow(*last).right() <= m_window->width(), qPrintable(QString::number(inWindow(*last).right())));
        if (!doneOpen)
            QCOMPARE(itemsOf(*m_window, "DoneColumnStrip").size(), 1);
    }

    // In the main window at its first size the board shows its columns
    // whole: the four and the Done strip at the normal text size; at a large
    // one as many as fit, three of them, none cut at the view's edge, the
    // others a scroll away, and on a laptop's screen all four again. A badge
    // longer than its card is cut short inside it, and the tab's heading
    // reads whole.
    void theMainWindowShowsWholeColumns_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("whole");
        QTest::addColumn<bool>("stripShown");
        QTest::addRow("normal text") << 1.0 << 1100 << 4 << true;
        QTest::addRow("large text") << 1.5 << 1100 << 3 << false;
        QTest::addRow("large text, a laptop's width") << 1.5 << 1366 << 4 << false;
    }

    void theMainWindowShowsWholeColumns()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        QFETCH(int, whole);
        QFETCH(bool, stripShown);
        AppState& state = m_rig->state();
        state.accounts()->setAccounts(test::sampleAccounts({u"A"_s, u"B"_s}));
        state.preferences()->setTextScaleFactor(scale);
        state.selection()->setActiveTab(AppTab::tasks);
        const EmailTask waiting = m_rig->addTask(u"Contract draft"_s, u"m5@B"_s);
        m_rig->context().taskService().moveTask(waiting.id, TaskStage::waiting,
                                                u"Legal Team and the outside counsel at Baker, Hughes & Partners"_s,
                                                u"legal@example.com"_s, *state.tasks());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(width, 760));
        QVERIFY(main);
        QTRY_COMPARE(itemsOf(*main, "TaskColumn").size(), 4);
        QTRY_VERIFY(!badges(*main).isEmpty());
        auto* scroller = main->findChild<QQuickItem*>(u"boardScroller"_s);
        QVERIFY(scroller);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(main));

        const QRectF view = inWindow(*scroller).adjusted(-0.5, -0.5, 0.5, 0.5);
        // Partly in view: a part that starts where the view ends is not.
        const auto cut = [&view](const QQuickItem* part) {
            const QRectF area = inWindow(*part);
            return view.intersected(area).width() > 1 && !view.contains(area);
        };
        const QList<QQuickItem*> columns = itemsOf(*main, "TaskColumn");
        for (const QQuickItem* column : columns)
            QVERIFY2(!cut(column),
                     qPrintable(u"a column cut at %1 of %2"_s.arg(inWindow(*column).right()).arg(view.right())));
        const auto inView = [&view](const QQuickItem* part) { return view.contains(inWindow(*part)); };
        QCOMPARE(std::count_if(columns.cbegin(), columns.cend(), inView), whole);
        const QQuickItem* strip = itemsOf(*main, "DoneColumnStrip").constFirst();
        QVERIFY(!cut(strip));
        QCOMPARE(inView(strip), stripShown);

        const QList<QQuickItem*> shownBadges = badges(*main);
        QVERIFY(!shownBadges.isEmpty());
        for (const QQuickItem* badge : shownBadges) {
            const QQuickItem* card = badge;
            while (card && !QString::fromLatin1(card->metaObject()->className()).startsWith(u"TaskCard_QMLTYPE"_s))
                card = card->parentItem();
            QVERIFY(card);
            QVERIFY2(inWindow(*badge).right() <= inWindow(*card).right() - 1,
                     qPrintable(badge->property("text").toString()));
        }
        const QQuickItem* subtitle =
            test::shownItem(*main, [](QQuickItem* item) { return item->objectName() == u"tasksSubtitle"_s; });
        QVERIFY(subtitle);
        QVERIFY(!subtitle->property("truncated").toBool());
        QVERIFY(subtitle->property("contentWidth").toReal() <= subtitle->width() + 0.5);
    }

    // Once, where the click was.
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
        QVERIFY(show("ApplicationWindow { width: 1400; height: 600; visible: true\n  " + view
                     + " { anchors.fill: parent } }"));
        QTRY_VERIFY(!itemsOf(*m_window, "TaskCard").isEmpty());
        // A toggle and the card of its row.
        const QQuickItem* toggleItem = itemsOf(*m_window, "TaskCheckbox").constFirst();
        const QList<QQuickItem*> cards = itemsOf(*m_window, "TaskCard");
        const auto cardItem = std::find_if(cards.cbegin(), cards.cend(), [toggleItem](const QQuickItem* each) {
            return each->parentItem() == toggleItem->parentItem();
        });
        QVERIFY(cardItem != cards.cend());
        const QRectF toggle = inWindow(*toggleItem);
        const QRectF card = inWindow(**cardItem);
        const QPointF point = where == u"toggle"_s ? toggle.center()
                              : where == u"gap"_s  ? QPointF((toggle.right() + card.left()) / 2, card.center().y())
                                                   : card.center();
        QVERIFY(toggle.right() < point.x() || where == u"toggle"_s);

        QTest::mouseClick(m_window.get(), Qt::RightButton, {}, point.toPoint());

        QTRY_VERIFY(test::popupsOpened(*m_window, 1));
        const QList<QObject*> menus = test::shownPopups(*m_window);
        QCOMPARE(menus.size(), 1);
        const auto* menu = menus.constFirst()->property("contentItem").value<QQuickItem*>()->parentItem();
        const QPointF corner = menu->mapToScene(QPointF(0, 0));
        QVERIFY2(
            QLineF(corner, point).length() < 4,
            qPrintable(
                u"menu at %1,%2 for a click at %3,%4"_s.arg(corner.x()).arg(corner.y()).arg(point.x()).arg(point.y())));
    }

private:
    // The shown badges of the task cards of `window`.
    static QList<QQuickItem*> badges(const QQuickWindow& window)
    {
        QList<QQuickItem*> found;
        for (QObject* object : test::objectsOf(window)) {
            auto* item = qobject_cast<QQuickItem*>(object);
            if (item && item->isVisible() && item->objectName() == u"taskBadge"_s)
                found.append(item);
        }
        return found;
    }

    bool show(const QByteArray& body)
    {
        QQmlComponent component(m_engine.get());
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Tasks\n" + body,
                          QUrl(u"qrc:/tasks/TaskViewWindows.qml"_s));
        m_window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!m_window) {
            qWarning() << component.errorString();
            return false;
        }
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    // The sheet's "Complete Task" and "Delete Task", where shown.
    [[nodiscard]] QList<QQuickItem*> actions() const
    {
        QList<QQuickItem*> found;
        for (QQuickItem* button : itemsOf(*m_window, "QQuickButton")) {
            const QString text = button->property("text").toString();
            if (text == u"Complete Task"_s || text == u"Delete Task"_s)
                found.append(button);
        }
        return found;
    }

    std::unique_ptr<test::TaskViewsRig> m_rig;
    EmailTask m_task;
    std::unique_ptr<UiContext> m_ui;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};

QM_TEST_GUI_MAIN(TestTaskViewWindows)

} // namespace tst_taskviewwindows

#include "tst_taskviewwindows.moc"
