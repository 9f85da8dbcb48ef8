#include "TestMain.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenSamples.h"
#include "ui/settings/SettingsWindowFixture.h"

#include "models/DatabaseCorruption.h"
#include "state/ProcessingState.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

namespace tst_buttoninsets {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// How far the title stands inside the button's border on its left and on
// its right.
std::pair<qreal, qreal> insetsOf(const QQuickItem& button)
{
    const auto* content = button.property("contentItem").value<QQuickItem*>();
    if (!content)
        return {-1, -1};
    return {content->x(), button.width() - content->x() - content->width()};
}

// The insets a button of the body text's size keeps on either side.
bool insetLikeTheOthers(const QQuickItem& button, QString& why)
{
    const qreal inset = std::round(button.property("font").value<QFont>().pixelSize());
    const auto [left, right] = insetsOf(button);
    why = u"\"%1\": %2 and %3 inside, not %4"_s.arg(button.property("text").toString()).arg(left).arg(right).arg(inset);
    return left >= inset - 0.5 && right >= inset - 0.5 && std::abs(left - right) < 1;
}

void scales()
{
    QTest::addColumn<double>("scale");
    QTest::addRow("1.0") << 1.0;
    QTest::addRow("1.5") << 1.5;
}

} // namespace

// A button's title stands as far inside its border on either side as the
// other buttons' titles do, the body text's size, at every text size: the
// style's own 4 pixels pressed "Check Ollama Status" and "Backup Now" against
// their edges. A card's button keeps as far from the card's edge.
class TestButtonInsets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void settingsButtons_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("scale");
        for (const double scale : {1.0, 1.5}) {
            QTest::addRow("Check Ollama Status at %.1f", scale) << u"llm"_s << u"Check Ollama Status"_s << scale;
            QTest::addRow("Test Model at %.1f", scale) << u"llm"_s << u"Test Model"_s << scale;
            QTest::addRow("Backup Now at %.1f", scale) << u"backups"_s << u"Backup Now"_s << scale;
        }
    }

    void settingsButtons()
    {
        QFETCH(QString, tab);
        QFETCH(QString, title);
        QFETCH(double, scale);
        test::SettingsWindowFixture fixture(false, scale);
        QQuickWindow* window = fixture.show();
        QVERIFY(window);
        fixture.showTab(tab);
        QQuickItem* button = nullptr;
        QTRY_VERIFY((button = test::shownButton(*window, title)) != nullptr);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(window));
        QString why;
        QVERIFY2(insetLikeTheOthers(*button, why), qPrintable(why));
        if (title != u"Backup Now"_s)
            return;
        // The card around it keeps it further from its edge as the text
        // grows: 12 pixels at a body text of 17.
        const QQuickItem* frame = button->parentItem();
        while (frame && !frame->inherits("QQuickFrame"))
            frame = frame->parentItem();
        QVERIFY(frame);
        const qreal room = frame->width() - frame->mapFromItem(button, QPointF(button->width(), 0)).x();
        const qreal body = button->property("font").value<QFont>().pixelSize();
        QVERIFY2(room >= std::round(12 * body / 17) - 0.5, qPrintable(QString::number(room)));
    }

    void recoveryButtons_data() { scales(); }
    void recoveryButtons()
    {
        QFETCH(double, scale);
        test::TestAppContext rig;
        rig.context().appState().preferences()->setTextScaleFactor(scale);
        DatabaseCorruption corruption{rig.dataFolder() + u"/Quillmarsh.sqlite"_s,
                                      Error(u"DatabaseService"_s, 1, u"file is not a database"_s)};
        corruption.cacheEmailCount = 12;
        corruption.cacheInboxCount = 3;
        rig.context().appState().processing()->setDatabaseCorruption(corruption);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(1100, 760));
        QVERIFY(main);
        for (const QString& title : {u"Rebuild from Cache"_s, u"Start Fresh"_s}) {
            QQuickItem* button = nullptr;
            QTRY_VERIFY2((button = test::shownButton(*main, title)) != nullptr, qPrintable(title));
            QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(main));
            QString why;
            QVERIFY2(insetLikeTheOthers(*button, why), qPrintable(why));
        }
    }
};

QM_TEST_GUI_MAIN(TestButtonInsets)

} // namespace tst_buttoninsets

#include "tst_buttoninsets.moc"
