#include "TestMain.h"
#include "app/TestAppContext.h"

#include "state/AppState.h"
#include "state/Preferences.h"
#include "ui/common/Icons.h"
#include "ui/common/Theme.h"
#include "ui/common/UiSetup.h"

#include <QFontDatabase>
#include <QIcon>
#include <QSignalSpy>

using qm::Theme;
using Style = Theme::TextStyle;

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fonts_data()
    {
        QTest::addColumn<Style>("style");
        QTest::addColumn<std::optional<QFont::Weight>>("weight");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QFont::Weight>("expectedWeight");

        const std::optional<QFont::Weight> none;
        QTest::addRow("body") << Style::body << none << 1.0 << 17 << QFont::Normal;
        QTest::addRow("headline is semibold") << Style::headline << none << 1.0 << 17 << QFont::DemiBold;
        QTest::addRow("large title") << Style::largeTitle << none << 1.0 << 34 << QFont::DemiBold;
        QTest::addRow("caption at 1.5") << Style::caption << none << 1.5 << 18 << QFont::Normal;
        QTest::addRow("a given weight wins")
            << Style::caption << std::optional(QFont::Bold) << 2.0 << 24 << QFont::Bold;
        QTest::addRow("regular over a title")
            << Style::title2 << std::optional(QFont::Normal) << 1.0 << 22 << QFont::Normal;
        QTest::addRow("footnote at 1.1 rounds 14.3") << Style::footnote << none << 1.1 << 14 << QFont::Normal;
    }

    void fonts()
    {
        QFETCH(Style, style);
        QFETCH(std::optional<QFont::Weight>, weight);
        QFETCH(double, scale);
        QFETCH(int, pixelSize);
        QFETCH(QFont::Weight, expectedWeight);
        qm::test::TestAppContext rig;
        rig.context().appState().preferences()->setTextScaleFactor(scale);
        const Theme theme(*rig.context().appState().preferences());

        const QFont font = theme.font(style, weight);

        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(font.weight(), expectedWeight);
    }

    void followsTheTextScale()
    {
        qm::test::TestAppContext rig;
        qm::Preferences& preferences = *rig.context().appState().preferences();
        const Theme theme(preferences);
        QSignalSpy changed(&theme, &Theme::textScaleChanged);

        preferences.increaseTextScale();

        QCOMPARE(changed.size(), 1);
        QCOMPARE(theme.body().pixelSize(), 19);
        QCOMPARE(theme.monospacedFont(Style::headline).pixelSize(), 19);
        QCOMPARE(theme.monospacedFont(Style::headline).weight(),
                 QFontDatabase::systemFont(QFontDatabase::FixedFont).weight());
    }

    void cardColours()
    {
        qm::test::TestAppContext rig;
        const Theme theme(*rig.context().appState().preferences());
        QColor accent = theme.accent();
        accent.setAlphaF(0.1F);

        QCOMPARE(theme.selectedBackground(true, true), accent);
        QCOMPARE(theme.selectedBackground(true, false), accent);
        QCOMPARE(theme.selectedBackground(false, false), theme.controlBackground());
        const QColor hovered = theme.selectedBackground(false, true);
        QVERIFY(hovered.lightnessF() >= theme.controlBackground().lightnessF());
        QVERIFY(qAbs(hovered.redF() - (theme.controlBackground().redF() * 0.95 + 0.05)) < 0.01);
    }

    void cardBorders_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QList<qreal>>("dashes");
        QTest::addRow("plain") << false << false << QList<qreal>{};
        QTest::addRow("focused only is dashed") << false << true << QList<qreal>{4, 3};
        QTest::addRow("selected and focused is solid") << true << true << QList<qreal>{};
        QTest::addRow("selected") << true << false << QList<qreal>{};
    }

    void cardBorders()
    {
        QFETCH(bool, selected);
        QFETCH(bool, focused);
        QFETCH(QList<qreal>, dashes);
        QCOMPARE(Theme::cardBorderDashes(selected, focused), dashes);
    }

    // Every symbol the screens name draws an icon of the theme we ship with.
    void everySymbolHasAnIcon()
    {
        qm::setUpUserInterface();
        QIcon::setThemeName(u"breeze"_qs);
        QStringList missing;
        for (const QString& symbol : qm::Icons::symbols()) {
            if (!QIcon::hasThemeIcon(qm::Icons::name(symbol)))
                missing.append(symbol + u" → "_qs + qm::Icons::name(symbol));
        }
        QCOMPARE(missing, QStringList());
        QCOMPARE(qm::Icons::name(u"no.such.symbol"_qs), qm::Icons::fallback.toString());
        QVERIFY(QIcon::hasThemeIcon(qm::Icons::fallback.toString()));
    }
};

QM_TEST_GUI_MAIN(TestTheme)

#include "tst_theme.moc"
