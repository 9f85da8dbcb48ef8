#include "SettingsWindowFixture.h"
#include "TestMain.h"

#include "core/UuidText.h"
#include "ui/ImportQmlModules.h"
#include "ui/settings/AccountSetupModel.h"
#include "ui/settings/AccountsPageModel.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>

#include <functional>

using namespace Qt::StringLiterals;
using qm::test::SettingsWindowFixture;

namespace {

using Arrange = std::function<void(SettingsWindowFixture&)>;

void nothing(SettingsWindowFixture&) {}

void expandFirstAccount(SettingsWindowFixture& fixture)
{
    fixture.itemsOfType("AccountRow").constFirst()->setProperty("expanded", true);
}

void securityTab(SettingsWindowFixture& fixture)
{
    fixture.tabBar()->setProperty("currentIndex", 2);
}

void openSheet(SettingsWindowFixture& fixture, bool sharedMailbox)
{
    QObject* sheet = fixture.named(u"accountSetupSheet"_s);
    QMetaObject::invokeMethod(sheet, "open");
    QTRY_VERIFY(sheet->property("opened").toBool());
    auto* setup = fixture.window()->findChild<qm::AccountSetupModel*>();
    QVERIFY(setup);
    setup->setShowSharedMailboxField(sharedMailbox);
    if (sharedMailbox)
        setup->setSharedMailboxEmail(u"support@contoso.com"_s);
}

// Gmail chosen, and the browser would not start.
void failSignIn(SettingsWindowFixture& fixture)
{
    fixture.rig().browser().setOpens(false);
    openSheet(fixture, false);
    auto* setup = fixture.window()->findChild<qm::AccountSetupModel*>();
    QVERIFY(setup);
    setup->setGmail(true);
    setup->authenticate();
    QTRY_VERIFY(fixture.named(u"setupError"_s)->property("visible").toBool());
}

void askRemoval(SettingsWindowFixture& fixture)
{
    QMetaObject::invokeMethod(fixture.itemsOfType("AccountRow").constFirst(), "removeRequested");
    QTRY_VERIFY(fixture.named(u"removalQuestion"_s)->property("visible").toBool());
}

// The renewal fails at once: this build has no client identifiers.
void failRenewal(SettingsWindowFixture& fixture)
{
    auto* page = fixture.window()->findChild<qm::AccountsPageModel*>();
    QVERIFY(page);
    page->startReauth(qm::json::uuidText(SettingsWindowFixture::twoAccounts().constFirst().id));
    QTRY_VERIFY(fixture.named(u"reauthError"_s)->property("visible").toBool());
}

} // namespace

Q_DECLARE_METATYPE(Arrange)

// The settings window's pages and sheets on a real display server, written
// as pictures for a person to check at the normal and a large text size.
class TestSettingsScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("Screenshots are taken on the X11 platform under xvfb-run");
        qm::setUpUserInterface();
        QVERIFY(QDir().mkpath(QStringLiteral(QM_SCREENSHOT_DIR)));
    }

    void page_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withAccounts");
        QTest::addColumn<double>("scale");
        QTest::addColumn<Arrange>("arrange");
        for (const double scale : {1.0, 1.5}) {
            const auto row = [scale](const char* name, bool withAccounts, const Arrange& arrange) {
                QTest::addRow("%s at %.1f", name, scale)
                    << u"settings-%1-%2"_s.arg(QLatin1String(name)).arg(scale, 0, 'f', 1) << withAccounts << scale
                    << arrange;
            };
            row("accounts-empty", false, nothing);
            row("accounts-filled", true, expandFirstAccount);
            row("accounts-error", true, failRenewal);
            row("security", false, securityTab);
            row("add-account", false, [](auto& fixture) { openSheet(fixture, true); });
            row("add-account-failed", false, failSignIn);
            row("remove-account", true, askRemoval);
        }
    }

    void page()
    {
        QFETCH(QString, name);
        QFETCH(bool, withAccounts);
        QFETCH(double, scale);
        QFETCH(Arrange, arrange);

        SettingsWindowFixture fixture(withAccounts, scale);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        arrange(fixture);
        // Switches and popups animate: the picture is taken once two frames agree.
        QImage picture;
        const auto settled = [&picture, window] {
            // A frame on screen moves the animations on; a grab alone does not.
            QSignalSpy shown(window, &QQuickWindow::frameSwapped);
            window->update();
            (void)shown.wait(1000);
            const QImage next = window->grabWindow();
            const bool same = !next.isNull() && next == picture;
            picture = next;
            return same;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), 20000);
        QVERIFY(picture.save(u"%1/%2.png"_s.arg(QStringLiteral(QM_SCREENSHOT_DIR), name)));
    }
};

QM_TEST_GUI_MAIN(TestSettingsScreenshots)

#include "tst_settingsscreenshots.moc"
