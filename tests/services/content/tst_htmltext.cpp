#include "TestMain.h"

#include "services/content/HTMLText.h"

namespace tst_htmltext {

using namespace qm;
using namespace Qt::StringLiterals;

class TestHTMLText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsHtmlToText_data();
    void convertsHtmlToText();
    void partsParagraphsForReading_data();
    void partsParagraphsForReading();
    void convertsAMegabyteBody_data();
    void convertsAMegabyteBody();
    void stopsAtALimit();
    void leavesPlainBodiesAlone_data();
    void leavesPlainBodiesAlone();
    void theNamedFormatDecides_data();
    void theNamedFormatDecides();
    void decodesCharacterReferences_data();
    void decodesCharacterReferences();
};

void TestHTMLText::convertsHtmlToText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");

    QTest::addRow("paragraphs and inline markup")
        << u"<p>Hello <b>world</b>,</p><p>see <a href=\"https://x.example\">the notes</a>.</p>"_s
        << u"Hello world,\nsee the notes."_s;
    QTest::addRow("nested blocks give one line break each")
        << u"<div><div><p>One</p></div>Two<div><h1>Three</h1></div></div>"_s << u"One\nTwo\nThree"_s;
    QTest::addRow("line-break tags, doubled for an empty line") << u"a<br>b<br/><br >c</br>d"_s << u"a\nb\n\nc\nd"_s;
    QTest::addRow("lists") << u"<ul><li>Results</li><li>Hiring<ol><li>Two roles</li></ol></li></ul>After"_s
                           << u"Results\nHiring\nTwo roles\nAfter"_s;
    QTest::addRow("table rows on lines, cells apart")
        << u"<table><tr><td>Total</td><td>12 &euro;</td></tr><tr><th>Due</th><td>Friday</td></tr></table>"_s
        << u"Total 12 €\nDue Friday"_s;
    QTest::addRow("style, script, title and comments are dropped")
        << u"<html><head><title>Digest</title><style>p{color:red}</style></head><body><!-- a <p> comment -->"
           u"<script>document.write('<p>x</p>')</script>Hi<!---->there<!--> done</body></html>"_s
        << u"Hithere done"_s;
    QTest::addRow("a frame's and a script's fallback text is dropped too")
        << u"<p>A<iframe src=\"http://t.example/f\">frame</iframe><noframes>no frames</noframes>B</p>"_s << u"AB"_s;
    QTest::addRow("references: named, decimal, hexadecimal, without semicolon")
        << u"<p>Fish &amp; chips &#39;n&#x27; &quot;more&quot; &lt;b&gt; &copy 2025 &notit; &hellip;</p>"_s
        << u"Fish & chips 'n' \"more\" <b> © 2025 ¬it; …"_s;
    QTest::addRow("broken references stay text")
        << u"<p>AT&T &bogus; &#; &#x; & &#0; &#x110000; &#128;</p>"_s << u"AT&T &bogus; &#; &#x; & \uFFFD \uFFFD €"_s;
    QTest::addRow("white space collapses, no-break spaces stay")
        << u"<p>\n   spread\tout\r\n  text &nbsp;&nbsp;here </p>"_s << u"spread out text   here"_s;
    QTest::addRow("pre and textarea keep their white space")
        << u"<pre>\n  a\n   b</pre><p>x</p><textarea>&lt;y&gt;  z</textarea>"_s << u"a\n   b\nx\n<y>  z"_s;
    QTest::addRow("a quoted > does not end a tag") << u"<p title=\"a > b\" data-x='c>d' e=f>text</p>"_s << u"text"_s;
    QTest::addRow("malformed: unclosed, stray and unterminated tags")
        << u"<div><b>bold<i>both</div></b></i></span>after</ 3>x</>y<?xml version=\"1.0\"?>z<p class=\"open"_s
        << u"boldboth\nafterxyz"_s;
    QTest::addRow("malformed: a lone < and an unterminated comment")
        << u"<p>1 < 2 and <3</p><!-- never closed <p>hidden"_s << u"1 < 2 and <3"_s;
    QTest::addRow("markup in escaped text stays text")
        << u"<p>&lt;img src=&quot;http://127.0.0.1/pixel.gif&quot;&gt;</p>"_s
        << u"<img src=\"http://127.0.0.1/pixel.gif\">"_s;
    QTest::addRow("upper-case tags") << u"<P>One<BR>Two</P><STYLE>x</STYLE>"_s << u"One\nTwo"_s;
    QTest::addRow("images and their addresses leave no text")
        << u"<p>Hi<img src=\"http://127.0.0.1/p.gif\" alt=\"pixel\"> there</p>"_s << u"Hi there"_s;
}

void TestHTMLText::convertsHtmlToText()
{
    QFETCH(QString, html);
    QTEST(HTMLText::plainText(html), "text");
    QVERIFY(HTMLText::isHtml(html));
    QTEST(HTMLText::bodyText(html, std::nullopt), "text");
}

// A text to read keeps the margins a browser draws between paragraphs,
// headings, quotes and whole lists as one empty line; lines within a block,
// list items, table rows and plain divisions stay one line break apart.
void TestHTMLText::partsParagraphsForReading_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");

    QTest::addRow("paragraphs") << u"<p>Hi all,</p><p>The figures are attached.</p><p>Thanks,<br>Ann</p>"_s
                                << u"Hi all,\n\nThe figures are attached.\n\nThanks,\nAnn"_s;
    QTest::addRow("a heading over its paragraph, divisions apart by a line")
        << u"<div>Garden Shop News</div><h1>Spring</h1><p>New arrivals.</p><div>Unsubscribe</div>"_s
        << u"Garden Shop News\n\nSpring\n\nNew arrivals.\n\nUnsubscribe"_s;
    QTest::addRow("a list apart as a whole, a list within it not")
        << u"<p>Agenda:</p><ul><li>Results</li><li>Hiring<ol><li>Two roles</li></ol></li><li>Plans</li></ul>Bye"_s
        << u"Agenda:\n\nResults\nHiring\nTwo roles\nPlans\n\nBye"_s;
    QTest::addRow("margins that meet make one empty line")
        << u"<div><p>One</p></div><p></p><p> </p><blockquote><p>Two</p></blockquote>"_s << u"One\n\nTwo"_s;
    QTest::addRow("a line break before a paragraph")
        << u"one<br><p>two</p>three<br><br><br>four"_s << u"one\n\ntwo\n\nthree\n\n\nfour"_s;
    QTest::addRow("table rows on lines") << u"<p>Bill</p><table><tr><td>Total</td></tr><tr><td>Due</td></tr></table>"_s
                                         << u"Bill\n\nTotal\nDue"_s;
    QTest::addRow("preformatted text") << u"<p>Log:</p><pre>a\n  b</pre>end"_s << u"Log:\n\na\n  b\n\nend"_s;
    QTest::addRow("a stray list end") << u"</ul><p>x</p><ul><li>y</li></ul>"_s << u"x\n\ny"_s;
}

void TestHTMLText::partsParagraphsForReading()
{
    QFETCH(QString, html);
    QTEST(HTMLText::plainText(html, -1, HTMLText::Spacing::paragraphs), "text");
    QTEST(HTMLText::bodyText(html, BodyFormat::html, -1, HTMLText::Spacing::paragraphs), "text");
}

// Shapes that make tree-building parsers slow, each 1 MB; the suite's time
// limit would catch a conversion that is not linear.
void TestHTMLText::convertsAMegabyteBody_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    constexpr qsizetype megabyte = 1 << 20;
    const QString row = u"<tr><td style=\"padding:0\"><p>Read <b>more</b> &amp; save</p></td></tr>"_s;
    const qsizetype rows = megabyte / row.size();
    QTest::addRow("newsletter markup") << u"<html><body><table>"_s + row.repeated(rows) + u"</table></body></html>"_s
                                       << u"Read more & save"_s + u"\nRead more & save"_s.repeated(rows - 1);
    QTest::addRow("deep nesting closed by stray end tags")
        << u"<b>"_s.repeated(megabyte / 6) + u"</i>"_s.repeated(megabyte / 8) + u"deep"_s << u"deep"_s;
    QTest::addRow("unclosed blocks") << u"<div>x"_s.repeated(megabyte / 6)
                                     << u"x\n"_s.repeated(megabyte / 6).chopped(1);
    QTest::addRow("unterminated style") << u"<p>seen</p><style>"_s + u"p{}"_s.repeated(megabyte / 3) << u"seen"_s;
    QTest::addRow("references") << u"<p>"_s + u"&amp;"_s.repeated(megabyte / 5) << u"&"_s.repeated(megabyte / 5);
}

void TestHTMLText::convertsAMegabyteBody()
{
    QFETCH(QString, html);
    QTEST(HTMLText::plainText(html), "text");
}

// A preview needs only the start of a long body.
void TestHTMLText::stopsAtALimit()
{
    const QString html = u"<style>p{}</style><p>Hello</p>"_s + u"<p>more</p>"_s.repeated(100000);
    QCOMPARE(HTMLText::plainText(html, 10), u"Hello\nmore"_s);
    QCOMPARE(HTMLText::bodyText(html, std::nullopt, 5), u"Hello"_s);
    const QString plain = u"Plain text is returned whole"_s;
    QCOMPARE(HTMLText::bodyText(plain, std::nullopt, 5), plain);
    QCOMPARE(HTMLText::bodyText(html, BodyFormat::plain, 5), html);
}

void TestHTMLText::leavesPlainBodiesAlone_data()
{
    QTest::addColumn<QString>("body");
    QTest::addRow("text with line breaks and spaces") << u"Hi Ann,\r\n\r\n  the figures:  1 < 2 > 0\n"_s;
    QTest::addRow("an address in angle brackets") << u"Write to <ann@example.com> & me"_s;
    QTest::addRow("references are not read in plain text") << u"Fish &amp; chips"_s;
    QTest::addRow("empty") << QString();
}

void TestHTMLText::leavesPlainBodiesAlone()
{
    QFETCH(QString, body);
    QVERIFY(!HTMLText::isHtml(body));
    QCOMPARE(HTMLText::bodyText(body, std::nullopt), body);
}

// What the service said a body is decides; only a body it said nothing of is
// judged by its markup.
void TestHTMLText::theNamedFormatDecides_data()
{
    QTest::addColumn<std::optional<BodyFormat>>("format");
    QTest::addColumn<QString>("text");
    QTest::addRow("plain text as written")
        << std::optional(BodyFormat::plain) << u"please review <b>not bold</b> &lt;ent&gt;"_s;
    QTest::addRow("HTML converted") << std::optional(BodyFormat::html) << u"please review not bold <ent>"_s;
    QTest::addRow("not named: judged by its markup")
        << std::optional<BodyFormat>() << u"please review not bold <ent>"_s;
}

void TestHTMLText::theNamedFormatDecides()
{
    QFETCH(std::optional<BodyFormat>, format);
    const QString body = u"please review <b>not bold</b> &lt;ent&gt;"_s;
    QTEST(HTMLText::bodyText(body, format), "text");
    QCOMPARE(HTMLText::isHtmlBody(body, format), format != BodyFormat::plain);
    // Text without markup that the service calls HTML is still read as HTML.
    QCOMPARE(HTMLText::bodyText(u"Fish &amp; chips"_s, BodyFormat::html), u"Fish & chips"_s);
}

void TestHTMLText::decodesCharacterReferences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::addRow("every kind") << u"&#39;&#x27;&#X27;&amp;&quot;&lt;&gt;&nbsp;&eacute;"_s << u"''\'&\"<>\u00A0é"_s;
    QTest::addRow("tags are not touched") << u"<b>&lt;b&gt;</b>"_s << u"<b><b></b>"_s;
    QTest::addRow("decoded once") << u"&amp;amp;"_s << u"&amp;"_s;
    QTest::addRow("longest name wins") << u"&notin; &noti"_s << u"∉ ¬i"_s;
    QTest::addRow("two characters") << u"&NotEqualTilde;"_s << u"\u2242\u0338"_s;
    QTest::addRow("nothing to decode") << u"R&D & a&b; &"_s << u"R&D & a&b; &"_s;
}

void TestHTMLText::decodesCharacterReferences()
{
    QFETCH(QString, text);
    QTEST(HTMLText::decodeCharacterReferences(text), "decoded");
}

QM_TEST_MAIN(TestHTMLText)

} // namespace tst_htmltext
#include "tst_htmltext.moc"
