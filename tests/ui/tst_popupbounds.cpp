#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/AppTab.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/shell/MainWindowModel.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskListViewModel.h"
#include "ui/tasks/TasksTabModel.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <algorithm>

namespace tst_popupbounds {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Where the popup's item stands in its window.
QRectF sceneRectOf(const QQuickWindow& window, const QObject* popup)
{
    QList<QQuickItem*> pending{test::sceneRoot(window)};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->inherits("QQuickPopupItem") && item->parent() == popup)
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        pending.append(item->childItems());
    }
    return {};
}

} // namespace

// Every popup, menu, sheet and alert a screen holds opens inside its window
// and as wide as its content, the window at its smallest, at the normal and
// a large text size.
class TestPopupBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void screens_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<double>("scale");
        for (const double scale : {1.0, 1.5}) {
            for (const char* screen : {"emails", "tasks", "newsletters", "history", "message", "search", "task"})
                QTest::addRow("%s at %.1f", screen, scale) << QString::fromLatin1(screen) << scale;
        }
    }

    void screens()
    {
        QFETCH(QString, screen);
        QFETCH(double, scale);

        test::TestAppContext rig;
        test::fillScreens(rig);
        rig.context().appState().preferences()->setTextScaleFactor(scale);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine);
        QVERIFY(main);
        auto* shell = main->findChild<MainWindowModel*>();
        QVERIFY(shell);

        QQuickWindow* window = main;
        if (screen == u"message"_s) {
            QVERIFY((window = test::openMessageWindow(engine)) != nullptr);
        } else if (screen == u"search"_s) {
            shell->setShowingSearch(true);
            QTRY_VERIFY((window = test::shownWindow(u"searchWindow"_s)) != nullptr);
        } else if (screen == u"task"_s) {
            shell->setActiveTab(static_cast<int>(AppTab::tasks));
            auto* tab = main->findChild<TasksTabModel*>();
            QVERIFY(tab);
            tab->setViewModeIndex(static_cast<int>(TasksTabModel::TaskViewMode::list));
            tab->selection().singleSelection(tab->list()->filteredTasks().constFirst());
            tab->list()->openFocusedDetails();
            QTRY_VERIFY((window = test::shownWindow({}, u"Task Details"_s)) != nullptr);
        } else {
            const AppTab tab = screen == u"emails"_s        ? AppTab::emails
                               : screen == u"tasks"_s       ? AppTab::tasks
                               : screen == u"newsletters"_s ? AppTab::newsletters
                                                            : AppTab::history;
            shell->setActiveTab(static_cast<int>(tab));
        }
        // A window that sets no smallest size keeps the size it opens at.
        if (window != main && !window->minimumSize().isEmpty())
            window->resize(window->minimumSize());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(test::sceneRoot(*window)->size(), QSizeF(window->size()));

        const QRectF bounds(0, 0, window->width(), window->height());
        int checked = 0;
        for (QObject* popup : test::objectsOf(*window)) {
            if (!popup->inherits("QQuickPopup") || popup->inherits("QQuickToolTip") || !test::shownIn(popup, *window))
                continue;
            // A sub-menu opens from its menu's entry.
            if (popup->inherits("QQuickMenu") && popup->property("parentMenu").value<QObject*>())
                continue;
            QVERIFY(QMetaObject::invokeMethod(popup, "open"));
            QTRY_VERIFY(popup->property("opened").toBool());
            const QRectF shown = sceneRectOf(*window, popup);
            const QString name = popup->metaObject()->className() + u" "_s + popup->objectName();
            QVERIFY2(!shown.isEmpty(), qPrintable(name));
            QVERIFY2(bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shown),
                     qPrintable(name
                                + u" at %1,%2 %3x%4 in %5x%6"_s.arg(shown.x())
                                      .arg(shown.y())
                                      .arg(shown.width())
                                      .arg(shown.height())
                                      .arg(bounds.width())
                                      .arg(bounds.height())));
            // Nor squeezed against a side of the window, its content cut.
            const qreal margin = std::max<qreal>(popup->property("margins").toReal(), 0) + 0.5;
            const bool atSide = shown.left() <= bounds.left() + margin || shown.right() >= bounds.right() - margin;
            const qreal wanted = popup->property("implicitWidth").toReal();
            QVERIFY2(!atSide || shown.width() >= wanted - 0.5,
                     qPrintable(name + u" %1 wide of %2"_s.arg(shown.width()).arg(wanted)));
            QVERIFY(QMetaObject::invokeMethod(popup, "close"));
            QTRY_VERIFY(!popup->property("visible").toBool());
            ++checked;
        }
        QVERIFY(checked > 0);
    }
};

QM_TEST_GUI_MAIN(TestPopupBounds)

} // namespace tst_popupbounds

#include "tst_popupbounds.moc"
