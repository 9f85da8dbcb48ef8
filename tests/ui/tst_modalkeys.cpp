#include "TestMain.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ShownList.h"

#include "ui/common/UiSetup.h"
#include "ui/shell/MainWindowModel.h"

#include <QQuickWindow>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace tst_modalkeys {

using namespace qm;
using namespace Qt::StringLiterals;

// The keys of the lists that a sheet does not answer itself (Escape and
// Return are its own).
const QStringList listKeys{u"Ctrl+R"_s, u"Ctrl+E"_s,     u"Ctrl+L"_s, u"Ctrl+A"_s, u"Ctrl+D"_s, u"Down"_s,
                           u"Up"_s,     u"Shift+Down"_s, u"X"_s,      u"Space"_s,  u"Del"_s};

// On every screen of the main window that binds keys, none of them acts
// while a sheet or a modal window is over it, even where the main window
// has the keyboard, as a window manager may give it; they act once it is
// gone.
class TestModalKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void listKeysAreSilentBehindASheetOrAModalWindow_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("cover");
        for (const QString& screen : {u"emails"_s, u"newsletters"_s, u"tasks"_s}) {
            QTest::addRow("%s, label editor", qPrintable(screen)) << screen << u"sheet"_s;
            QTest::addRow("%s, search window", qPrintable(screen)) << screen << u"window"_s;
        }
    }

    void listKeysAreSilentBehindASheetOrAModalWindow()
    {
        QFETCH(QString, screen);
        QFETCH(QString, cover);

        test::ShownMainWindow shown;
        QVERIFY(shown.showSettledList(screen));
        QQuickWindow* main = shown.main;

        std::vector<std::unique_ptr<QSignalSpy>> shortcuts;
        for (QObject* shortcut : test::objectsInheriting(*main, "QQuickShortcut")) {
            if (test::shownIn(shortcut, *main))
                shortcuts.push_back(std::make_unique<QSignalSpy>(shortcut, SIGNAL(activated())));
        }
        const auto answered = [&shortcuts] {
            return std::count_if(shortcuts.cbegin(), shortcuts.cend(), [](const auto& spy) { return !spy->isEmpty(); });
        };

        if (cover == u"sheet"_s) {
            QTest::keySequence(main, QKeySequence(u"Ctrl+L"_s));
            QTRY_VERIFY(test::popupsOpened(*main, 1));
        } else {
            shown.shell->setShowingSearch(true);
            QTRY_VERIFY(test::shownWindow(u"searchWindow"_s) != nullptr);
            main->requestActivate();
            QTRY_COMPARE(QGuiApplication::focusWindow(), main);
        }
        for (auto& spy : shortcuts)
            spy->clear();
        for (const QString& key : listKeys)
            QTest::keySequence(main, QKeySequence(key));
        QCOMPARE(answered(), 0);

        shown.shell->setShowingSearch(false);
        QTRY_VERIFY(!test::shownWindow(u"searchWindow"_s));
        shown.settle();
        QTest::keySequence(main, QKeySequence(u"Down"_s));
        QCOMPARE(answered(), 1);
    }
};

QM_TEST_GUI_MAIN(TestModalKeys)

} // namespace tst_modalkeys

#include "tst_modalkeys.moc"
