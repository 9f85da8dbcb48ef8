/*
 * Runs the real QML main window on the test context and opens the search window by setting the
 * shell model's flag, as the window is bound to it. Closing works in the other direction: Escape
 * or the close button ends the window, and the flag must fall back to false before the next
 * opening.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/search/EmailSearchViewModel.h"
#include "ui/shell/MainWindowModel.h"
#include "ui/state/UiContext.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace tst_searchwindow {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Gives null while no such window is visible, so callers can poll it until the window appears.
// Hidden windows are passed over.
QQuickWindow* shownSearchWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == u"searchWindow"_s && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

} // namespace

// The search window as the main window shows it: modal to it, closed by its
// title bar's button or by Escape while no sheet is open, and made afresh
// each time it opens.
class TestSearchWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closesByEscapeAndTitleBar()
    {
        TestAppContext rig;
        rig.context().appState().preferences()->setCategories(sampleCategories({u"Work"_s, u"Other"_s}));
        // Declared before the engine and so destroyed after it, which keeps it alive as long as
        // the QML objects.
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        engine.load(mainWindowUrl());
        // load() returns nothing; a QML file that fails to load shows as an empty list of root
        // objects.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        auto* shell = main->findChild<MainWindowModel*>();
        QVERIFY(shell);

        shell->setShowingSearch(true);
        QTRY_VERIFY(shownSearchWindow());
        // A QPointer turns null when its object is destroyed, which lets the test tell a destroyed
        // window from a hidden one.
        QPointer<QQuickWindow> window = shownSearchWindow();
        QCOMPARE(window->modality(), Qt::WindowModal);
        QCOMPARE(window->transientParent(), main);
        QVERIFY(window->minimumWidth() >= 800 && window->minimumHeight() >= 600);
        window->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), window.data());
        auto* search = window->findChild<EmailSearchViewModel*>();
        QVERIFY(search);

        // Escape closes the sheet first, then the window.
        search->chooseCategory(rig.context().appState().preferences()->categories().constFirst().id.toString());
        auto* sheet = window->findChild<QObject*>(u"recategorizeConfirmation"_s);
        // Waits until the sheet is fully open, so that the first Escape goes to the sheet and not
        // to the window.
        QTRY_VERIFY(sheet->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QVERIFY(!search->showingRecategorizeSheet());
        QVERIFY(window->isVisible());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!shell->showingSearch());
        QTRY_VERIFY(window.isNull());

        // Opened again, it starts afresh; the title bar's button closes it too.
        shell->setShowingSearch(true);
        QTRY_VERIFY(shownSearchWindow());
        window = shownSearchWindow();
        QCOMPARE(window->findChild<EmailSearchViewModel*>()->searchQuery(), QString());
        // Leaves a text behind, so that the empty query after the next opening proves that the
        // view model is a new one.
        window->findChild<EmailSearchViewModel*>()->setSearchQuery(u"invoices"_s);
        QVERIFY(window->close());
        QTRY_VERIFY(!shell->showingSearch());
        shell->setShowingSearch(true);
        QTRY_VERIFY(shownSearchWindow());
        QCOMPARE(shownSearchWindow()->findChild<EmailSearchViewModel*>()->searchQuery(), QString());
    }
};

QM_TEST_GUI_MAIN(TestSearchWindow)

} // namespace tst_searchwindow

#include "tst_searchwindow.moc"
