/*
 * Checks how text and people are put on one line. The first table tests the replacement of tabs
 * and breaks by itself; the second passes one EmailAddress to three functions, which give the
 * name, the address in brackets, and both together. All three must agree on what counts as
 * missing.
 */
#include "TestMain.h"

#include "models/EmailAddress.h"
#include "ui/common/LineText.h"

namespace tst_linetext {

using namespace qm;
using namespace Qt::StringLiterals;

using Name = std::optional<QString>;

// A sender or a subject on one line: a tab or a line break is a space, and a
// message without a sender names none by a blank or by "<>".
class TestLineText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addRow("plain") << u"Weekly digest"_s << u"Weekly digest"_s;
        // Each character is replaced on its own and runs are not collapsed, so two tabs give two
        // spaces.
        QTest::addRow("tabs") << u"Weekly\tdigest\t\t3"_s << u"Weekly digest  3"_s;
        // "\r\n" is two characters and gives two spaces; the final break leaves a trailing space,
        // as nothing is trimmed.
        QTest::addRow("line breaks") << u"Weekly\r\ndigest\n"_s << u"Weekly  digest "_s;
        QTest::addRow("Unicode breaks") << u"a\u2028b\u2029c"_s << u"a b c"_s;
    }

    void oneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(LineText::oneLine(text), shown);
    }

    void people_data()
    {
        QTest::addColumn<Name>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("bracketed");
        QTest::addColumn<QString>("whole");
        QTest::addRow("named") << Name(u"Ann Lee"_s) << u"ann@example.com"_s << u"Ann Lee"_s << u"<ann@example.com>"_s
                               << u"Ann Lee <ann@example.com>"_s;
        // The address takes the place of a missing name, and the whole text then shows it once,
        // without brackets, not twice.
        QTest::addRow("nameless") << Name() << u"ann@example.com"_s << u"ann@example.com"_s << u"<ann@example.com>"_s
                                  << u"ann@example.com"_s;
        QTest::addRow("blank name") << Name(u" \t"_s) << u"ann@example.com"_s << u"ann@example.com"_s
                                    << u"<ann@example.com>"_s << u"ann@example.com"_s;
        // Names follow the same tab rule as oneLine(), and without an address the bracketed text
        // is empty.
        QTest::addRow("no address") << Name(u"Weekly\tDigest"_s) << QString() << u"Weekly Digest"_s << QString()
                                    << u"Weekly Digest"_s;
        QTest::addRow("blank address") << Name(u"Digest"_s) << u"  "_s << u"Digest"_s << QString() << u"Digest"_s;
        QTest::addRow("nobody") << Name() << QString() << u"Unknown sender"_s << QString() << u"Unknown sender"_s;
        // An empty name and a blank address count as missing, just like an absent name, so the
        // result is the same as for nobody.
        QTest::addRow("blank nobody") << Name(u""_s) << u" "_s << u"Unknown sender"_s << QString()
                                      << u"Unknown sender"_s;
    }

    void people()
    {
        QFETCH(Name, name);
        QFETCH(QString, address);
        QFETCH(QString, shownName);
        QFETCH(QString, bracketed);
        QFETCH(QString, whole);
        const EmailAddress person{name, address};
        QCOMPARE(LineText::personName(person), shownName);
        QCOMPARE(LineText::bracketedAddress(person), bracketed);
        QCOMPARE(LineText::nameWithAddress(person), whole);
    }
};

QM_TEST_MAIN(TestLineText)

} // namespace tst_linetext

#include "tst_linetext.moc"
