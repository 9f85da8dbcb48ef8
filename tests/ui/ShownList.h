#pragma once

#include "StateWait.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/PopupState.h"
#include "ui/ScreenSamples.h"

#include "models/Email.h"
#include "state/AppTab.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/newsletters/NewsletterFeedModel.h"
#include "ui/shell/MainWindowModel.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TasksTabModel.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <functional>

namespace qm::test {

// The last shown list view of the window with this object name ("emailRows",
// "newsletterRows", "taskRows"); none while no such list shows.
inline QQuickItem* shownRows(const QQuickWindow& main, const QString& rowsName)
{
    QQuickItem* rows = nullptr;
    for (auto* item : main.findChildren<QQuickItem*>(rowsName)) {
        if (item->isVisible())
            rows = item;
    }
    return rows;
}

// Shows the list of `screen` ("emails", "newsletters" or "tasks", as
// fillScreens fills them) in `main` with its first row selected, and sets
// `settle` to what brings it back there after a key: no dialog or sheet
// open, the first row alone selected, the list holding the keys.
inline bool showList(QQuickWindow& main, MainWindowModel& shell, const QString& screen, std::function<void()>& settle)
{
    QString rowsName;
    std::function<void()> selectFirst;
    if (screen == QStringLiteral("emails")) {
        shell.setActiveTab(static_cast<int>(AppTab::emails));
        rowsName = QStringLiteral("emailRows");
        auto* list = main.findChild<EmailListViewModel*>();
        if (!list)
            return false;
        selectFirst = [list] {
            const Email first = list->model()->sortedEmails().constFirst();
            list->clearAllSelectionState();
            list->singleSelection(first.id, first.providerAccountId.toString(QUuid::WithoutBraces));
        };
    } else if (screen == QStringLiteral("newsletters")) {
        shell.setActiveTab(static_cast<int>(AppTab::newsletters));
        rowsName = QStringLiteral("newsletterRows");
        auto* feed = main.findChild<NewsletterFeedModel*>();
        if (!feed)
            return false;
        selectFirst = [feed] {
            feed->clearAllSelectionState();
            feed->singleSelection(QStringLiteral("n1"),
                                  sampleAccountId(QStringLiteral("C")).toString(QUuid::WithoutBraces));
        };
    } else {
        shell.setActiveTab(static_cast<int>(AppTab::tasks));
        rowsName = QStringLiteral("taskRows");
        auto* tab = main.findChild<TasksTabModel*>();
        if (!tab)
            return false;
        tab->setViewModeIndex(static_cast<int>(TasksTabModel::TaskViewMode::list));
        selectFirst = [tab] {
            tab->closeDetails();
            tab->selection().deselectAll();
            tab->selection().singleSelection(tab->list()->filteredTasks().constFirst());
        };
    }
    QQuickItem* rows = nullptr;
    const auto rowsShown = [&] {
        rows = shownRows(main, rowsName);
        return rows && rows->property("count").toInt() > 0;
    };
    if (!QTest::qWaitFor(rowsShown, qm::test::stateWait))
        return false;
    settle = [&main, rows, selectFirst] {
        for (QObject* popup : shownPopups(main))
            QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(shownPopups(main).isEmpty());
        selectFirst();
        main.requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), &main);
        rows->forceActiveFocus();
        QVERIFY(rows->hasActiveFocus());
        // The selection toolbar lays out the buttons that fit.
        QVERIFY(QQuickTest::qWaitForPolish(&main));
    };
    return true;
}

// The main window over the screens' samples (fillScreens), shown wide enough
// that the selection toolbar keeps every button in its row; `main` and
// `shell` are none where it did not load.
struct ShownMainWindow
{
    ShownMainWindow()
    {
        fillScreens(app);
        prepareEngine(engine);
        main = showMainWindow(engine, QSize(1600, 900));
        shell = main ? main->findChild<MainWindowModel*>() : nullptr;
    }

    // Shows the list of `screen` as showList does, settled.
    [[nodiscard]] bool showSettledList(const QString& screen)
    {
        if (!main || !shell || !showList(*main, *shell, screen, settle))
            return false;
        settle();
        return !QTest::currentTestFailed();
    }

    TestAppContext app;
    const UiContext ui{app.context()};
    QQmlApplicationEngine engine;
    QQuickWindow* main = nullptr;
    MainWindowModel* shell = nullptr;
    std::function<void()> settle;
};

} // namespace qm::test
