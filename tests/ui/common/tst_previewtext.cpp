#include "TestMain.h"

#include "ui/common/PreviewText.h"

namespace tst_previewtext {

using namespace qm;
using namespace Qt::StringLiterals;

using Format = std::optional<BodyFormat>;

namespace {

// One family: seven code points, one character.
const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
// An e with its accent as a mark of its own: two code points, one character.
const QString accented = u"e\u0301"_s;

} // namespace

// A preview line reads as one paragraph, and says with "…" where it stops
// before the message does, never inside a word it could keep whole nor
// inside a character.
class TestPreviewText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void collapsesWhiteSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addRow("double space after a line") << u"Hi Ada,  The figures"_s << u"Hi Ada, The figures"_s;
        QTest::addRow("tabs and blank lines") << u"Item\tQty\r\n\r\nHosting\t1"_s << u"Item Qty Hosting 1"_s;
        QTest::addRow("ends") << u" \n Hello \t"_s << u"Hello"_s;
        QTest::addRow("no-break and wide spaces") << u"a\u00a0\u00a0b\u3000c\u2028d"_s << u"a b c d"_s;
        QTest::addRow("blank") << u" \t\n"_s << QString();
    }
    void collapsesWhiteSpace()
    {
        QFETCH(QString, text);
        QTEST(PreviewText::collapsed(text), "shown");
        // A preview that fits is the collapsed text, with no ellipsis.
        QTEST(PreviewText::cut(text, 200), "shown");
    }

    void cutsAfterAWholeWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        QTest::addRow("fits exactly") << u"Lunch on Friday?"_s << 16 << u"Lunch on Friday?"_s;
        QTest::addRow("inside a word") << u"The quarterly figures are attached"_s << 20 << u"The quarterly…"_s;
        QTest::addRow("after a comma") << u"Hi Ada, the figures"_s << 9 << u"Hi Ada…"_s;
        QTest::addRow("runs of blanks count once") << u"Hi    Ada   and   Bo"_s << 11 << u"Hi Ada and…"_s;
        QTest::addRow("one long word") << QString(30, u'x') << 10 << QString(9, u'x') + u"…"_s;
        QTest::addRow("emoji kept whole") << family.repeated(9) << 5 << family.repeated(4) + u"…"_s;
        QTest::addRow("marks kept on their letters") << accented.repeated(10) << 4 << accented.repeated(3) + u"…"_s;
        QTest::addRow("emoji before the cut") << u"Party "_s + family + family + u" tonight"_s << 8 << u"Party…"_s;
    }
    void cutsAfterAWholeWord()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QTEST(PreviewText::cut(text, limit), "shown");
    }

    // The services cut their previews of a long body at a length; the body
    // says whether, and where, the preview was cut.
    void marksAServiceCut_data()
    {
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("body");
        QTest::addColumn<Format>("format");
        QTest::addColumn<QString>("shown");
        QTest::addRow("inside a word")
            << u"Hi Ada,  The quarterly figures are attached. Could you review them before Thursday's mee"_s
            << u"<html><body><p>Hi Ada,</p><p>The quarterly figures are attached. Could you review them before "
               u"Thursday's meeting?</p><p>Thanks,</p><p>Priya</p></body></html>"_s
            << Format() << u"Hi Ada, The quarterly figures are attached. Could you review them before Thursday's…"_s;
        QTest::addRow("at a word's end") << u"Please review the tab before"_s
                                         << u"Please review the tab before Thursday."_s << Format(BodyFormat::plain)
                                         << u"Please review the tab before…"_s;
        QTest::addRow("before a comma") << u"Thanks"_s << u"Thanks, Priya"_s << Format() << u"Thanks…"_s;
        QTest::addRow("after a sentence")
            << u"See you at noon."_s << u"See you at noon. Bring the slides."_s << Format() << u"See you at noon…"_s;
        QTest::addRow("the whole body") << u"Your invoice  is ready."_s << u"<p>Your invoice is ready.</p>"_s
                                        << Format(BodyFormat::html) << u"Your invoice is ready."_s;
        QTest::addRow("no body") << u"Short\tnote"_s << QString() << Format() << u"Short note"_s;
        // The body's text does not begin with the preview: where the cut
        // fell cannot be told, so nothing of the preview is left out.
        QTest::addRow("body of other text") << u"Dear customer, see the attached stat"_s
                                            << u"<table><tr><td>Logo</td></tr></table><p>Dear customer, see the "
                                               u"attached statement.</p>"_s
                                            << Format() << u"Dear customer, see the attached stat…"_s;
        QTest::addRow("body of other text, a whole sentence")
            << u"Your statement is ready."_s << u"<p>Logo</p><p>Your statement is ready.</p><p>Thanks</p>"_s << Format()
            << u"Your statement is ready."_s;
        QTest::addRow("one cut word") << u"Supercalifrag"_s << u"Supercalifragilistic"_s << Format()
                                      << u"Supercalifrag…"_s;
        QTest::addRow("emoji at the end") << u"See you "_s + family << u"See you "_s + family + u" soon"_s << Format()
                                          << u"See you "_s + family + u"…"_s;
    }
    void marksAServiceCut()
    {
        QFETCH(QString, snippet);
        QFETCH(QString, body);
        QFETCH(Format, format);
        QTEST(PreviewText::ofSnippet(snippet, body, format), "shown");
    }
};

QM_TEST_MAIN(TestPreviewText)

} // namespace tst_previewtext

#include "tst_previewtext.moc"
