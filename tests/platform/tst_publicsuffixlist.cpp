/*
 * Checks which part of a host name counts as the registered name: the public suffix plus one
 * label. The data function supplies host and expected result row by row, and the test function
 * asks a freshly built list about each row.
 */
#include "TestMain.h"

#include "platform/PublicSuffixList.h"

namespace tst_publicsuffixlist {

using namespace qm;
using namespace Qt::StringLiterals;

class TestPublicSuffixList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTheRegisteredName_data();
    void findsTheRegisteredName();
};

void TestPublicSuffixList::findsTheRegisteredName_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("registrable");
    // With the suffix "example", one more label gives shop.example, and "email" is dropped.
    QTest::addRow("subdomain of a sender") << u"email.shop.example"_s << u"shop.example"_s;
    QTest::addRow("deep subdomain of a brand") << u"accountprotection.microsoft.com"_s << u"microsoft.com"_s;
    QTest::addRow("suffix of two labels") << u"www.amazon.co.uk"_s << u"amazon.co.uk"_s;
    QTest::addRow("capitals and a final dot") << u"Mail.Shop.Example."_s << u"shop.example"_s;
    QTest::addRow("already registrable") << u"paypal.com"_s << u"paypal.com"_s;
    // Here github.io is itself the suffix, so the label before it belongs to the registered name.
    QTest::addRow("private suffix: each site its own") << u"someone.github.io"_s << u"someone.github.io"_s;
    QTest::addRow("a public suffix itself") << u"co.uk"_s << QString();
    QTest::addRow("a top-level domain") << u"com"_s << QString();
    QTest::addRow("IPv4 address") << u"192.168.1.10"_s << QString();
    QTest::addRow("IPv6 address") << u"2001:db8::1"_s << QString();
    QTest::addRow("empty") << QString() << QString();
}

void TestPublicSuffixList::findsTheRegisteredName()
{
    QFETCH(QString, host);
    QFETCH(QString, registrable);
    const PublicSuffixList list;
    // QString() compares equal to an empty string, which stands for no registered name.
    QCOMPARE(list.registrableDomain(host), registrable);
}

QM_TEST_MAIN(TestPublicSuffixList)

} // namespace tst_publicsuffixlist
#include "tst_publicsuffixlist.moc"
