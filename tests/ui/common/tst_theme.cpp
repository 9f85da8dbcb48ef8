#include "TestMain.h"
#include "app/TestAppContext.h"

#include "models/NamedColor.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/common/Contrast.h"
#include "ui/common/Icons.h"
#include "ui/common/SymbolImageProvider.h"
#include "ui/common/Theme.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QIcon>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace tst_theme {

using qm::Contrast;
using qm::Theme;
using Style = Theme::TextStyle;

namespace {

QFont desktopFont(double points)
{
    QFont font(u"DejaVu Sans"_qs);
    font.setPointSizeF(points);
    return font;
}

QPalette palette(const char* window, const char* base, const char* text, const char* highlight)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(window));
    palette.setColor(QPalette::Base, QColor(base));
    palette.setColor(QPalette::WindowText, QColor(text));
    palette.setColor(QPalette::Text, QColor(text));
    palette.setColor(QPalette::Highlight, QColor(highlight));
    return palette;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Text over what it stands on, as drawn: each colour opaque over the window.
double drawnRatio(const QColor& text, const QColor& background, const QColor& window)
{
    const QColor under = Contrast::over(background, window);
    return Contrast::ratio(QColor(Contrast::over(text, under).rgb()), QColor(under.rgb()));
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The desktop's font as most desktops ship it: 10 points, 13 pixels at
    // 96 dots per inch.
    void init() { QGuiApplication::setFont(desktopFont(10)); }
    void cleanupTestCase() { QGuiApplication::setFont(QFont()); }

    // Body text is the desktop's size and the other styles keep a desktop's
    // proportions to it, all times the text scale.
    void desktopSizes_data()
    {
        QTest::addColumn<double>("points");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<int>>("pixelSizes");

        // large title, title, title 2, title 3, headline, subheadline, body,
        // callout, footnote, caption, caption 2
        QTest::addRow("10 pt at 1.0") << 10.0 << 1.0 << QList<int>{26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 10};
        QTest::addRow("10 pt at 1.5") << 10.0 << 1.5 << QList<int>{39, 33, 26, 23, 20, 17, 20, 18, 15, 15, 15};
        QTest::addRow("11 pt at 1.0") << 11.0 << 1.0 << QList<int>{30, 25, 20, 17, 15, 13, 15, 14, 12, 12, 12};
        QTest::addRow("11 pt at 1.5") << 11.0 << 1.5 << QList<int>{45, 38, 29, 26, 23, 19, 23, 21, 17, 17, 17};
        QTest::addRow("9 pt keeps the small styles at 10")
            << 9.0 << 1.0 << QList<int>{24, 20, 16, 14, 12, 10, 12, 11, 10, 10, 10};
        QTest::addRow("a size in pixels is taken as it is")
            << -1.0 << 1.0 << QList<int>{26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 10};
    }

    void desktopSizes()
    {
        QFETCH(double, points);
        QFETCH(double, scale);
        QFETCH(QList<int>, pixelSizes);
        QFont desktop = desktopFont(10);
        if (points < 0)
            desktop.setPixelSize(13);
        else
            desktop.setPointSizeF(points);
        QGuiApplication::setFont(desktop);
        qm::test::TestAppContext rig;
        rig.context().appState().preferences()->setTextScaleFactor(scale);
        const Theme theme(*rig.context().appState().preferences());

        const QList<QFont> fonts{theme.largeTitle(), theme.title(),       theme.title2(),  theme.title3(),
                                 theme.headline(),   theme.subheadline(), theme.body(),    theme.callout(),
                                 theme.footnote(),   theme.caption(),     theme.caption2()};
        QList<int> sizes;
        for (const QFont& font : fonts)
            sizes.append(font.pixelSize());

        QCOMPARE(sizes, pixelSizes);
        QCOMPARE(theme.body().family(), desktop.family());
    }

    void fonts_data()
    {
        QTest::addColumn<Style>("style");
        QTest::addColumn<std::optional<QFont::Weight>>("weight");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QFont::Weight>("expectedWeight");

        const std::optional<QFont::Weight> none;
        QTest::addRow("body") << Style::body << none << 1.0 << 13 << QFont::Normal;
        QTest::addRow("headline is semibold") << Style::headline << none << 1.0 << 13 << QFont::DemiBold;
        QTest::addRow("large title") << Style::largeTitle << none << 1.0 << 26 << QFont::DemiBold;
        QTest::addRow("caption at 1.5") << Style::caption << none << 1.5 << 15 << QFont::Normal;
        QTest::addRow("a given weight wins")
            << Style::caption << std::optional(QFont::Bold) << 2.0 << 20 << QFont::Bold;
        QTest::addRow("regular over a title")
            << Style::title2 << std::optional(QFont::Normal) << 1.0 << 17 << QFont::Normal;
        QTest::addRow("body at 1.1 rounds 14.3") << Style::body << none << 1.1 << 14 << QFont::Normal;
        QTest::addRow("caption at 0.75 follows the scale below 10")
            << Style::caption << none << 0.75 << 8 << QFont::Normal;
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
        QSignalSpy fontsChanged(&theme, &Theme::fontsChanged);

        preferences.increaseTextScale();

        QCOMPARE(changed.size(), 1);
        QCOMPARE(fontsChanged.size(), 1);
        QCOMPARE(theme.body().pixelSize(), 14);
        QCOMPARE(theme.monospacedFont(Style::headline).pixelSize(), 14);
        QCOMPARE(theme.monospacedFont(Style::headline).weight(),
                 QFontDatabase::systemFont(QFontDatabase::FixedFont).weight());
    }

    // A desktop whose font changes while the program runs redraws its text.
    void followsTheDesktopFont()
    {
        qm::test::TestAppContext rig;
        const Theme theme(*rig.context().appState().preferences());
        QSignalSpy fontsChanged(&theme, &Theme::fontsChanged);

        QGuiApplication::setFont(desktopFont(11));

        QCOMPARE(fontsChanged.size(), 1);
        QCOMPARE(theme.body().pixelSize(), 15);
    }

    void contrastRatios_data()
    {
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("second");
        QTest::addColumn<double>("ratio");
        QTest::addRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::addRow("in either order") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::addRow("the same") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
        QTest::addRow("#777 on white, just short") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.478;
        QTest::addRow("blue on white") << QColor(0x00, 0x7a, 0xff) << QColor(Qt::white) << 4.019;
        QTest::addRow("orange on white") << QColor(0xff, 0x95, 0x00) << QColor(Qt::white) << 2.200;
    }

    void contrastRatios()
    {
        QFETCH(QColor, first);
        QFETCH(QColor, second);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(Contrast::ratio(first, second) - ratio) < 0.005,
                 qPrintable(QString::number(Contrast::ratio(first, second))));
    }

    // Every chip's and caption's text reads at 4.5:1 or more on what it is
    // drawn on, in a light and a dark desktop palette, whatever the chip's
    // colour and whether its card is hovered or selected.
    void readableChipsAndCaptions_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addRow("light") << palette("#efefef", "#ffffff", "#000000", "#308cc6");
        QTest::addRow("dark") << palette("#2a2e32", "#1b1e20", "#fcfcfc", "#3daee9");
    }

    void readableChipsAndCaptions()
    {
        QFETCH(QPalette, palette);
        QGuiApplication::setPalette(palette);
        qm::test::TestAppContext rig;
        const Theme theme(*rig.context().appState().preferences());
        const QColor window = theme.windowBackground();
        QStringList unreadable;
        const auto check = [&](const QString& what, const QColor& text, const QColor& background) {
            const double ratio = drawnRatio(text, background, window);
            if (ratio < Contrast::readable)
                unreadable.append(u"%1 %2:1"_qs.arg(what).arg(ratio, 0, 'f', 2));
        };
        const auto checkChip = [&](const QString& what, const QColor& text, const QColor& chip, double opacity) {
            const QList<std::pair<const char*, QColor>> surfaces{
                {"card", theme.selectedBackground(false, false)},
                {"hovered card", theme.selectedBackground(false, true)},
                {"selected card", theme.selectedBackground(true, false)}};
            for (const auto& [name, surface] : surfaces) {
                const QColor fill = Contrast::over(withAlpha(chip, opacity), Contrast::over(surface, window));
                check(what + u" on "_qs + QLatin1String(name), theme.chipText(text, chip, opacity, surface), fill);
            }
        };

        for (const auto& entry : qm::EnumTraits<qm::NamedColor>::entries) {
            const qm::Color value = qm::colorValue(entry.value);
            const QColor color = QColor::fromRgbF(float(value.red), float(value.green), float(value.blue));
            checkChip(entry.text.toString() + u" chip"_qs, color, color, 0.15);
            checkChip(entry.text.toString() + u" category chip"_qs, color, color, 0.2);
        }
        checkChip(u"pale custom label chip"_qs, QColor(0xff, 0xf5, 0xcc), QColor(0xff, 0xf5, 0xcc), 0.15);
        checkChip(u"dark custom label chip"_qs, QColor(0x20, 0x20, 0x40), QColor(0x20, 0x20, 0x40), 0.15);
        checkChip(u"message count"_qs, theme.secondaryText(), Theme::gray(), 0.15);
        checkChip(u"account tag"_qs, theme.secondaryText(), theme.secondaryText(), 0.1);
        check(u"re-assessing chip"_qs,
              theme.chipText(theme.secondaryText(), Theme::blue(), 0.1, theme.controlBackground()),
              Contrast::over(withAlpha(Theme::blue(), 0.1), theme.controlBackground()));

        const QColor banner = withAlpha(Theme::blue(), 0.08);
        const QColor errorPanel = withAlpha(Theme::red(), 0.08);
        const QColor statusSummary = withAlpha(Theme::gray(), 0.7);
        for (const QColor& background : {window, theme.controlBackground(), banner, errorPanel})
            check(u"secondary caption on "_qs + background.name(QColor::HexArgb), theme.secondaryText(), background);
        check(u"orange caption"_qs, theme.readableOn(Theme::orange(), window), window);
        check(u"orange caption on a banner"_qs, theme.readableOn(Theme::orange(), banner), banner);
        check(u"blue button on a banner"_qs, theme.readableOn(Theme::blue(), banner), banner);
        check(u"red caption"_qs, theme.readableOn(Theme::red(), window), window);
        check(u"red caption on a control"_qs, theme.readableOn(Theme::red(), theme.controlBackground()),
              theme.controlBackground());
        check(u"red caption on an error"_qs, theme.readableOn(Theme::red(), errorPanel), errorPanel);
        check(u"green caption"_qs, theme.readableOn(Theme::green(), window), window);
        check(u"status summary"_qs, theme.readableOn(statusSummary, theme.controlBackground()),
              theme.controlBackground());
        check(u"white on a red badge"_qs, Qt::white, theme.readableOn(Theme::red(), Qt::white));
        check(u"white on a green badge"_qs, Qt::white, theme.readableOn(Theme::green(), Qt::white));

        QCOMPARE(unreadable, QStringList());
        QGuiApplication::setPalette(QPalette());
    }

    // A colour that reads already is kept, so that only the faint ones change.
    void readableKeepsWhatReads()
    {
        qm::test::TestAppContext rig;
        const Theme theme(*rig.context().appState().preferences());
        const QColor dark(0x20, 0x40, 0x80);
        QCOMPARE(theme.readableOn(dark, Qt::white), dark);
        const QColor orange = theme.readableOn(Theme::orange(), Qt::white);
        QVERIFY(orange.lightnessF() < Theme::orange().lightnessF());
        QVERIFY(qAbs(orange.hue() - Theme::orange().hue()) <= 2);
        const QColor indigo(0x58, 0x56, 0xd6);
        QVERIFY(theme.readableOn(indigo, Qt::black).lightnessF() > indigo.lightnessF());
    }

    // A symbol stands out at 3:1 or more on each of its grounds, in a light
    // and a dark palette; one that does already keeps its colour, and a
    // glyph on a filled disc is white unless white would not stand out.
    void symbolsStandOut_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addRow("light") << palette("#efefef", "#ffffff", "#000000", "#308cc6");
        QTest::addRow("dark") << palette("#2a2e32", "#1b1e20", "#fcfcfc", "#3daee9");
    }

    void symbolsStandOut()
    {
        QFETCH(QPalette, palette);
        QGuiApplication::setPalette(palette);
        const auto restore = qScopeGuard([] { QGuiApplication::setPalette(QPalette()); });
        qm::test::TestAppContext rig;
        const Theme theme(*rig.context().appState().preferences());
        const QColor window = theme.windowBackground();
        const QVariantList grounds{theme.selectedBackground(true, false), theme.controlBackground()};
        for (const auto& entry : qm::EnumTraits<qm::NamedColor>::entries) {
            const qm::Color value = qm::colorValue(entry.value);
            const QColor color = QColor::fromRgbF(float(value.red), float(value.green), float(value.blue));
            const QColor symbol = theme.symbolOn(color, grounds);
            for (const QVariant& ground : grounds) {
                const double ratio = drawnRatio(symbol, ground.value<QColor>(), window);
                QVERIFY2(ratio >= Contrast::distinct,
                         qPrintable(entry.text.toString() + u" at "_qs + QString::number(ratio, 'f', 2)));
            }
            const QColor glyph = Theme::glyphOn(color);
            QVERIFY2(Contrast::ratio(glyph, color) >= Contrast::distinct, qPrintable(entry.text.toString()));
        }
        QCOMPARE(theme.symbolOn(theme.primaryText(), grounds), theme.primaryText());
        QCOMPARE(Theme::glyphOn(Theme::blue()), QColor(Qt::white));
        QCOMPARE(Theme::glyphOn(Theme::green()), QColor(Qt::white));
        // The dark palette's accent, and the orange of a warning.
        QVERIFY(Theme::glyphOn(QColor(0x3d, 0xae, 0xe9)).lightnessF() < 0.2);
        QVERIFY(Theme::glyphOn(Theme::orange()).lightnessF() < 0.2);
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

    // Every symbol the screens name draws one file of the theme we ship
    // with, at every size; a symbol without an entry draws the fallback, and
    // no symbol nothing.
    void everySymbolHasOneFileOfTheTheme()
    {
        qm::setUpUserInterface();
        QStringList missing;
        for (const QString& symbol : qm::Icons::symbols()) {
            const QUrl source = qm::Icons::source(symbol);
            const bool drawn = qm::Icons::shape(symbol) == qm::Icons::Shape::Ring
                               || (source.isLocalFile() && QFileInfo::exists(source.toLocalFile()));
            if (!drawn)
                missing.append(symbol + u" → "_qs + qm::Icons::name(symbol));
        }
        QCOMPARE(missing, QStringList());
        QCOMPARE(qm::Icons::name(u"no.such.symbol"_qs), qm::Icons::fallback.toString());
        QVERIFY(QIcon::hasThemeIcon(qm::Icons::fallback.toString()));
        QCOMPARE(qm::Icons::source(u"no.such.symbol"_qs), qm::Icons::source(u"questionmark.circle"_qs));
        // No symbol draws nothing, as a menu's separator entries name none.
        QVERIFY(qm::Icons::source(QString()).isEmpty());
    }

    // Symbols that stand side by side for different things draw different
    // pictures.
    void symbolsOfDifferentActionsLookApart_data()
    {
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::addRow("view details, mark read") << u"doc.text.magnifyingglass"_qs << u"envelope.open"_qs;
        QTest::addRow("mark read, mark unread") << u"envelope.open"_qs << u"envelope.badge"_qs;
        QTest::addRow("accounts, backups") << u"person.2"_qs << u"clock.arrow.circlepath"_qs;
        QTest::addRow("archive, delete") << u"archivebox"_qs << u"trash"_qs;
        QTest::addRow("select, deselect") << u"checkmark.circle.fill"_qs << u"circle"_qs;
    }

    void symbolsOfDifferentActionsLookApart()
    {
        QFETCH(QString, one);
        QFETCH(QString, other);
        qm::setUpUserInterface();
        const auto look = [](const QString& symbol) {
            return QVariantList{qm::Icons::source(symbol), QVariant::fromValue(qm::Icons::shape(symbol))};
        };
        QVERIFY(look(one) != look(other));
    }

    // A selection mark is a ring or a check on a disc, never a dot or a
    // square box; the tabs' symbols and Cancel are line drawings that take
    // the text colour of either palette.
    void shapesAndTints_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<qm::Icons::Shape>("shape");
        QTest::addColumn<bool>("coloured");
        QTest::addRow("circle") << u"circle"_qs << qm::Icons::Shape::Ring << false;
        QTest::addRow("checkmark.circle.fill") << u"checkmark.circle.fill"_qs << qm::Icons::Shape::Disc << false;
        for (const char* tab :
             {"person.2", "tag", "brain", "arrow.triangle.2.circlepath.circle", "externaldrive",
              "clock.arrow.circlepath", "shield", "stethoscope", "envelope", "checklist", "newspaper"})
            QTest::addRow("%s", tab) << QString::fromLatin1(tab) << qm::Icons::Shape::Plain << false;
        // A cancel beside other commands is one of them, not a red cross.
        QTest::addRow("cancel") << u"xmark.circle"_qs << qm::Icons::Shape::Plain << false;
        QTest::addRow("a warning keeps its colours")
            << u"exclamationmark.triangle.fill"_qs << qm::Icons::Shape::Plain << true;
    }

    void shapesAndTints()
    {
        QFETCH(QString, symbol);
        QFETCH(qm::Icons::Shape, shape);
        QFETCH(bool, coloured);
        qm::setUpUserInterface();
        QCOMPARE(qm::Icons::shape(symbol), shape);
        QCOMPARE(qm::Icons::isColoured(symbol), coloured);
    }

    // A symbol's drawing is its theme file filled with the tint; a picture
    // with colours of its own keeps them under a transparent tint.
    void drawingsTakeTheirTint_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("tint");
        QTest::addRow("a line drawing") << u"envelope"_qs << QColor(u"#c0392b"_qs);
        QTest::addRow("a picture of its own") << u"exclamationmark.triangle.fill"_qs << QColor(Qt::transparent);
    }

    void drawingsTakeTheirTint()
    {
        QFETCH(QString, symbol);
        QFETCH(QColor, tint);
        qm::setUpUserInterface();
        const QUrl address = qm::Icons::drawing(symbol, tint);
        QCOMPARE(address.host(), qm::SymbolImageProvider::name.toString());
        qm::SymbolImageProvider provider;
        QSize size;
        const QImage image = provider.requestImage(address.path().mid(1), &size, QSize(24, 24));
        QCOMPARE(image.size(), QSize(24, 24));
        QCOMPARE(size, image.size());
        qsizetype solid = 0;
        qsizetype ofTheTint = 0;
        bool vivid = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 200)
                    continue;
                ++solid;
                const QColor opaque = pixel.toRgb();
                if (std::abs(opaque.red() - tint.red()) <= 3 && std::abs(opaque.green() - tint.green()) <= 3
                    && std::abs(opaque.blue() - tint.blue()) <= 3)
                    ++ofTheTint;
                vivid = vivid || opaque.hsvSaturation() > 128;
            }
        }
        QVERIFY(solid > 0);
        if (tint.alpha() > 0)
            QCOMPARE(ofTheTint, solid);
        else
            QVERIFY(vivid);
    }

    // Only the theme's own drawings are drawn, whatever an address names.
    void drawingsOfOtherFilesAreRefused()
    {
        qm::setUpUserInterface();
        QTemporaryDir folder;
        const QString planted = folder.filePath(u"envelope.svg"_qs);
        QFile theme(qm::Icons::source(u"envelope"_qs).toLocalFile());
        QVERIFY(theme.copy(planted));
        const QString inTheme = qm::Icons::drawing(u"envelope"_qs, Qt::red).path().mid(1);
        const QString themeFile = inTheme.mid(inTheme.indexOf(u'/'));
        qm::SymbolImageProvider provider;
        for (const QString& id : {u"ffff0000"_qs + planted, u"ffff0000/etc/hostname"_qs,
                                  u"ffff0000"_qs + QFileInfo(themeFile).path() + u"/../../../../../.."_qs + planted,
                                  u"zz"_qs + themeFile, themeFile, QString()}) {
            QSize size;
            QVERIFY2(provider.requestImage(id, &size, QSize(16, 16)).isNull(), qPrintable(id));
        }
        QVERIFY(!provider.requestImage(inTheme, nullptr, QSize(16, 16)).isNull());
    }

    // Every engine that shows a symbol draws it, the first one made and any
    // made after it.
    void symbolsDrawInEveryEngine()
    {
        qm::setUpUserInterface();
        qm::test::TestAppContext rig;
        const qm::UiContext ui{rig.context()};
        for (int engineCount = 0; engineCount < 2; ++engineCount) {
            QQmlEngine engine;
            qm::prepareEngine(engine);
            QQmlComponent component(&engine);
            component.setData("import QtQuick\nimport Quillmarsh.Common\n"
                              "Symbol { symbolName: \"envelope\"; tint: \"red\" }",
                              QUrl());
            const std::unique_ptr<QObject> symbol(component.create());
            QVERIFY2(symbol, qPrintable(component.errorString()));
            QQuickItem* drawing = nullptr;
            for (QQuickItem* child : symbol->findChildren<QQuickItem*>()) {
                if (child->property("status").isValid())
                    drawing = child;
            }
            QVERIFY(drawing);
            QTRY_COMPARE(drawing->property("status").toInt(), 1);
        }
    }
};

QM_TEST_GUI_MAIN(TestTheme)

} // namespace tst_theme

#include "tst_theme.moc"
