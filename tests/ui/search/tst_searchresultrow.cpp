/*
 * Checks how a search hit is turned into the texts and the category chip of a result row. The
 * first tests call the text functions directly with tables of input and expected output, for the
 * relevance, the preview and the sender. The later ones put a hit into SearchResultListModel and
 * read its roles, which shows that the model applies the same texts and looks the chip up in the
 * list of categories it was given.
 */
#include "TestMain.h"
#include "state/MailSamples.h"

#include "core/DateTexts.h"
#include "models/EmailAddress.h"
#include "models/EmailCategory.h"
#include "models/NamedColor.h"
#include "ui/editors/ColorConversion.h"
#include "ui/search/SearchResultListModel.h"
#include "ui/search/SearchResultTexts.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QTimeZone>

#include <limits>

namespace tst_searchresultrow {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

using OptionalText = std::optional<QString>;

// A hit with fixed contents, of which a test varies the category and the score. The body is HTML
// without a named format, so the preview has to recognise the markup itself.
SearchResult hit(const std::optional<QString>& category, double score = 8)
{
    SearchResult result;
    result.id = QUuid::createUuid();
    result.email.id = u"m1"_s;
    result.email.subject = u"Quarterly figures"_s;
    result.email.from = {u"Ann Lee"_s, u"ann@example.com"_s};
    result.email.body = u"<p>Hello</p>"_s;
    result.email.category = category;
    result.email.receivedDate = QDateTime(QDate(2025, 3, 10), QTime(14, 7), QTimeZone::systemTimeZone());
    result.relevanceScore = score;
    return result;
}

EmailCategory category(const QString& name, const QString& hex)
{
    return {.id = QUuid::createUuid(), .name = name, .description = std::nullopt, .colorHex = hex};
}

} // namespace

class TestSearchResultRow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relevance_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<QString>("text");
        // A score of 10 is 100%, and what remains after the decimal point is dropped.
        QTest::addRow("10") << 10.0 << u"100%"_s;
        QTest::addRow("7.5") << 7.5 << u"75%"_s;
        QTest::addRow("12, not clamped") << 12.0 << u"120%"_s;
        // In doubles 3.3 / 10 * 100 ends just below 33, and dropping the fraction gives 32.
        // Multiplying 3.3 by 10 in one step would round to exactly 33.
        QTest::addRow("3.3 just below 33") << 3.3 << u"32%"_s;
        QTest::addRow("not a number") << std::numeric_limits<double>::quiet_NaN() << u"0%"_s;
        // Values beyond the range of a 64-bit integer stop at its limits, 2^63 - 1 above and -2^63
        // below, while "not a number" becomes 0.
        QTest::addRow("1e300") << 1e300 << u"9223372036854775807%"_s;
        QTest::addRow("infinite") << std::numeric_limits<double>::infinity() << u"9223372036854775807%"_s;
        QTest::addRow("-1e300") << -1e300 << u"-9223372036854775808%"_s;
    }
    void relevance()
    {
        QFETCH(double, score);
        QFETCH(QString, text);
        QCOMPARE(SearchResultTexts::relevanceText(score), text);
    }

    void preview_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("preview");
        QTest::addRow("paragraphs over CR LF") << u"<p>One</p>\r\n<p>Two</p>"_s << u"One Two"_s;
        // A "<" followed by a space opens no tag, so the text up to ">" must not vanish.
        QTest::addRow("a comparison in plain text stays") << u"a < b and c > d"_s << u"a < b and c > d"_s;
        QTest::addRow("style, script and references")
            << u"<html><head><style>p{color:red}</style><script>x()</script></head><p>Tea &amp; cake</p>"_s
            << u"Tea & cake"_s;
        QTest::addRow("<> stays") << u"x <> y"_s << u"x <> y"_s;
        // The tag goes without leaving a space, even with a line break inside it.
        QTest::addRow("tag across lines") << u"a<span\nclass=x>b"_s << u"ab"_s;
        // Without any tag the body counts as plain text and "&amp;" stays, whereas the row with
        // the style sheet is HTML and has it decoded. Runs of blanks shrink to one in both.
        QTest::addRow("entities stay, runs of spaces are one") << u"  A &amp;   B\n"_s << u"A &amp; B"_s;
        QTest::addRow("tags and blanks only") << u"<div> </div>\n"_s << QString();
        // A tab would line what follows it up in columns.
        QTest::addRow("tabs as spaces") << u"Item\tQty\r\nHosting\t1\t"_s << u"Item Qty Hosting 1"_s;
        // Exactly at the limit, so nothing is cut and no ellipsis is added.
        QTest::addRow("200 characters") << QString(200, u'x') << QString(200, u'x');
        // Of 250 characters the first 199 stay, 39 times "word " (195) and "word" (4), and the
        // ellipsis is the 200th.
        QTest::addRow("cut after a word") << u"word "_s.repeated(50) << u"word "_s.repeated(39) + u"word…"_s;
        // A family emoji is one character of seven code points.
        const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
        // The emoji takes eight UTF-16 units, so the string has 207 units but 200 characters as a
        // reader counts them, and it stays whole.
        QTest::addRow("emoji at 200") << QString(199, u'x') + family << QString(199, u'x') + family;
        // Now there are 202 characters: 199 stay, the ellipsis follows, and the emoji is dropped
        // as a whole rather than split.
        QTest::addRow("emoji past 200") << QString(199, u'x') + family + u"yz"_s << QString(199, u'x') + u"…"_s;
    }
    void preview()
    {
        QFETCH(QString, body);
        QFETCH(QString, preview);
        // No format is given here, so the body alone decides whether it is read as HTML.
        QCOMPARE(SearchResultTexts::previewText(body, std::nullopt), preview);
    }

    // A body the service called plain text is shown as written; only HTML
    // is turned into text.
    void previewOfANamedFormat_data()
    {
        QTest::addColumn<std::optional<BodyFormat>>("format");
        QTest::addColumn<QString>("preview");
        // Wrapped in std::optional because QTest requires a cell to have exactly the type of its
        // column.
        QTest::addRow("plain") << std::optional(BodyFormat::plain) << u"please review <b>not bold</b> &lt;ent&gt;"_s;
        QTest::addRow("HTML") << std::optional(BodyFormat::html) << u"please review not bold <ent>"_s;
    }
    void previewOfANamedFormat()
    {
        QFETCH(std::optional<BodyFormat>, format);
        QTEST(SearchResultTexts::previewText(u"please review <b>not bold</b> &lt;ent&gt;"_s, format), "preview");
    }

    // A sender always reads as someone: never "(No Subject), , 70%".
    void sender_data()
    {
        QTest::addColumn<OptionalText>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        QTest::addRow("name") << OptionalText(u"Ann Lee"_s) << u"ann@example.com"_s << u"Ann Lee"_s;
        QTest::addRow("no name") << OptionalText() << u"ann@example.com"_s << u"ann@example.com"_s;
        // An empty name counts like an absent one, so the address takes its place; "Unknown
        // sender" is left for when both are lacking.
        QTest::addRow("empty name") << OptionalText(u""_s) << u"ann@example.com"_s << u"ann@example.com"_s;
        QTest::addRow("a tab in the name") << OptionalText(u"Ann\tLee"_s) << u"ann@example.com"_s << u"Ann Lee"_s;
        QTest::addRow("no address") << OptionalText(u"Weekly digest"_s) << QString() << u"Weekly digest"_s;
        QTest::addRow("nobody") << OptionalText() << QString() << u"Unknown sender"_s;
    }
    void sender()
    {
        QFETCH(OptionalText, name);
        QFETCH(QString, address);
        QFETCH(QString, text);
        QCOMPARE(SearchResultTexts::senderText({name, address}), text);
    }

    void chip_data()
    {
        QTest::addColumn<OptionalText>("messageCategory");
        QTest::addColumn<bool>("hasChip");
        QTest::addColumn<QColor>("color");
        QTest::addRow("found") << OptionalText(u"Work"_s) << true << QColor(u"#FF9500"_s);
        // The name must match exactly: "work" does not find "Work", and the row goes without a
        // chip.
        QTest::addRow("other letter case") << OptionalText(u"work"_s) << false << QColor();
        QTest::addRow("no category") << OptionalText() << false << QColor();
        QTest::addRow("gone") << OptionalText(u"Travel"_s) << false << QColor();
        // Five digits are no colour: blue.
        QTest::addRow("bad colour") << OptionalText(u"Bills"_s) << true
                                    << ColorConversion::toQColor(colorValue(NamedColor::blue));
    }
    void chip()
    {
        QFETCH(OptionalText, messageCategory);
        QFETCH(bool, hasChip);
        QFETCH(QColor, color);
        SearchResultListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first of two "Work" categories gives the chip.
        const QList<EmailCategory> categories{category(u"Work"_s, u"#FF9500"_s), category(u"Work"_s, u"#00FF00"_s),
                                              category(u"Bills"_s, u"#12345"_s)};
        model.setResults({hit(messageCategory)}, categories);

        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(SearchResultListModel::HasChipRole).toBool(), hasChip);
        if (hasChip) {
            QCOMPARE(row.data(SearchResultListModel::ChipNameRole).toString(), *messageCategory);
            // Compares the plain RGB values, since QColor's own equality also looks at the colour
            // model and at finer components that may differ for the same shade.
            QCOMPARE(row.data(SearchResultListModel::ChipColorRole).value<QColor>().rgb(), color.rgb());
        }
    }

    void rowShowsTheHit()
    {
        SearchResultListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const SearchResult result = hit(u"Work"_s, 7.5);
        // An empty list of categories, so the hit's "Work" finds no match and the row has no chip
        // at first.
        model.setResults({result}, {});
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(SearchResultListModel::SenderRole).toString(), u"Ann Lee"_s);
        QCOMPARE(row.data(SearchResultListModel::ScoreTextRole).toString(), u"75%"_s);
        // Compared with the shared date function instead of a fixed text, so the test does not
        // depend on how that function writes a date.
        QCOMPARE(row.data(SearchResultListModel::DateTextRole).toString(), shownDateTime(result.email.receivedDate));
        QCOMPARE(row.data(SearchResultListModel::PreviewRole).toString(), u"Hello"_s);
        QVERIFY(!row.data(SearchResultListModel::HasChipRole).toBool());

        // A category made later gives the chip without a new search.
        model.setCategories({category(u"Work"_s, u"#FF9500"_s)});
        // Read through the index taken before the change: new categories leave the row in place
        // and alter just its chip.
        QVERIFY(row.data(SearchResultListModel::HasChipRole).toBool());
    }
};

QM_TEST_MAIN(TestSearchResultRow)

} // namespace tst_searchresultrow

#include "tst_searchresultrow.moc"
