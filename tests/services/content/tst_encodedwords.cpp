#include "TestMain.h"

#include "models/Email.h"
#include "services/content/EncodedWords.h"

namespace tst_encodedwords {

using namespace qm;
using namespace Qt::StringLiterals;

class TestEncodedWords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodes_data();
    void decodes();
    void hostileHeadersAreReadWhole_data();
    void hostileHeadersAreReadWhole();
    void decodesSubjectAndEveryDisplayName();
};

void TestEncodedWords::decodes_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("text");

    QTest::addRow("Q with underscores, ISO-8859-1") << u"=?ISO-8859-1?Q?Caf=E9_cr=E8me?="_s << u"Café crème"_s;
    QTest::addRow("B, ISO-8859-1") << u"=?ISO-8859-1?B?Wm/rIMVuZ3N0cvZt?="_s << u"Zoë Ångström"_s;
    QTest::addRow("B, UTF-8") << u"=?UTF-8?B?8J+OiSBQYXJ0eQ==?="_s << u"🎉 Party"_s;
    QTest::addRow("charset and encoding in any case") << u"=?utf-8?q?na=c3=afve?="_s << u"naïve"_s;
    QTest::addRow("windows-1252") << u"=?windows-1252?Q?=80_5_=96_cheap?="_s << u"€ 5 – cheap"_s;
    QTest::addRow("ISO-8859-1 read as windows-1252") << u"=?ISO-8859-1?Q?=93quoted=94?="_s << u"“quoted”"_s;
    QTest::addRow("a language after the charset") << u"=?UTF-8*en?Q?hi?="_s << u"hi"_s;
    QTest::addRow("adjacent words joined, the white space between dropped")
        << u"=?UTF-8?Q?Hello?= =?UTF-8?Q?_World?=\r\n\t=?ISO-8859-1?Q?!?="_s << u"Hello World!"_s;
    QTest::addRow("a character split between two words")
        << u"=?UTF-8?B?zprOsc4=?= =?UTF-8?B?u863zrzOrc+BzrE=?="_s << u"Καλημέρα"_s;
    QTest::addRow("words next to plain text keep their spaces")
        << u"Re: =?UTF-8?Q?Caf=C3=A9?= tomorrow at =?UTF-8?Q?9?="_s << u"Re: Café tomorrow at 9"_s;
    QTest::addRow("a word right after text") << u"Re:=?UTF-8?Q?Caf=C3=A9?="_s << u"Re:Café"_s;
    QTest::addRow("plain text as it is") << u"Price =? 5 ?= or =?UTF-8?Q?"_s << u"Price =? 5 ?= or =?UTF-8?Q?"_s;
    QTest::addRow("equals signs, then a word") << u"a=b == c=\t=?UTF-8?Q?d?= ="_s << u"a=b == c=\td ="_s;
    QTest::addRow("an unknown charset as written, and the space after it")
        << u"=?x-unknown?Q?a?= =?UTF-8?Q?b?="_s << u"=?x-unknown?Q?a?= b"_s;
    QTest::addRow("bad base64 as written") << u"=?UTF-8?B?#abc?= =?UTF-8?B?SGk?="_s << u"=?UTF-8?B?#abc?= Hi"_s;
    QTest::addRow("base64 that ends in a lone character") << u"=?UTF-8?B?SGVsbG8hx?="_s << u"=?UTF-8?B?SGVsbG8hx?="_s;
    QTest::addRow("a broken escape as written")
        << u"=?UTF-8?Q?caf=E?= =?UTF-8?Q?caf=Zz?="_s << u"=?UTF-8?Q?caf=E?= =?UTF-8?Q?caf=Zz?="_s;
    QTest::addRow("bytes that are no text in their charset as written")
        << u"=?UTF-8?Q?=FF?= =?UTF-8?Q?ok?="_s << u"=?UTF-8?Q?=FF?= ok"_s;
    QTest::addRow("no encoded text, no end, no encoding") << u"=?UTF-8?Q?\?= =?UTF-8?Q?open =?UTF-8?X?x?= =??Q?x?="_s
                                                          << u"=?UTF-8?Q?\?= =?UTF-8?Q?open =?UTF-8?X?x?= =??Q?x?="_s;
    QTest::addRow("a word that decodes to a word stays that text")
        << u"=?UTF-8?B?PT9VVEYtOD9RP3g/PQ==?="_s << u"=?UTF-8?Q?x?="_s;
    QTest::addRow("a word inside a word's place") << u"=?=?UTF-8?Q?x?=?="_s << u"=?x?="_s;
    QTest::addRow("control characters become spaces") << u"=?UTF-8?Q?a=0D=0Ab=00c=7F?="_s << u"a  b c "_s;
}

void TestEncodedWords::decodes()
{
    QFETCH(QString, header);
    QTEST(EncodedWords::decode(header), "text");
}

void TestEncodedWords::hostileHeadersAreReadWhole_data()
{
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("decodedPiece");
    QTest::addRow("starts that never end") << u"=?UTF-8?Q?=?"_s << u"=?UTF-8?Q?=?"_s;
    QTest::addRow("long charsets") << u"=?"_s + QString(200, u'a') << u"=?"_s + QString(200, u'a');
    QTest::addRow("adjacent words") << u"=?UTF-8?B?w6k=?= "_s << u"é"_s;
}

// A header of a megabyte is read in one pass and comes out whole.
void TestEncodedWords::hostileHeadersAreReadWhole()
{
    QFETCH(QString, piece);
    QFETCH(QString, decodedPiece);
    const qsizetype count = (1 << 20) / piece.size();
    const QString decoded = EncodedWords::decode(piece.repeated(count) + u"end"_s);
    // The last adjacent word keeps the space after it, before the plain text.
    const QString expected = decodedPiece.repeated(count) + (piece.endsWith(u"?= ") ? u" end"_s : u"end"_s);
    QCOMPARE(decoded.size(), expected.size());
    QVERIFY(decoded == expected);
}

void TestEncodedWords::decodesSubjectAndEveryDisplayName()
{
    Email email;
    email.subject = u"=?ISO-8859-1?Q?Caf=E9?="_s;
    email.from = {u"=?UTF-8?Q?Zo=C3=AB?="_s, u"zoe@example.com"_s};
    email.to = {{std::nullopt, u"a@example.com"_s}, {u"=?UTF-8?B?w4VzYQ==?="_s, u"asa@example.com"_s}};
    email.cc = {{u"Plain"_s, u"p@example.com"_s}};

    EncodedWords::decodeHeaderTexts(email);

    QCOMPARE(email.subject, u"Café"_s);
    QCOMPARE(email.from, (EmailAddress{u"Zoë"_s, u"zoe@example.com"_s}));
    QCOMPARE(email.to, (QList<EmailAddress>{{std::nullopt, u"a@example.com"_s}, {u"Åsa"_s, u"asa@example.com"_s}}));
    QCOMPARE(email.cc, (QList<EmailAddress>{{u"Plain"_s, u"p@example.com"_s}}));
}

QM_TEST_MAIN(TestEncodedWords)

} // namespace tst_encodedwords
#include "tst_encodedwords.moc"
