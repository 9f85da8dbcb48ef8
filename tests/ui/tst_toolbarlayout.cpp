#include "TestMain.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/settings/Preferences.h"
#include "state/sync/ManualSyncRun.h"
#include "ui/state/UiContext.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace tst_toolbarlayout {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The window's toolbar row: the one row that decides whether its buttons
// show their titles.
QQuickItem* toolbarRowOf(const QQuickWindow& window)
{
    return test::shownItem(window, [](QQuickItem* item) {
        return QString::fromLatin1(item->metaObject()->className()).startsWith(u"ToolbarRow");
    });
}

QList<QQuickItem*> buttonsOf(QQuickItem* row)
{
    QList<QQuickItem*> buttons;
    for (QQuickItem* item : row->childItems()) {
        if (item->isVisible() && item->property("titledWidth").isValid())
            buttons.append(item);
    }
    return buttons;
}

bool showsTitle(const QQuickItem* button)
{
    return button->property("display").toInt() == 2 /* AbstractButton.TextBesideIcon */;
}

// A state shown among the buttons, such as the message's task.
bool isMark(const QQuickItem* item)
{
    return item->objectName() == u"toolbarMark"_s;
}

// A manual sync held at its first model call, while the background work
// tells its progress in a long line.
bool startSync(test::TestAppContext& rig)
{
    rig.gmail.addMessage(test::FakeGmailServer::message(u"g1"_s, 1'741'600'000'000));
    rig.ollama.setModels({{rig.context().appState().preferences()->ollamaModel(), 1}});
    rig.ollama.holdGenerate();
    rig.context().manualSyncRun().start();
    rig.context().appState().processing()->setBackgroundSyncStatus(
        u"Importing history for ada.lovelace.example@gmail.com..."_s);
    return QTest::qWaitFor([&rig] { return !rig.ollama.http().requests("POST", u"/api/generate"_s).isEmpty(); }, 60000);
}

} // namespace

// A toolbar's buttons show their titles while the row, titles and all, fits
// its width, and only their symbols when it does not, those that give way
// first before the others; nothing runs past the row's end either way. A
// state shown among them, such as the message's task, is no button and keeps
// its title.
class TestToolbarLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void titlesShowWhileTheRowHasRoom_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("titled");
        // A sync under way, its Cancel in place of Sync, while the background
        // work says at length what it does.
        QTest::addColumn<bool>("busy");
        // The last background sync's mark at the row's end.
        QTest::addColumn<bool>("synced");
        // The titled buttons that give way first, shown as symbols alone.
        QTest::addColumn<QStringList>("bare");
        QTest::addRow("emails at 1.0") << u"main"_s << 1.0 << 1100 << true << false << false << QStringList();
        QTest::addRow("emails at 1.0, synced") << u"main"_s << 1.0 << 1100 << true << false << true << QStringList();
        QTest::addRow("emails at 1.5") << u"main"_s << 1.5 << 1100 << true << false << false << QStringList();
        QTest::addRow("emails at 1.5, synced")
            << u"main"_s << 1.5 << 1100 << true << false << true << QStringList{u"Suggest Categories"_s};
        QTest::addRow("emails at 1.5, synced, a laptop's width")
            << u"main"_s << 1.5 << 1366 << true << false << true << QStringList();
        QTest::addRow("emails at 1.5, busy, a laptop's width")
            << u"main"_s << 1.5 << 1366 << true << true << false << QStringList();
        QTest::addRow("emails at 2.0, narrow")
            << u"main"_s << 2.0 << 1000 << true << false << false << QStringList{u"Suggest Categories"_s};
        QTest::addRow("emails at 2.0, busy, narrow")
            << u"main"_s << 2.0 << 1000 << false << true << true << QStringList();
        QTest::addRow("message at 1.0") << u"message"_s << 1.0 << 750 << true << false << false << QStringList();
        QTest::addRow("message at 1.5, wide") << u"message"_s << 1.5 << 1000 << true << false << false << QStringList();
        QTest::addRow("message at 1.5, narrow")
            << u"message"_s << 1.5 << 600 << false << false << false << QStringList();
    }

    void titlesShowWhileTheRowHasRoom()
    {
        QFETCH(QString, window);
        QFETCH(double, scale);
        QFETCH(int, width);
        QFETCH(bool, titled);
        QFETCH(bool, busy);
        QFETCH(bool, synced);
        QFETCH(QStringList, bare);

        test::TestAppContext rig;
        test::fillScreens(rig);
        if (busy)
            QVERIFY(startSync(rig));
        if (synced)
            rig.context().appState().processing()->setLastBackgroundSync(test::TestAppContext::start.addSecs(-300));
        rig.context().appState().preferences()->setTextScaleFactor(scale);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* shown = test::showMainWindow(engine, QSize(std::max(width, 1100), 760));
        QVERIFY(shown);
        if (window == u"message"_s)
            QVERIFY((shown = test::openMessageWindow(engine)) != nullptr);
        shown->resize(width, shown->height());
        QTRY_COMPARE(test::sceneRoot(*shown)->width(), qreal(width));
        QQuickItem* row = nullptr;
        QTRY_VERIFY((row = toolbarRowOf(*shown)) != nullptr);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(row));

        const QList<QQuickItem*> buttons = buttonsOf(row);
        QVERIFY(buttons.size() >= 3);
        QCOMPARE(!row->property("compact").toBool(), titled);
        // The message has a task.
        QCOMPARE(std::count_if(buttons.cbegin(), buttons.cend(), isMark), window == u"message"_s ? 1 : 0);
        for (const QQuickItem* button : buttons) {
            const QString text = button->property("text").toString();
            QVERIFY2(button->mapToItem(row, QPointF(button->width(), 0)).x() <= row->width() + 0.5, qPrintable(text));
            if (isMark(button)) {
                QVERIFY(!button->inherits("QQuickAbstractButton"));
                QCOMPARE(text, u"Has Task"_s);
                QVERIFY2(button->width() >= button->implicitWidth() - 0.5, qPrintable(text));
                continue;
            }
            QCOMPARE(showsTitle(button), titled && !text.isEmpty() && !bare.contains(text));
            // The measure the row decides by is the width a titled button takes.
            if (showsTitle(button))
                QVERIFY2(std::abs(button->property("titledWidth").toReal() - button->implicitWidth()) < 1,
                         qPrintable(text));
        }
        if (busy) {
            QVERIFY(test::shownButton(*shown, u"Cancel"_s));
            rig.context().manualSyncRun().cancel(false);
            rig.ollama.releaseGenerate();
            QTRY_VERIFY(!rig.context().manualSyncRun().isRunning());
        }
    }
};

QM_TEST_GUI_MAIN(TestToolbarLayout)

} // namespace tst_toolbarlayout

#include "tst_toolbarlayout.moc"
