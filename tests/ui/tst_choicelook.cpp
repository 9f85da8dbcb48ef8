#include "TestMain.h"
#include "helpers/DarkPalette.h"
#include "ui/PopupState.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"

#include "platform/SettingsStore.h"
#include "state/AppTab.h"
#include "ui/emails/EmailsTabModel.h"
#include "ui/emails/EmailsTabSheets.h"
#include "ui/shell/MainWindowModel.h"
#include "ui/state/UiContext.h"

#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

#include <cmath>

namespace tst_choicelook {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

bool drawnAsChoice(const QQuickItem* button)
{
    const auto* background = button->property("background").value<QQuickItem*>();
    return background && QString::fromLatin1(background->metaObject()->className()).startsWith(u"ChoiceBackground");
}

// Scrolls the page that holds `item` until the item shows.
void bringIntoView(QQuickItem* item)
{
    for (QQuickItem* page = item->parentItem(); page; page = page->parentItem()) {
        if (!page->inherits("QQuickFlickable"))
            continue;
        const qreal top = item->mapToItem(page->property("contentItem").value<QQuickItem*>(), QPointF()).y();
        page->setProperty("contentY", std::max<qreal>(0, top - 20));
        return;
    }
}

// The colour most of the button's pixels have: its fill, not its text.
QColor fillOf(const QImage& picture, const QQuickItem* button)
{
    const qreal ratio = picture.devicePixelRatio();
    const QRectF area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toRect().adjusted(3, 3, -3, -3);
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[picture.pixel(x, y) & 0xfff0f0f0];
    }
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(most))
            most = it.key();
    }
    return QColor::fromRgb(most);
}

double distance(const QColor& a, const QColor& b)
{
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

} // namespace

// A choice among a few (a tab bar, a pair of modes) shows the chosen one in
// one look wherever it stands: filled, unlike the others, so that it reads
// in a light and in a dark palette alike.
class TestChoiceLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        setUpUserInterface();
        m_palette = QGuiApplication::palette();
    }

    void cleanup() { QGuiApplication::setPalette(m_palette); }

    void chosenOneStandsOut_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("other");
        for (const bool dark : {false, true}) {
            const auto row =
                [dark](const char* name, const QString& place, const QString& chosen, const QString& other) {
                QTest::addRow(dark ? "%s, dark" : "%s", name)
                    << place + (dark ? u"-dark"_s : QString()) << chosen << other;
            };
            row("main tabs", u"emails"_s, u"Emails"_s, u"Tasks"_s);
            row("task views", u"tasks"_s, u"Kanban"_s, u"List"_s);
            row("newsletter modes", u"newsletters"_s, u"Feed"_s, u"Manage"_s);
            row("import modes", u"fetchOptions"_s, u"Smart Import"_s, u"Manual Range"_s);
            row("providers", u"addAccount"_s, u"Office 365"_s, u"Gmail"_s);
            row("model providers", u"llm"_s, u"Local (Ollama)"_s, u"Cloud (Gemini)"_s);
            row("data import modes", u"data"_s, u"Merge with existing"_s, u"Replace all data"_s);
            row("backup views", u"backups"_s, u"List"_s, u"Calendar"_s);
        }
    }

    void chosenOneStandsOut()
    {
        QFETCH(QString, place);
        QFETCH(QString, chosen);
        QFETCH(QString, other);
        const bool dark = place.endsWith(u"-dark"_s);
        place.remove(u"-dark"_s);

        test::TestAppContext rig;
        test::fillScreens(rig);
        const bool inSettings = place == u"llm"_s || place == u"data"_s || place == u"backups"_s;
        if (inSettings)
            rig.context().settings().setString(u"selectedSettingsTab"_s, place);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(1100, 760));
        QVERIFY(main);
        QQuickWindow* window = main;
        if (place == u"tasks"_s)
            main->findChild<MainWindowModel*>()->setActiveTab(int(AppTab::tasks));
        if (place == u"newsletters"_s)
            main->findChild<MainWindowModel*>()->setActiveTab(int(AppTab::newsletters));
        if (place == u"fetchOptions"_s) {
            QVERIFY(QMetaObject::invokeMethod(main->findChild<QObject*>(u"fetchOptions"_s), "open"));
            QTRY_VERIFY(test::popupsOpened(*main, 1));
        }
        if (place == u"addAccount"_s) {
            main->findChild<EmailsTabModel*>()->sheets()->addAccount();
            QTRY_VERIFY(test::popupsOpened(*main, 1));
        }
        if (inSettings) {
            QVERIFY(QMetaObject::invokeMethod(main, "openSettings"));
            QTRY_VERIFY((window = test::shownWindow(u"settingsWindow"_s)) != nullptr);
            QVERIFY(QTest::qWaitForWindowExposed(window));
        }
        if (dark)
            QGuiApplication::setPalette(test::darkPalette());

        QQuickItem* chosenButton = nullptr;
        QQuickItem* otherButton = nullptr;
        QTRY_VERIFY((chosenButton = test::shownButton(*window, chosen))
                    && (otherButton = test::shownButton(*window, other)));
        QTRY_VERIFY(chosenButton->property("checked").toBool());
        QVERIFY(!otherButton->property("checked").toBool());
        QVERIFY2(drawnAsChoice(chosenButton) && drawnAsChoice(otherButton), "not drawn as a choice");
        bringIntoView(chosenButton);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(window));

        const QImage picture = window->grabWindow();
        const QColor chosenFill = fillOf(picture, chosenButton);
        const QColor otherFill = fillOf(picture, otherButton);
        QVERIFY2(distance(chosenFill, otherFill) >= 40,
                 qPrintable(chosenFill.name() + u" beside "_s + otherFill.name()));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestChoiceLook)

} // namespace tst_choicelook

#include "tst_choicelook.moc"
