#include "StateWait.h"
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "helpers/DarkPalette.h"
#include "state/MailSamples.h"
#include "ui/EdgeContrast.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"

#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/settings/Preferences.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/Theme.h"
#include "ui/common/UiSetup.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/onboarding/OnboardingWindowModel.h"
#include "ui/settings/AccountSetupModel.h"
#include "ui/state/UiContext.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace tst_onboardingwindowpage {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// The first-run window shown over a main window with its menu bar, as the
// emails tab shows it for a new profile, signing in against the fake
// identity platform through the fake browser.
struct Page
{
    explicit Page(QSize size = {900, 700}, double textScale = 1.0)
    {
        rig.context().settings().remove(u"hasCompletedOnboarding"_s);
        rig.context().appState().preferences()->setTextScaleFactor(textScale);
        prepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Onboarding\n"
                          "ApplicationWindow { visible: true\n"
                          "  menuBar: MenuBar { objectName: \"menuBar\"; Menu { title: \"File\" } }\n"
                          "  OnboardingWindow { objectName: \"onboarding\"; visible: true } }",
                          QUrl(u"qrc:/onboarding/Window.qml"_s));
        window.reset(qobject_cast<QQuickWindow*>(
            component.createWithInitialProperties({{u"width"_s, size.width()}, {u"height"_s, size.height()}})));
        if (!window)
            qWarning() << component.errorString();
    }

    [[nodiscard]] bool ready()
    {
        if (!window)
            return false;
        window->requestActivate();
        if (!QTest::qWaitForWindowActive(window.get()))
            return false;
        onboarding = window->findChild<QObject*>(u"onboarding"_s);
        return onboarding
               && QTest::qWaitFor([this] { return popupsOpened(*window, 1) && flowModel(); }, qm::test::stateWait);
    }

    [[nodiscard]] OnboardingWindowModel* flowModel() const { return window->findChild<OnboardingWindowModel*>(); }
    [[nodiscard]] OnboardingViewModel& flow() const { return *flowModel()->viewModel(); }
    [[nodiscard]] AccountSetupModel* sheetModel() const { return window->findChild<AccountSetupModel*>(); }
    [[nodiscard]] QList<EmailAccount> accounts() { return rig.context().appState().accounts()->accounts(); }

    void walkToAccountStep()
    {
        while (flow().currentStep() != OnboardingStep::accountSetup) {
            flow().nextStep();
            QTRY_VERIFY(!flow().isLoading());
        }
    }

    // The shown item of the scene whose `property` reads `value`.
    [[nodiscard]] QQuickItem* shownItem(const char* property, const QString& value) const
    {
        QQuickItem* content = window->contentItem();
        QList<QQuickItem*> pending{content->parentItem() ? content->parentItem() : content};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (item->isVisible() && item->property(property).toString() == value)
                return item;
            pending.append(item->childItems());
        }
        return nullptr;
    }

    [[nodiscard]] bool click(const QString& text) const
    {
        QQuickItem* item = shownItem("text", text);
        if (!item)
            return false;
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        return true;
    }

    // The part of the main window below its menu bar.
    [[nodiscard]] QRectF belowMenuBar() const
    {
        const qreal menuBar = window->findChild<QQuickItem*>(u"menuBar"_s)->height();
        return {0, menuBar, qreal(window->width()), window->height() - menuBar};
    }

    // Where the window stands in the main window.
    [[nodiscard]] QRectF frame() const
    {
        return {onboarding->property("x").toReal(), onboarding->property("y").toReal(),
                onboarding->property("width").toReal(), onboarding->property("height").toReal()};
    }

    // The shown scrolled areas of the step whose content runs past their foot.
    [[nodiscard]] QStringList scrolledAreas() const
    {
        QStringList scrolled;
        for (QObject* object : objectsOf(*window)) {
            auto* area = qobject_cast<QQuickItem*>(object);
            if (!area || !area->inherits("QQuickScrollView") || !area->isVisible())
                continue;
            const qreal past = area->property("contentHeight").toReal() - area->property("availableHeight").toReal();
            if (past > 0.5)
                scrolled.append(u"%1 px past the foot"_s.arg(past));
        }
        return scrolled;
    }

    [[nodiscard]] bool sheetShown() const
    {
        const QObject* sheet = window->findChild<QObject*>(u"accountSetupSheet"_s);
        return sheet && sheet->property("opened").toBool();
    }

    TestAppContext rig;
    UiContext ui{rig.context()};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QObject* onboarding = nullptr;
};

// How far inside the button's border, on its left and right, the symbol
// and title it draws stand.
std::pair<qreal, qreal> contentInsets(const QQuickItem* button)
{
    qreal left = button->width();
    qreal right = 0;
    for (const QQuickItem* item : button->findChildren<QQuickItem*>()) {
        const bool text = item->inherits("QQuickText");
        if (!item->isVisible() || (!text && !item->inherits("QQuickImage")))
            continue;
        const qreal x = item->mapToItem(button, QPointF()).x();
        left = std::min(left, x);
        right = std::max(right, x + (text ? item->property("contentWidth").toReal() : item->width()));
    }
    return {left, button->width() - right};
}

} // namespace

class TestOnboardingWindowPage : public QObject
{
    Q_OBJECT

    // The greeting and "Get Started" stand together in the middle of the
    // page, with no empty band between them; the button's label is at the
    // text size of the rest.
    static void checkWelcome(Page& page)
    {
        const QQuickItem* button = page.window->findChild<QQuickItem*>(u"getStarted"_s);
        QVERIFY(button);
        const Theme theme(*page.rig.context().appState().preferences());
        QCOMPARE(button->property("font").value<QFont>().pixelSize(), theme.body().pixelSize());
        const QQuickItem* greeting = button->parentItem()->childItems().at(1);
        QVERIFY(greeting->inherits("QQuickScrollView"));
        QCOMPARE(greeting->height(), greeting->property("contentHeight").toReal());
        const qreal above = greeting->mapToItem(button->parentItem(), QPointF()).y();
        // Below the button, its own margin of 20 px besides.
        const qreal below = button->parentItem()->height() - button->y() - button->height();
        QVERIFY2(above > 20 && std::abs(above - (below - 20)) <= 1,
                 qPrintable(u"%1 above, %2 below"_s.arg(above).arg(below)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        setUpUserInterface();
        m_palette = QGuiApplication::palette();
    }

    void cleanup() { QGuiApplication::setPalette(m_palette); }

    void growsWithTheTextSize_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addRow("1.0") << 1.0;
        QTest::addRow("1.5") << 1.5;
    }

    // Over the main window at its first size, each step shows whole at the
    // normal text size; a larger text makes the window larger, as far as the
    // main window goes. The window keeps its size and place from step to
    // step, so that its buttons do not move under the pointer.
    void growsWithTheTextSize()
    {
        QFETCH(double, scale);
        const QSize main(1100, 760);
        Page page(main, scale);
        QVERIFY(page.ready());
        QRectF first;
        for (;;) {
            QTRY_VERIFY(!page.flow().isLoading());
            const QString step = QString::number(int(page.flow().currentStep()));
            QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(page.window.get()));
            const QRectF frame = page.frame();
            if (first.isNull())
                first = frame;
            QVERIFY2(frame == first, qPrintable(u"step %1: %2 high at %3, the first %4 high at %5"_s.arg(step)
                                                    .arg(frame.height())
                                                    .arg(frame.y())
                                                    .arg(first.height())
                                                    .arg(first.y())));
            const QRectF room = page.belowMenuBar();
            QVERIFY2(room.top() > 0 && room.contains(frame), qPrintable(step));
            QCOMPARE(frame.width(), std::min(700 * scale, main.width() - 24.0));
            if (scale == 1.0)
                QVERIFY2(page.scrolledAreas().isEmpty(),
                         qPrintable(step + u": "_s + page.scrolledAreas().join(u", "_s)));
            else
                QCOMPARE(frame.height(), std::min(600 * scale, room.height() - 24.0));
            if (page.flow().currentStep() == OnboardingStep::welcome)
                checkWelcome(page);
            if (page.flow().currentStep() == OnboardingStep::accountSetup)
                break;
            page.flow().nextStep();
        }
    }

    void keepsItsPlaceWhileAModelDownloads_data()
    {
        QTest::addColumn<QSize>("main");
        QTest::addColumn<double>("scale");
        QTest::addRow("a laptop's screen") << QSize(1366, 768) << 1.0;
        QTest::addRow("the main window's first size") << QSize(1100, 760) << 1.0;
        QTest::addRow("a tall window") << QSize(1100, 1000) << 1.0;
        QTest::addRow("1.5") << QSize(1366, 768) << 1.5;
    }

    // The model set-up's window keeps its size and place as a download
    // starts, shows its progress on the model's card, and ends.
    void keepsItsPlaceWhileAModelDownloads()
    {
        QFETCH(QSize, main);
        QFETCH(double, scale);
        Page page(main, scale);
        QVERIFY(page.ready());
        while (page.flow().currentStep() != OnboardingStep::llmSetup) {
            page.flow().nextStep();
            QTRY_VERIFY(!page.flow().isLoading());
        }
        QTRY_VERIFY(page.shownItem("text", u"Download"_s));
        // A card names its model as a person reads it and as the server and
        // the model settings know it.
        QVERIFY(page.shownItem("text", u"Qwen 2.5 7B"_s));
        QVERIFY(page.shownItem("text", u"qwen2.5:7b"_s));
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(page.window.get()));
        const QRectF before = page.frame();

        const QByteArray progress = R"({"status":"pulling abc","digest":"sha256:abc","completed":1,"total":4})";
        page.rig.ollama.enqueuePull({R"({"status":"pulling manifest"})", progress, R"({"status":"success"})"}, 200, {},
                                    std::chrono::minutes(10));
        QVERIFY(page.click(u"Download"_s));
        QTRY_VERIFY(page.shownItem("text", u"Cancel Download"_s));
        QTRY_COMPARE(page.flow().modelDownloadProgress(), 0.25);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(page.window.get()));
        QCOMPARE(page.frame(), before);

        QVERIFY(page.click(u"Cancel Download"_s));
        QTRY_VERIFY(!page.flow().isDownloadingModel());
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(page.window.get()));
        QCOMPARE(page.frame(), before);
    }

    void footerButtonsInsetTheirTitlesAlike_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addRow("1.0") << 1.0;
        QTest::addRow("1.5") << 1.5;
    }

    // Under each step, Back and the way on draw their symbol and title as far
    // inside their border on either side, and no nearer it than most of a
    // letter's height.
    void footerButtonsInsetTheirTitlesAlike()
    {
        QFETCH(double, scale);
        Page page({1366, 768}, scale);
        QVERIFY(page.ready());
        const qreal least = 0.75 * Theme(*page.rig.context().appState().preferences()).body().pixelSize();
        int checked = 0;
        while (page.flow().currentStep() != OnboardingStep::complete) {
            page.flow().nextStep();
            QTRY_VERIFY(!page.flow().isLoading());
            QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(page.window.get()));
            for (const QString& name : {u"stepBack"_s, u"stepForward"_s}) {
                const QQuickItem* button = page.shownItem("objectName", name);
                if (!button)
                    continue;
                const auto [left, right] = contentInsets(button);
                const QString where =
                    button->property("text").toString() + u": %1 and %2 inside"_s.arg(left).arg(right);
                QVERIFY2(std::abs(left - right) <= 1 && left >= least, qPrintable(where));
                ++checked;
            }
            if (page.flow().currentStep() == OnboardingStep::accountSetup)
                break;
        }
        QVERIFY(checked >= 6);
    }

    void unchosenModelsAreRinged_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }

    // Each model not chosen shows its ring, in a dark palette too.
    void unchosenModelsAreRinged()
    {
        QFETCH(bool, dark);
        Page page({1366, 768});
        QVERIFY(page.ready());
        if (dark)
            QGuiApplication::setPalette(darkPalette());
        while (page.flow().currentStep() != OnboardingStep::llmSetup) {
            page.flow().nextStep();
            QTRY_VERIFY(!page.flow().isLoading());
        }
        const auto unchosenRing = [](QQuickItem* item) {
            return item->objectName() == u"modelRing"_s
                   && !item->parentItem()->parentItem()->property("isSelected").toBool();
        };
        QQuickItem* ring = nullptr;
        QTRY_VERIFY((ring = shownItem(*page.window, unchosenRing)) != nullptr);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(page.window.get()));
        const double contrast = ringContrast(page.window->grabWindow(), ring);
        QVERIFY2(contrast >= Contrast::distinct - 0.2, qPrintable(u"the ring at %1:1"_s.arg(contrast, 0, 'f', 2)));
    }

    // Only the window's own exits end it.
    void escapeLeavesTheWindowUp()
    {
        Page page;
        QVERIFY(page.ready());
        QTest::keyClick(page.window.get(), Qt::Key_Escape);
        QTest::mouseClick(page.window.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(page.onboarding->property("visible").toBool());
        QCOMPARE(page.flow().currentStep(), OnboardingStep::welcome);

        QVERIFY(page.click(u"Get Started"_s));
        QCOMPARE(page.flow().currentStep(), OnboardingStep::systemCheck);
        QVERIFY(page.click(u"Skip setup and close"_s));
        QTRY_VERIFY(!page.onboarding->property("visible").toBool());
        QCOMPARE(page.rig.context().settings().boolValue(u"hasCompletedOnboarding"_s), true);
    }

    void providerButtonPicksTheProvider_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("gmail");
        QTest::addRow("Office 365") << u"Office 365"_s << false;
        QTest::addRow("Gmail") << u"Gmail"_s << true;
    }

    // The pressed button picks the sheet's provider; Escape closes only the
    // sheet. A connected account then shows on the card, with Continue.
    void providerButtonPicksTheProvider()
    {
        QFETCH(QString, button);
        QFETCH(bool, gmail);

        Page page;
        QVERIFY(page.ready());
        page.walkToAccountStep();
        QVERIFY(!page.shownItem("text", u"Continue"_s));
        QVERIFY(page.shownItem("text", u"Skip for Now"_s));
        QVERIFY(page.shownItem("text", u"Back"_s));

        QVERIFY(page.click(button));
        QTRY_VERIFY(page.sheetShown());
        QCOMPARE(page.sheetModel()->isGmail(), gmail);
        QTest::keyClick(page.window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!page.sheetShown());
        QVERIFY(page.onboarding->property("visible").toBool());
        QVERIFY(page.shownItem("text", u"Choose your email provider:"_s));

        EmailAccount shared = sampleAccount(u"A"_s);
        shared.email = u"support@contoso.com"_s;
        shared.loginEmail = u"ada@contoso.com"_s;
        page.flowModel()->accountAdded(shared);
        QTRY_VERIFY(page.shownItem("text", u"Account Connected"_s));
        QVERIFY(page.shownItem("text", u"support@contoso.com"_s));
        QVERIFY(page.shownItem("text", u"Office 365"_s));
        QVERIFY(!page.shownItem("text", u"Choose your email provider:"_s));
        // Connected, the step's way on is Continue, with Back beside it and no skip.
        QVERIFY(!page.shownItem("text", u"Skip for Now"_s));
        QVERIFY(page.click(u"Back"_s));
        QCOMPARE(page.flow().currentStep(), OnboardingStep::llmSetup);
        page.flow().nextStep();
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(page.window.get()));
        QVERIFY(page.click(u"Continue"_s));
        QTRY_VERIFY(!page.onboarding->property("visible").toBool());
        QVERIFY(page.rig.context().appState().preferences()->needsInitialSync());
    }

    // Cancel closes the sheet and changes nothing; either button opens it again.
    void cancelChangesNothing()
    {
        Page page;
        QVERIFY(page.ready());
        page.walkToAccountStep();
        QVERIFY(page.click(u"Gmail"_s));
        QTRY_VERIFY(page.sheetShown());
        QVERIFY(page.click(u"Cancel"_s));
        QTRY_VERIFY(!page.sheetShown());
        QVERIFY(page.accounts().isEmpty());
        QVERIFY(!page.flow().hasConnectedAccount());
        QVERIFY(page.shownItem("text", u"Choose your email provider:"_s));
        QCOMPARE(page.rig.browser().openedUrls().size(), 0);

        QVERIFY(page.click(u"Office 365"_s));
        QTRY_VERIFY(page.sheetShown());
        QVERIFY(!page.sheetModel()->isGmail());
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestOnboardingWindowPage)

} // namespace tst_onboardingwindowpage
#include "tst_onboardingwindowpage.moc"
