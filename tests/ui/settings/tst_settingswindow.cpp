/*
 * Builds the settings window from QML and checks what it shows, which tab it opens on, how the
 * account sheet behaves and how the parts scale with the text. Each test makes its own
 * SettingsWindowFixture, prepares the app state behind it through rig(), calls show(), and then
 * finds items by object name or type and reads their properties. Checks run in both directions:
 * state is changed and the items looked at, or the window is acted on and the stored tab, the
 * accounts or the setup model looked at. Changes that may take a few turns of the event loop are
 * awaited with the QTRY macros.
 */
#include "SettingsWindowFixture.h"
#include "TestMain.h"
#include "ui/SceneObjects.h"

#include "platform/SettingsStore.h"
#include "ui/ImportQmlModules.h"
#include "ui/settings/AccountSetupModel.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QRegularExpression>
#include <QtQuickTest/quicktest.h>

namespace tst_settingswindow {

using namespace Qt::StringLiterals;
using qm::test::SettingsWindowFixture;

namespace {

// Runs a script in the QML context the window was created in, so names known to the window's QML,
// such as SettingsTabSelection, resolve as they do there. QVERIFY2 returns from this helper alone,
// so after a script error the calling test is marked failed but still runs on.
void evaluate(QQuickWindow& window, const QString& script)
{
    QQmlExpression expression(qmlContext(&window), &window, script);
    (void)expression.evaluate();
    QVERIFY2(!expression.hasError(), qPrintable(expression.error().toString()));
}

// A missing value reads as an empty text, which lets the tests compare with a plain QString.
QString storedTab(SettingsWindowFixture& fixture)
{
    return fixture.rig().context().settings().string(u"selectedSettingsTab"_s).value_or(QString());
}

int accountCount(SettingsWindowFixture& fixture)
{
    return int(fixture.rig().context().appState().accounts()->accounts().size());
}

// The first shown text item whose text `wanted` takes.
QQuickItem* shownText(const QQuickWindow& window, const std::function<bool(const QString&)>& wanted)
{
    // The C++ class names cover QML's Text and TextEdit and whatever derives from them, so a Label
    // counts as well as a selectable text.
    return qm::test::shownItem(window, [&wanted](QQuickItem* item) {
        return (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
               && wanted(item->property("text").toString());
    });
}

} // namespace

// The settings window as QML builds it: every part of both pages shown
// without a warning, the tab it opens on, and the sheets of the accounts page.
class TestSettingsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test function, so all the fixtures share the one
    // setup.
    void initTestCase() { qm::setUpUserInterface(); }

    void everyPartLoadsCleanly_data()
    {
        QTest::addColumn<bool>("withAccounts");
        QTest::addColumn<double>("scale");
        for (const double scale : {1.0, 1.5}) {
            // The name is a printf format, so the scale appears as 1.0 or 1.5 and the four rows
            // get distinct names.
            QTest::addRow("no account at %.1f", scale) << false << scale;
            QTest::addRow("two accounts at %.1f", scale) << true << scale;
        }
    }

    void everyPartLoadsCleanly()
    {
        QFETCH(bool, withAccounts);
        QFETCH(double, scale);
        SettingsWindowFixture fixture(withAccounts, scale);
        // Every warning but the offscreen platform's note that it cannot raise windows.
        QTest::failOnWarning(QRegularExpression(u"^(?!This plugin does not support raise)"_s));
        // The warning pattern stays in force until the test function returns, so warnings from the
        // expanded rows, the sheet and the tab opened further down fail the test as well. Qt Test
        // then drops it, which is why it is set inside the function and again for each row.
        QQuickWindow* window = fixture.show();
        QVERIFY(window);

        // The placeholder and the list are opposites: exactly one of them may be visible,
        // whichever way the row is set.
        QCOMPARE(fixture.named(u"emptyAccounts"_s)->property("visible").toBool(), !withAccounts);
        QCOMPARE(fixture.named(u"accountList"_s)->property("visible").toBool(), withAccounts);
        const QList<QQuickItem*> rows = fixture.itemsOfType("AccountRow");
        QCOMPARE(rows.size(), withAccounts ? 2 : 0);
        for (QQuickItem* row : rows)
            row->setProperty("expanded", true);
        // The number of rows is the goal: two expanded rows need two details, while without
        // accounts 0 equals 0 at once.
        QTRY_COMPARE(fixture.itemsOfType("AccountDetail").size(), rows.size());

        QObject* sheet = fixture.named(u"accountSetupSheet"_s);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        // Opening may be animated, so the sheet is used only after it reports that it has finished
        // opening.
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The model is a child of the window, so this is the object the sheet itself is bound to;
        // the switch that turns on with it below confirms that.
        auto* setup = window->findChild<qm::AccountSetupModel*>();
        QVERIFY(setup);
        setup->setShowSharedMailboxField(true);
        QVERIFY(fixture.named(u"sharedMailboxSwitch"_s)->property("checked").toBool());
        // Changing provider with the sheet open makes its bindings evaluate for Gmail too, and a
        // warning from them would fail the test.
        setup->setGmail(true);
        QVERIFY(QMetaObject::invokeMethod(sheet, "close"));
        QTRY_VERIFY(!sheet->property("visible").toBool());

        fixture.showTab(u"security"_s);
        QCOMPARE(storedTab(fixture), u"security"_s);
    }

    // A switch's track and handle grow with the text size, as its title does.
    void switchesGrowWithTheText_data()
    {
        QTest::addColumn<QString>("tab");
        for (const char* tab : {"backgroundSync", "backups", "security", "diagnostics"})
            QTest::addRow("%s", tab) << QString::fromLatin1(tab);
    }

    void switchesGrowWithTheText()
    {
        QFETCH(QString, tab);
        // Index 0 holds the size at scale 1.0 and index 1 the size at 1.5; the comparison after
        // the loop relies on this order.
        QList<QSizeF> sizes;
        for (const double scale : {1.0, 1.5}) {
            SettingsWindowFixture fixture(false, scale);
            QQuickWindow* window = fixture.show();
            QVERIFY(window);
            fixture.showTab(tab);
            QQuickItem* shown = nullptr;
            // The assignment sits inside the macro so that each retry searches again; once it
            // passes, the pointer is the switch that was found.
            QTRY_VERIFY(
                (shown = qm::test::shownItem(*window, [](QQuickItem* item) { return item->inherits("QQuickSwitch"); }))
                != nullptr);
            // In Qt Quick Controls the indicator of a switch is its track with the handle, and the
            // contentItem is its title.
            const auto* indicator = shown->property("indicator").value<QQuickItem*>();
            QVERIFY(indicator);
            sizes.append(indicator->size());
            // The title starts after the track, however wide.
            const auto* title = shown->property("contentItem").value<QQuickItem*>();
            // The title item may begin underneath the track and keep its text clear by padding, so
            // the text's start is x plus the left padding. Touching the track's right edge still
            // passes.
            QVERIFY(title->x() + title->property("leftPadding").toReal() >= indicator->x() + indicator->width());
        }
        // One pixel of slack allows for rounding: a track 41 wide at 1.0 should be 61.5 wide at
        // 1.5, and both 61 and 62 pass.
        QVERIFY2(std::abs(sizes.at(1).width() - 1.5 * sizes.at(0).width()) <= 1
                     && std::abs(sizes.at(1).height() - 1.5 * sizes.at(0).height()) <= 1,
                 qPrintable(u"%1 x %2 at 1.5"_s.arg(sizes.at(1).width()).arg(sizes.at(1).height())));
    }

    // What the pages say of the program is true, and the earlier texts that
    // were not are gone.
    void pagesSayWhatIsTrue_data()
    {
        // Each row names one tab, a text that some shown item must contain and a text that no
        // shown item may contain. Both are matched as parts of an item's text, with case counting,
        // so a change of wording on the page has to be made here too.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("detailedLogging");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("gone");
        QTest::addRow("data: sign-ins after an import")
            << u"data"_s << false
            << u"Sign-ins are not exported. After an import, accounts already on this computer stay signed in; you "
               u"sign in to the others again."_s
            << u"OAuth tokens"_s;
        // With detailed logging off, the private heading has to be there and the public one must
        // not be.
        QTest::addRow("diagnostics: private mode")
            << u"diagnostics"_s << false << u"Private Logging"_s << u"Public Logging"_s;
        QTest::addRow("diagnostics: what private leaves out")
            << u"diagnostics"_s << false
            << u"The log leaves out the text of your messages and what the language model is sent."_s
            << u"privacy-focused"_s;
        QTest::addRow("diagnostics: the switch")
            << u"diagnostics"_s << false << u"Log more detail to help find a problem"_s << u"Preference"_s;
        // This is the one row that turns detailed logging on, since the warning about messages in
        // the log belongs to that mode.
        QTest::addRow("diagnostics: detailed mode")
            << u"diagnostics"_s << true << u"Your messages are written to the log"_s << u"When supported"_s;
        QTest::addRow("categories: the account kind")
            << u"categories"_s << false << u"Sync Colors to Office 365"_s << u"Outlook"_s;
        QTest::addRow("llm: where models come from")
            << u"llm"_s << false
            << u"Download a model in a terminal with “ollama pull <model>”, then refresh the list."_s
            << u"Pull a model"_s;
    }

    void pagesSayWhatIsTrue()
    {
        QFETCH(QString, tab);
        QFETCH(bool, detailedLogging);
        QFETCH(QString, shown);
        QFETCH(QString, gone);
        SettingsWindowFixture fixture(true);
        // The llm row looks for the hint on downloading a model while none is listed. The list and
        // the logging preference are both set before the window is shown.
        fixture.rig().ollama.setModels({});
        fixture.rig().context().appState().preferences()->setDetailedLoggingEnabled(detailedLogging);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        fixture.showTab(tab);

        // The expected text is awaited first. Looking for the unwanted text before the page is up
        // would succeed simply because nothing is shown yet.
        QTRY_VERIFY(shownText(*window, [&shown](const QString& text) { return text.contains(shown); }));
        QVERIFY(!shownText(*window, [&gone](const QString& text) { return text.contains(gone); }));
    }

    void removalAsksWithTheAddress()
    {
        SettingsWindowFixture fixture(true);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        // The Gmail account is the second of the fixture's two, hence index 1; the address checked
        // below would differ if the order changed.
        QQuickItem* gmailRow = fixture.itemsOfType("AccountRow").at(1);
        // Invoked by name, the request reaches the window without a click on the row's own
        // control.
        QVERIFY(QMetaObject::invokeMethod(gmailRow, "removeRequested"));
        QObject* question = fixture.named(u"removalQuestion"_s);
        QTRY_VERIFY(question->property("message").toString().contains(u"charles.babbage@gmail.com"_s));
        // Asking removes nothing.
        QCOMPARE(accountCount(fixture), 2);
    }

    void opensOnTheStoredTab()
    {
        SettingsWindowFixture fixture(false);
        // The tab has to be stored before the window is shown, because this test is about the
        // choice made on opening.
        fixture.rig().context().settings().setString(u"selectedSettingsTab"_s, u"security"_s);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        // The tab bar knows positions and the settings know names, so tabIndex() translates the
        // name before the two are compared.
        QCOMPARE(fixture.tabBar()->property("currentIndex").toInt(), fixture.tabIndex(u"security"_s));

        fixture.showTab(u"accounts"_s);
        QCOMPARE(storedTab(fixture), u"accounts"_s);

        // Opened from code on a tab: an open window switches to it, a closed
        // one opens.
        evaluate(*window, u"SettingsTabSelection.open('backups')"_s);
        // Compared without waiting: in an open window the tab has to change within the open() call
        // itself.
        QCOMPARE(fixture.tabBar()->property("currentIndex").toInt(), fixture.tabIndex(u"backups"_s));
        // Closing hides the window but leaves the object alive, so the pointer and its QML context
        // still serve for the next script.
        window->close();
        QTRY_VERIFY(!window->isVisible());
        evaluate(*window, u"SettingsTabSelection.open('diagnostics')"_s);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(fixture.tabBar()->property("currentIndex").toInt(), fixture.tabIndex(u"diagnostics"_s));
        QCOMPARE(storedTab(fixture), u"diagnostics"_s);
    }

    // A press on the chosen provider keeps it chosen; one on the other
    // chooses that one.
    void oneProviderIsChosenAtAllTimes()
    {
        SettingsWindowFixture fixture(false);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        QObject* sheet = fixture.named(u"accountSetupSheet"_s);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        auto* setup = window->findChild<qm::AccountSetupModel*>();
        QVERIFY(setup);
        // Clicks the middle of the button, so that the button's own press handling decides what
        // gets checked; setting the property would pass that by. The point is mapped to scene
        // coordinates because mouseClick() expects a position in the window.
        const auto press = [window](const QString& title) {
            QQuickItem* button = qm::test::shownButton(*window, title);
            QVERIFY(button);
            QTest::mouseClick(window, Qt::LeftButton, {},
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        };
        const auto chosen = [window](const QString& title) {
            return qm::test::shownButton(*window, title)->property("checked").toBool();
        };
        // The second press on Gmail is the case that matters: a button that merely toggled would
        // uncheck itself there and leave no provider chosen.
        for (const QString& provider : {u"Office 365"_s, u"Gmail"_s, u"Gmail"_s}) {
            press(provider);
            QTRY_COMPARE(setup->isGmail(), provider == u"Gmail"_s);
            QVERIFY(chosen(provider));
            // The other button has to be off as well, so each step proves that exactly one of the
            // two is checked.
            QVERIFY(!chosen(provider == u"Gmail"_s ? u"Office 365"_s : u"Gmail"_s));
        }
    }

    // A failed sign-in keeps the sheet open with its reason.
    void failedConnectStaysOpen()
    {
        SettingsWindowFixture fixture(false);
        // With the browser set not to open, the sign-in fails without any provider having to
        // answer.
        fixture.rig().browser().setOpens(false);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        QObject* sheet = fixture.named(u"accountSetupSheet"_s);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        auto* setup = window->findChild<qm::AccountSetupModel*>();
        QVERIFY(setup);
        // The model is called directly, and the reason is then awaited because the failure need
        // not be known when this call returns.
        setup->authenticate();
        QObject* error = fixture.named(u"setupError"_s);
        QTRY_VERIFY(error->property("visible").toBool());
        QVERIFY(!error->property("text").toString().isEmpty());
        QVERIFY(sheet->property("visible").toBool());
        // The failed attempt must not leave a half-made account behind.
        QCOMPARE(accountCount(fixture), 0);
    }

    void featureLinesAreGreenChecks_data()
    {
        QTest::addColumn<bool>("gmail");
        QTest::addRow("Office 365") << false;
        QTest::addRow("Gmail") << true;
    }

    // Each of the provider's three feature lines starts with a green check.
    void featureLinesAreGreenChecks()
    {
        QFETCH(bool, gmail);
        SettingsWindowFixture fixture(false);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        QObject* sheet = fixture.named(u"accountSetupSheet"_s);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        window->findChild<qm::AccountSetupModel*>()->setGmail(gmail);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QList<QQuickItem*> checks;
        // The search can return symbols that are hidden, for instance under a part not in use.
        // isVisible() is false for an item with a hidden parent too, so only the lines on screen
        // are counted.
        for (QQuickItem* symbol : fixture.itemsOfType("Symbol")) {
            if (symbol->isVisible() && symbol->property("symbolName").toString() == u"checkmark.circle.fill"_s)
                checks.append(symbol);
        }
        // The count comes before the colours, because the loop below would pass without checking
        // anything if the list were empty.
        QCOMPARE(checks.size(), 3);
        for (const QQuickItem* check : std::as_const(checks))
            QCOMPARE(check->property("tint").value<QColor>(), QColor(0x28, 0xa7, 0x45));
    }

    // The sheet grows with its form up to the window; past that the form
    // scrolls between the header, whose title and close button stay in view,
    // and the footer, and a failure's reason shows with the provider choice
    // whenever the two fit.
    void sheetFitsItsForm_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<bool>("gmail");
        QTest::addColumn<bool>("roomForAll");
        for (const double scale : {1.0, 1.5}) {
            // A height of 0 selects the smallest window, since the test takes the larger of this
            // number and the window's minimum height. The 1200 of the tall rows is used unless the
            // minimum is greater still.
            QTest::addRow("Gmail in the smallest window at %.1f", scale) << scale << 0 << true << false;
            QTest::addRow("shared mailbox in the smallest window at %.1f", scale) << scale << 0 << false << false;
            QTest::addRow("shared mailbox in a tall window at %.1f", scale) << scale << 1200 << false << true;
        }
    }

    void sheetFitsItsForm()
    {
        QFETCH(double, scale);
        QFETCH(int, windowHeight);
        QFETCH(bool, gmail);
        QFETCH(bool, roomForAll);
        SettingsWindowFixture fixture(false, scale);
        // Makes the sign-in further down fail, so that the form also has to find room for the
        // reason.
        fixture.rig().browser().setOpens(false);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        // The window opens larger at larger text; the smallest is its minimum.
        const int height = std::max(windowHeight, window->minimumHeight());
        window->setHeight(height);
        // Setting the height is a request to the platform. The sheet is measured against the
        // window's content, so the test waits until that has taken the new size.
        QTRY_COMPARE(window->contentItem()->height(), qreal(height));
        QObject* sheet = fixture.named(u"accountSetupSheet"_s);
        QVERIFY(QMetaObject::invokeMethod(sheet, "open"));
        auto* setup = window->findChild<qm::AccountSetupModel*>();
        QVERIFY(setup);
        // These steps change what the form holds, ending with the failure's reason, so all of them
        // come before anything is measured.
        setup->setShowSharedMailboxField(true);
        setup->setGmail(gmail);
        setup->authenticate();
        QTRY_VERIFY(fixture.named(u"setupError"_s)->property("visible").toBool());
        // Layouts place their items in the polish step before a frame. Until that is done,
        // positions and heights can still be those from before the reason appeared.
        QVERIFY(QQuickTest::qWaitForPolish(window));

        // The sheet is held as a plain QObject, so its rectangle is put together from its
        // properties and compared in window coordinates.
        const QRectF onWindow(sheet->property("x").toReal(), sheet->property("y").toReal(),
                              sheet->property("width").toReal(), sheet->property("height").toReal());
        QVERIFY(QRectF(0, 0, window->width(), window->height()).contains(onWindow));
        auto* form = qobject_cast<QQuickItem*>(fixture.named(u"setupForm"_s));
        QVERIFY(form);
        // True when the item lies within the form's visible height. Its rectangle is mapped into
        // the form, so scrolling counts: an item 40 high whose top is at -10 is cut off and gives
        // false, as does a name that isn't found. Only the vertical direction is checked.
        const auto inView = [&fixture, form](const QString& name) {
            auto* item = qobject_cast<QQuickItem*>(fixture.named(name));
            if (!item)
                return false;
            const QRectF shown = item->mapRectToItem(form, item->boundingRect());
            return shown.top() >= 0 && shown.bottom() <= form->height();
        };
        // Awaited, since the form may have to scroll before the reason comes into view.
        QTRY_VERIFY(inView(u"setupError"_s));
        for (const char* type : {"PanelHeroHeader", "PanelFooter"}) {
            const QList<QQuickItem*> parts = fixture.itemsOfType(type);
            // Exactly one of each is required, which also makes the constFirst() calls below
            // valid.
            QCOMPARE(parts.size(), 1);
            QVERIFY2(onWindow.contains(parts.constFirst()->mapRectToScene(parts.constFirst()->boundingRect())), type);
        }
        // Left out are the shared mailbox rows in the smallest window, where the reason and the
        // provider choice need not fit together.
        if (gmail || roomForAll)
            QVERIFY(inView(u"providerChoice"_s));
        // Content no taller than the space available means that nothing has to scroll.
        if (roomForAll)
            QCOMPARE_LE(form->property("contentHeight").toReal(), form->property("availableHeight").toReal());
    }
};

QM_TEST_GUI_MAIN(TestSettingsWindow)

} // namespace tst_settingswindow

#include "tst_settingswindow.moc"
