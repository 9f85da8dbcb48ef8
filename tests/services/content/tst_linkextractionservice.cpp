#include "TestMain.h"

#include "services/content/HTMLImageDetectionService.h"
#include "services/content/LinkExtractionService.h"

namespace tst_linkextractionservice {

using namespace qm;
using namespace Qt::StringLiterals;

class TestLinkExtractionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractsLinks_data();
    void extractsLinks();
    void extractsDomains_data();
    void extractsDomains();
    void listsDistinctSortedDomains();
    void extractsImageSources_data();
    void extractsImageSources();
    void extractsImageSourcesFromUnclosedMarkup_data();
    void extractsImageSourcesFromUnclosedMarkup();
};

void TestLinkExtractionService::extractsLinks_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("links");
    QTest::addRow("empty") << QString() << QStringList();
    QTest::addRow("no href") << u"<p>Hello <b>there</b></p>"_s << QStringList();
    QTest::addRow("capitals, spaces, single quotes")
        << u"<A HREF = 'https://Example.com/Path?A=1'>x</A>"_s << QStringList{u"https://Example.com/Path?A=1"_s};
    QTest::addRow("dropped schemes in any case")
        << u"<a href=\"#top\"></a><a href=\"MAILTO:a@b.c\"></a><a href=\"JavaScript:void(0)\"></a>"
           "<a href=\"data:text/html,x\"></a><a href=\"Tel:+1\"></a><a href=\"https://keep.me\"></a>"_s
        << QStringList{u"https://keep.me"_s};
    QTest::addRow("empty and unquoted values")
        << u"<a href=\"\">x</a><a href=https://bare.org>y</a>"_s << QStringList();
    QTest::addRow("mixed quotes end at the first quote")
        << u"<a href=\"https://a.org/it's\">x</a>"_s << QStringList{u"https://a.org/it"_s};
    QTest::addRow("duplicates kept") << u"<a href=\"https://a.org\"></a><a href=\"https://a.org\"></a>"_s
                                     << QStringList{u"https://a.org"_s, u"https://a.org"_s};
    QTest::addRow("entities not decoded")
        << u"<a href=\"https://a.org/?x=1&amp;y=2\">"_s << QStringList{u"https://a.org/?x=1&amp;y=2"_s};
}

void TestLinkExtractionService::extractsLinks()
{
    QFETCH(QString, html);
    QFETCH(QStringList, links);
    QCOMPARE(LinkExtractionService::extractLinks(html), links);
}

void TestLinkExtractionService::extractsDomains_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("domain");
    QTest::addRow("host in capitals with www and port") << u"https://WWW.Example.COM:8443/a"_s << u"example.com"_s;
    QTest::addRow("protocol-relative") << u"//cdn.example.net/x.png"_s << u"cdn.example.net"_s;
    QTest::addRow("no scheme, starts with host") << u"www.Shop.example.org/deals"_s << u"shop.example.org"_s;
    QTest::addRow("relative path") << u"/account/login"_s << u"account"_s;
    QTest::addRow("only one www removed") << u"https://www.www.example.com"_s << u"www.example.com"_s;
    QTest::addRow("other first label kept") << u"http://mail.example.com"_s << u"mail.example.com"_s;
    QTest::addRow("empty") << QString() << QString();
}

void TestLinkExtractionService::extractsDomains()
{
    QFETCH(QString, url);
    QFETCH(QString, domain);
    QCOMPARE(LinkExtractionService::extractDomain(url).value_or(QString()), domain);
    QCOMPARE(LinkExtractionService::extractDomain(url).has_value(), !domain.isEmpty());
}

void TestLinkExtractionService::listsDistinctSortedDomains()
{
    const QString html = u"<a href=\"https://Zeta.example/a\"></a><a href=\"https://zeta.example/b\"></a>"
                         "<a href=\"http://www.alpha.example\"></a><a href=\"mailto:x@y.z\"></a>"_s;
    QCOMPARE(LinkExtractionService::extractLinkDomains(html), (QStringList{u"alpha.example"_s, u"zeta.example"_s}));
    QVERIFY(LinkExtractionService::extractLinkDomains(QString()).isEmpty());
}

void TestLinkExtractionService::extractsImageSources_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("sources");
    QTest::addRow("none") << u"<p>text only</p>"_s << QStringList();
    QTest::addRow("quoted source twice: bare, then with quotes")
        << u"<img alt=x src=\"https://t.example/p.gif\">"_s
        << QStringList{u"https://t.example/p.gif"_s, u"\"https://t.example/p.gif\""_s};
    QTest::addRow("css background and srcset")
        << u"<div style=\"background-image: url('https://a.example/bg.png')\"></div>"
           "<picture><source srcset=\"a.png 1x, b.png 2x\"></picture>"_s
        << QStringList{u"https://a.example/bg.png"_s, u"a.png 1x, b.png 2x"_s};
    QTest::addRow("last source attribute of a tag, then the next tag")
        << u"<IMG data-src='lazy.png' SRC = \"real.png\"><img src=b.gif>"_s
        << QStringList{u"real.png"_s, u"\"real.png\""_s, u"b.gif"_s};
    QTest::addRow("quoted source running past the tag's end")
        << u"<img src=\"a>b\">"_s << QStringList{u"a>b"_s, u"\"a"_s};
    QTest::addRow("tag without a source, then one with")
        << u"<img alt=x><img <img title=y src='c.png'>"_s << QStringList{u"c.png"_s, u"'c.png'"_s};
    QTest::addRow("empty and unterminated sources")
        << u"<img src=''><img src=\"x.png"_s << QStringList{u"''"_s, u"\"x.png"_s};
    QTest::addRow("css addresses in their forms")
        << u"BACKGROUND: url(a.png) background-image:url(\"b.png\") background:url('c.png)"
           " background:url(d.png\" x) background:url() background:url(e.png"_s
        << QStringList{u"a.png"_s, u"b.png"_s, u"c.png"_s};
}

void TestLinkExtractionService::extractsImageSourcesFromUnclosedMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("sources");
    // Sender-controlled text: each of these must be read in one pass, not
    // once per opening, or a few megabytes take hours.
    constexpr qsizetype length = 4 << 20;
    const auto repeated = [](const QString& unit) { return unit.repeated(length / unit.size()); };
    QTest::addRow("css addresses never closed") << repeated(u"background:url("_s) << QStringList();
    QTest::addRow("css address with a long unclosed value")
        << u"background:url(a"_s + repeated(u"background-image: url("_s) << QStringList();
    QTest::addRow("image tags never closed, one empty source at the end")
        << repeated(u"<img src "_s).append(u"='"_s) << QStringList{u"'"_s};
    QTest::addRow("source sets never closed") << u"srcset='"_s + repeated(u"srcset = "_s) << QStringList();
}

void TestLinkExtractionService::extractsImageSourcesFromUnclosedMarkup()
{
    QFETCH(QString, html);
    QFETCH(QStringList, sources);
    QCOMPARE(HTMLImageDetectionService::extractImageSources(html), sources);
}

void TestLinkExtractionService::extractsImageSources()
{
    QFETCH(QString, html);
    QFETCH(QStringList, sources);
    QCOMPARE(HTMLImageDetectionService::extractImageSources(html), sources);
}

QM_TEST_MAIN(TestLinkExtractionService)

} // namespace tst_linkextractionservice
#include "tst_linkextractionservice.moc"
