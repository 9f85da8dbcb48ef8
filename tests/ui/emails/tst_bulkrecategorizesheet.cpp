/*
 * Runs the real main window over the fake program graph and drives the bulk recategorise sheet
 * with key and mouse events. The sidebar's model opens the sheet and owns the way to its model,
 * while the mail state shows what a run changed. Opening, closing and moving all take time, so the
 * test polls for them before it goes on.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/PopupState.h"

#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/emails/BulkRecategorizeSheetModel.h"
#include "ui/emails/MailSidebarModel.h"
#include "ui/state/UiContext.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tst_bulkrecategorizesheet {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The sheet the sidebar shows, once it has opened.
QObject* openedSheet(QQuickWindow& window)
{
    // A popup still in its opening transition does not count, since opened turns true when that
    // has ended. The null result lets callers poll until the sheet is ready.
    for (QObject* popup : shownPopups(window)) {
        if (popup->objectName() == u"bulkRecategorizeSheet"_s && popup->property("opened").toBool())
            return popup;
    }
    return nullptr;
}

void click(QQuickWindow& window, const QQuickItem& item)
{
    // The event needs window coordinates, so the middle of the item, (50, 20) for one of 100 by
    // 40, is mapped to the scene first.
    QTest::mouseClick(&window, Qt::LeftButton, {},
                      item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint());
}

} // namespace

// The bulk recategorise sheet over the main window, opened from the sidebar
// as its category menu does: Escape leaves everything as it was, a run moves
// the ticked messages and closes the sheet, and either way the sidebar lets
// go of the sheet's model.
class TestBulkRecategorizeSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void opensFromTheSidebarAndClosesAfterARun()
    {
        TestAppContext rig;
        AppState& state = rig.context().appState();
        state.accounts()->setAccounts(sampleAccounts({u"A"_s}));
        state.preferences()->setCategories(sampleCategories({u"Work"_s, u"News"_s}));
        state.mail()->setEmails(sampleMessages({u"m1@A:Work"_s, u"m2@A:Work"_s, u"m3@A:News"_s}));
        // Declared before the engine, so the QML objects are destroyed while it still exists.
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        engine.load(mainWindowUrl());
        // A QML file that fails to load leaves no root object, and taking the first one below
        // would then be invalid.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        auto* sidebar = main->findChild<MailSidebarModel*>();
        QVERIFY(sidebar);
        const QString work = state.preferences()->categories().constFirst().id.toString();

        sidebar->recategorizeAll(work);
        QTRY_VERIFY(openedSheet(*main));
        QObject* sheet = openedSheet(*main);
        QCOMPARE(sheet->property("width").toDouble(), 600.0);
        QCOMPARE(sheet->property("height").toDouble(), 500.0);
        // The guarded pointer turns null when the model is deleted, which is how the test sees
        // below that it was freed and not just let go.
        QPointer<BulkRecategorizeSheetModel> model = sidebar->bulkRecategorizeSheet();
        // Two of the three messages are in Work; m3 is in News and is not offered.
        QCOMPARE(model->rowCount(), 2);
        main->requestActivate();
        QTest::keyClick(main, Qt::Key_Escape);
        QTRY_VERIFY(!sidebar->bulkRecategorizeSheet());
        QTRY_VERIFY(!model);
        QTRY_VERIFY(shownPopups(*main).isEmpty());
        QCOMPARE(state.mail()->emails().at(0).category, u"Work"_s);

        sidebar->recategorizeAll(work);
        QTRY_VERIFY(openedSheet(*main));
        sheet = openedSheet(*main);
        model = sidebar->bulkRecategorizeSheet();
        // Both rows start ticked, so this unticks m2 and leaves m1 to move. News needs no
        // choosing, as it is the one target besides Work.
        model->toggleEmailSelection(1);
        auto* move = sheet->findChild<QQuickItem*>(u"moveButton"_s);
        QVERIFY(move);
        QCOMPARE(move->property("text").toString(), u"Move 1 Email"_s);
        click(*main, *move);
        // The sheet closes by itself after the run, so waiting for that also waits for the move.
        QTRY_VERIFY(!sidebar->bulkRecategorizeSheet());
        QTRY_VERIFY(shownPopups(*main).isEmpty());
        QCOMPARE(state.mail()->emails().at(0).category, u"News"_s);
        QCOMPARE(state.mail()->emails().at(1).category, u"Work"_s);
    }
};

QM_TEST_GUI_MAIN(TestBulkRecategorizeSheet)

} // namespace tst_bulkrecategorizesheet

#include "tst_bulkrecategorizesheet.moc"
