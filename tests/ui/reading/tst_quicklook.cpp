/*
 * Tests the Quick Look service on its own, with a fake panel that counts how often it is presented
 * and can be hidden as a user would hide it. The rig loads three messages, two of them with the
 * same id in different accounts, and connects the service to the mail state, the preferences and
 * the panel. Some tests toggle, move or dismiss the preview and read back its id, texts and color;
 * others pass text straight to the static body cleaner. A message is always addressed by id and
 * account together.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "ui/reading/FakeQuickLookPanel.h"

#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/reading/QuickLookPanel.h"
#include "ui/reading/QuickLookService.h"

#include <QSignalSpy>

namespace tst_quicklook {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

// Messages "a" and "b" of account A, "a" also of account B, loaded; the
// service over a fake panel.
struct QuickLookRig
{
    // The members are built before this body runs, so the service exists before the messages do
    // and must look them up when it is asked for one.
    QuickLookRig()
    {
        QList<Email> emails = sampleMessages({u"a@A"_s, u"b@A"_s, u"a@B"_s});
        for (Email& email : emails) {
            email.subject = u"Subject of "_s + email.id;
            email.body = u"<p>Body of "_s + email.id + u"</p>"_s;
        }
        // Index 2 is account B's "a". Without its own subject it would read "Subject of a" like
        // account A's, and a mix-up of accounts would go unnoticed.
        emails[2].subject = u"The other a"_s;
        mail().setEmails(emails);
    }

    [[nodiscard]] MailState& mail() { return *app.context().appState().mail(); }
    [[nodiscard]] static QString account(const QString& letter) { return sampleAccountId(letter).toString(); }

    // The order matters: the service's initializer uses the app and the panel, and the spy needs
    // the service.
    TestAppContext app;
    FakeQuickLookPanel panel;
    QuickLookService quickLook{mail(), *app.context().appState().preferences(), panel};
    QSignalSpy showing{&quickLook, &QuickLookService::isShowingChanged};
};

} // namespace

class TestQuickLook : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs one service through opening, switching, closing by a repeated toggle and closing by the
    // user. Each step starts from the state the last one left, so the order of the steps is part
    // of the test.
    void togglesTheFocusedMessage()
    {
        QuickLookRig rig;
        const QString a = QuickLookRig::account(u"A"_s);
        rig.quickLook.toggle(u"a"_s, a);
        QVERIFY(rig.quickLook.isShowing());
        QCOMPARE(rig.panel.presented, 1);
        QCOMPARE(rig.quickLook.currentEmailId(), u"a"_s);
        QCOMPARE(rig.quickLook.title(), u"Subject of a"_s);
        QCOMPARE(rig.quickLook.bodyText(), u"Body of a"_s);

        // Another message: still open, presented afresh, with its content.
        rig.quickLook.toggle(u"b"_s, a);
        QVERIFY(rig.quickLook.isShowing());
        QCOMPARE(rig.panel.presented, 2);
        QCOMPARE(rig.quickLook.title(), u"Subject of b"_s);

        // The same id under another account is another message.
        rig.quickLook.toggle(u"a"_s, QuickLookRig::account(u"B"_s));
        QCOMPARE(rig.quickLook.title(), u"The other a"_s);
        rig.quickLook.toggle(u"a"_s, QuickLookRig::account(u"B"_s));
        QVERIFY(!rig.quickLook.isShowing());
        // Closing by a repeated toggle clears the id, while closing by the user, tested next,
        // keeps it.
        QCOMPARE(rig.quickLook.currentEmailId(), QString());

        // Closed by the user: the id stays, and the next toggle shows it again.
        rig.quickLook.toggle(u"a"_s, a);
        // Hides the panel itself rather than asking the service, which has to notice that it was
        // closed.
        rig.panel.setVisible(false);
        QVERIFY(!rig.quickLook.isShowing());
        QCOMPARE(rig.quickLook.currentEmailId(), u"a"_s);
        rig.quickLook.toggle(u"a"_s, a);
        QVERIFY(rig.quickLook.isShowing());
        // The five changes are: opened with A's "a", closed by repeating B's "a", opened again,
        // closed by the user, opened again. The switches to "b" and to B's "a" kept the panel open
        // and do not count.
        QCOMPARE(rig.showing.size(), 5);
    }

    // updatePreview() does nothing while the panel is closed. While it is open the content is
    // replaced without presenting the panel again, unlike a toggle to another message.
    void followsTheFocusOnlyWhileShowing()
    {
        QuickLookRig rig;
        const QString a = QuickLookRig::account(u"A"_s);
        rig.quickLook.updatePreview(u"b"_s, a);
        QCOMPARE(rig.quickLook.currentEmailId(), QString());
        QCOMPARE(rig.panel.presented, 0);
        rig.quickLook.toggle(u"a"_s, a);
        rig.quickLook.updatePreview(u"b"_s, a);
        QCOMPARE(rig.quickLook.currentEmailId(), u"b"_s);
        QCOMPARE(rig.quickLook.subject(), u"Subject of b"_s);
        QCOMPARE(rig.panel.presented, 1);

        // A message that has gone closes the panel.
        rig.mail().removeEmail(u"a"_s, sampleAccountId(u"A"_s));
        // The panel was showing "b", which still exists; it closes because the message now asked
        // for is gone.
        rig.quickLook.updatePreview(u"a"_s, a);
        QVERIFY(!rig.quickLook.isShowing());
        QCOMPARE(rig.quickLook.currentEmailId(), QString());
        // A toggle on a missing message opens nothing, so the count stays at the one presentation
        // from the start.
        rig.quickLook.toggle(u"a"_s, a);
        QVERIFY(!rig.quickLook.isShowing());
        QCOMPARE(rig.panel.presented, 1);

        rig.quickLook.toggle(u"b"_s, a);
        rig.quickLook.dismiss();
        QVERIFY(!rig.quickLook.isShowing());
        QCOMPARE(rig.quickLook.currentEmailId(), QString());
    }

    // The preview's head on one line: a tab is a space, and a sender without
    // an address shows its name and no "<>".
    void headKeepsToOneLine_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("addressText");
        QTest::addRow("a tab in the name")
            << std::optional(u"Ann\tLee"_s) << u"ann@example.com"_s << u"Ann Lee"_s << u"<ann@example.com>"_s;
        QTest::addRow("no address") << std::optional(u"Weekly digest"_s) << QString() << u"Weekly digest"_s
                                    << QString();
        // With neither name nor address a fixed text stands in for the sender, and the address
        // text stays empty.
        QTest::addRow("nobody") << std::optional<QString>() << QString() << u"Unknown sender"_s << QString();
    }

    void headKeepsToOneLine()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, address);
        QuickLookRig rig;
        Email email = rig.mail().emails().constFirst();
        // The subject has a tab in every row, so title and subject are checked along with each
        // kind of sender.
        email.subject = u"Spring\tsale"_s;
        email.from = {name, address};
        rig.mail().updateEmail(email);
        rig.quickLook.toggle(email.id, email.providerAccountId.toString());
        QCOMPARE(rig.quickLook.title(), u"Spring sale"_s);
        QCOMPARE(rig.quickLook.subject(), u"Spring sale"_s);
        // QTEST compares with the data column of the given name, which is why the two expected
        // texts are not fetched above.
        QTEST(rig.quickLook.senderName(), "shownName");
        QTEST(rig.quickLook.senderAddressText(), "addressText");
    }

    // The body comes first and the snippet steps in only for an empty body. The category is
    // matched without regard to case: "Work", "WORK" and "work" all give blue, while "Finance"
    // gives gray.
    void previewsTheCleanedBodyOrPreview_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<std::optional<BodyFormat>>("format");
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QColor>("color");
        const QColor blue(0x00, 0x7A, 0xFF);
        const QColor gray(0x8E, 0x8E, 0x93);
        const std::optional<BodyFormat> unnamed;
        QTest::addRow("body") << u"<b>Hi</b>"_s << unnamed << u"snippet"_s << u"Work"_s << u"Hi"_s << blue;
        QTest::addRow("an HTML body") << u"<b>Hi</b> &amp; bye"_s << std::optional(BodyFormat::html) << u"snippet"_s
                                      << u"Work"_s << u"Hi & bye"_s << blue;
        // The same kind of markup that is stripped from HTML stays, character for character, when
        // the message says it is plain text.
        QTest::addRow("a plain-text body, as written")
            << u"please review <b>not bold</b> &lt;ent&gt;"_s << std::optional(BodyFormat::plain) << u"snippet"_s
            << u"Work"_s << u"please review <b>not bold</b> &lt;ent&gt;"_s << blue;
        QTest::addRow("the text preview of an empty body, as written")
            << u""_s << unnamed << u"A &amp; <b>B</b>"_s << u"WORK"_s << u"A &amp; <b>B</b>"_s << blue;
        QTest::addRow("nothing") << u""_s << unnamed << u""_s << u"work"_s << u""_s << blue;
        // The body is not empty, though nothing is left of it after cleaning, so the snippet "x"
        // is not used and the preview stays empty.
        QTest::addRow("only tags") << u"<p> </p>\n<br>"_s << unnamed << u"x"_s << u"Finance"_s << u""_s << gray;
    }

    void previewsTheCleanedBodyOrPreview()
    {
        QFETCH(QString, body);
        QFETCH(std::optional<BodyFormat>, format);
        QFETCH(QString, snippet);
        QFETCH(QString, category);
        QFETCH(QString, shown);
        QFETCH(QColor, color);
        QuickLookRig rig;
        Email email = rig.mail().emails().constFirst();
        email.body = body;
        email.bodyFormat = format;
        email.snippet = snippet;
        email.category = category;
        // Without a name the address takes its place as the sender's name, as checked at the end.
        email.from = {std::nullopt, u"ann@example.com"_s};
        rig.mail().updateEmail(email);
        rig.quickLook.toggle(email.id, email.providerAccountId.toString());
        QCOMPARE(rig.quickLook.bodyText(), shown);
        QCOMPARE(rig.quickLook.categoryColor(), color);
        QCOMPARE(rig.quickLook.senderName(), u"ann@example.com"_s);
    }

    void cleansABodyToPlainText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        // The <br> makes the line break, while the two raw newlines after it add none, and the
        // no-break spaces come out as ordinary ones.
        QTest::addRow("tags, breaks and entities")
            << u"Hello<br>\n\n<b>there</b>&nbsp;&amp;&nbsp;world"_s << u"Hello\nthere & world"_s;
        // Paragraphs and the list are set apart by an empty line; list items and plain blocks such
        // as "Four" only start a new line.
        QTest::addRow("blocks apart, paragraphs by an empty line")
            << u"<div><p>One</p><ul><li>Two</li><li>2b</li></ul></div>Three<div>Four</div>"_s
            << u"One\n\nTwo\n2b\n\nThree\nFour"_s;
        QTest::addRow("a heading apart from its paragraph")
            << u"<div style=\"font-size:22px\">Garden Shop News</div>\n<p>Spring has arrived.</p>"_s
            << u"Garden Shop News\n\nSpring has arrived."_s;
        // The empty <p></p> adds no further empty line: there is one between paragraphs, however
        // many breaks meet there.
        QTest::addRow("HTML paragraphs, one empty line apart")
            << u"<p>Dear customer,</p>\n<p>We noticed unusual activity.</p><p></p><p>PayPal Security Team</p>"_s
            << u"Dear customer,\n\nWe noticed unusual activity.\n\nPayPal Security Team"_s;
        // Three Windows line ends shrink to one empty line, double spaces to one, and spaces
        // around a line end are dropped.
        QTest::addRow("plain paragraphs, one empty line apart")
            << u"Hi all,\r\n\r\n\r\n  The minutes  are below.  \nCarla"_s
            << u"Hi all,\n\nThe minutes are below.\nCarla"_s;
        // A lone < or > makes no tag, so without a named format this text is taken as plain.
        QTest::addRow("a comparison in plain text stays") << u"a < b and c > d"_s << u"a < b and c > d"_s;
        QTest::addRow("references in plain text stay") << u"&lt;b&gt; &amp;lt;"_s << u"&lt;b&gt; &amp;lt;"_s;
        // References are decoded in a single pass: "&amp;lt;" becomes "&lt;" and is not decoded
        // again to "<".
        QTest::addRow("references in HTML read once")
            << u"<p>&lt;b&gt;x&lt;/b&gt; &amp;lt; &#39;&#x27;</p>"_s << u"<b>x</b> &lt; ''"_s;
        QTest::addRow("style, script and comments are no text")
            << u"<style>p{color:red}</style><script>x()</script><!-- note -->Hi"_s << u"Hi"_s;
        // No-break and em spaces join the ordinary space beside them into one, and the tab before
        // the line end disappears.
        QTest::addRow("unicode spaces") << u"a\u00a0\u2003 b\t\nc"_s << u"a b\nc"_s;
        QTest::addRow("trimmed") << u"  \n x \n "_s << u"x"_s;
    }

    void cleansABodyToPlainText()
    {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        // No format is given, so the cleaner has to tell HTML from plain text by the content
        // alone.
        QCOMPARE(QuickLookService::cleanBody(text, std::nullopt), clean);
    }

    void cutsAfter2000Characters()
    {
        // The result is exactly 2000 characters long, with no ellipsis added.
        QCOMPARE(QuickLookService::cleanBody(QString(5000, u'x'), BodyFormat::plain), QString(2000, u'x'));
        // A joined emoji is one character and is never cut.
        const QString family = u"👩‍👩‍👧"_s;
        // The emoji is three figures held together by two joiners, 8 UTF-16 units in all. The
        // expected text is therefore 1999 + 8 = 2007 units long but counts as 2000 characters, so
        // the emoji stays whole and "yz" is dropped.
        const QString cut = QuickLookService::cleanBody(QString(1999, u'x') + family + u"yz"_s, std::nullopt);
        QCOMPARE(cut, QString(1999, u'x') + family);
    }
};

QM_TEST_GUI_MAIN(TestQuickLook)

} // namespace tst_quicklook

#include "tst_quicklook.moc"
