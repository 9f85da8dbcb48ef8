#include "TestMain.h"
#include "ui/SceneObjects.h"
#include "ui/ShownList.h"

#include "platform/SettingsStore.h"
#include "ui/emails/EmailsTabAlerts.h"

#include <QQuickWindow>

namespace tst_quotaalert {

using namespace qm;
using namespace Qt::StringLiterals;

// The alert raised when Gemini's quota runs out: each button does what it
// says, as the user meets it in the main window.
class TestQuotaAlert : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void openSettingsShowsTheModelsPage()
    {
        test::ShownMainWindow shown;
        QVERIFY(shown.showSettledList(u"emails"_s));
        shown.app.context().settings().setString(u"selectedSettingsTab"_s, u"backups"_s);
        auto* alerts = shown.main->findChild<EmailsTabAlerts*>();
        QVERIFY(alerts);

        alerts->showQuotaAlert();
        QQuickItem* button = nullptr;
        QTRY_VERIFY((button = test::shownButton(*shown.main, u"Open Settings"_s)) != nullptr);
        QTest::mouseClick(shown.main, Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());

        QTRY_VERIFY(test::shownWindow(u"settingsWindow"_s) != nullptr);
        QCOMPARE(shown.app.context().settings().string(u"selectedSettingsTab"_s), u"llm"_s);
        QVERIFY(!alerts->showingQuotaAlert());
        QTRY_VERIFY(!test::shownButton(*shown.main, u"Open Settings"_s));
    }
};

QM_TEST_GUI_MAIN(TestQuotaAlert)

} // namespace tst_quotaalert
#include "tst_quotaalert.moc"
