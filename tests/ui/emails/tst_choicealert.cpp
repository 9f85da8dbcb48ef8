#include "TestMain.h"
#include "app/TestAppContext.h"
#include "ui/SampleMailbox.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/settings/Preferences.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>

namespace tst_choicealert {

using namespace qm;
using namespace Qt::StringLiterals;

class TestChoiceAlert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        setUpUserInterface();
        // The desktop font most desktops ship.
        QFont desktop = QGuiApplication::font();
        desktop.setPointSize(10);
        QGuiApplication::setFont(desktop);
    }

    void eachAccountFitsItsLine_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addRow("at 1.0") << 1.0;
        QTest::addRow("at 1.5") << 1.5;
    }

    // What a restore tells names each account on a line of its own: in the
    // main window's first size, at the normal and a large text size of the
    // common desktop font, each such line fits the alert whole, so that no
    // address breaks at its hyphen and no provider's name leaves its line.
    void eachAccountFitsItsLine()
    {
        QFETCH(double, scale);
        test::TestAppContext rig;
        test::fillSampleMailbox(rig);
        AppState& state = rig.context().appState();
        const QString notice = test::sampleRestoreNotice();
        state.processing()->setRestoreNotice(notice);
        state.preferences()->setTextScaleFactor(scale);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(1100, 760));
        QVERIFY(main);

        QQuickItem* message = nullptr;
        QTRY_VERIFY((message = test::shownItem(
                         *main, [&notice](QQuickItem* item) { return item->property("text").toString() == notice; })));
        const QFontMetricsF metrics(message->property("font").value<QFont>());
        const QStringList lines = notice.split(u'\n').filter(u"\u2022"_s);
        QCOMPARE(lines.size(), 3);
        for (const QString& line : lines)
            QVERIFY2(metrics.horizontalAdvance(line) <= message->width(), qPrintable(line));
    }
};

QM_TEST_GUI_MAIN(TestChoiceAlert)

} // namespace tst_choicealert

#include "tst_choicealert.moc"
