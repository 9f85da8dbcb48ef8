#include "TestMain.h"

#include "services/content/HTMLImageDetectionService.h"
#include "services/content/LinkExtractionService.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace tst_linkextractionservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// The links and domains as the href pattern and the URL parser give them:
// the definition that the service's own scanning must agree with.
QStringList linksByPattern(const QString& html)
{
    static const QRegularExpression pattern(u"href\\s*=\\s*[\"']([^\"']+)[\"']"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList links;
    for (auto it = pattern.globalMatch(html); it.hasNext();) {
        const QString link = it.next().captured(1);
        const QString lower = link.toLower();
        if (!lower.startsWith(u"mailto:"_s) && !lower.startsWith(u"javascript:"_s) && !lower.startsWith(u"data:"_s)
            && !lower.startsWith(u"#"_s) && !lower.startsWith(u"tel:"_s))
            links.append(link);
    }
    return links;
}

std::optional<QString> domainByParser(const QString& url)
{
    const auto withoutWww = [](const QString& host) {
        return host.startsWith(u"www."_s, Qt::CaseInsensitive) ? host.mid(4) : host;
    };
    if (url.isEmpty())
        return std::nullopt;
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.host().isEmpty())
        return withoutWww(parsed.host().toLower());
    static const QRegularExpression fallback(u"(?:https?://)?([^/:?\\s#]+)"_s,
                                             QRegularExpression::CaseInsensitiveOption);
    const auto match = fallback.match(url);
    if (!match.hasMatch())
        return std::nullopt;
    return withoutWww(match.captured(1)).toLower();
}

// The distinct domains of the pattern's links, sorted.
QStringList domainsByDefinition(const QString& html)
{
    QStringList domains;
    for (const QString& link : linksByPattern(html)) {
        const auto domain = domainByParser(link);
        if (domain && !domains.contains(*domain))
            domains.append(*domain);
    }
    domains.sort();
    return domains;
}

// Every text of up to `length` pieces.
QStringList combinations(const QStringList& pieces, int length)
{
    QStringList texts{QString()};
    QStringList previous = texts;
    for (int i = 0; i < length; ++i) {
        QStringList longer;
        for (const QString& text : std::as_const(previous)) {
            for (const QString& piece : pieces)
                longer.append(text + piece);
        }
        texts += longer;
        previous = longer;
    }
    return texts;
}

} // namespace

class TestLinkExtractionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractsLinks_data();
    void extractsLinks();
    void extractsDomains_data();
    void extractsDomains();
    void listsDistinctSortedDomains();
    void bodyDomainsAgreeWithTheParser_data();
    void bodyDomainsAgreeWithTheParser();
    void linksAgreeWithThePattern();
    void domainsAgreeWithTheParser_data();
    void domainsAgreeWithTheParser();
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

void TestLinkExtractionService::bodyDomainsAgreeWithTheParser_data()
{
    QTest::addColumn<QStringList>("hrefs");
    QTest::addColumn<QStringList>("domains");
    QTest::addRow("letter case and www") << QStringList{u"HTTPS://WWW.Shop.EXAMPLE/x"_s, u"https://shop.example"_s,
                                                        u"http://Www.Shop.Example?q"_s}
                                         << QStringList{u"shop.example"_s};
    QTest::addRow("ports") << QStringList{u"https://a.example:8443/x"_s, u"https://b.example:notaport/"_s,
                                          u"https://c.example:99999"_s, u"http://d.example:/"_s}
                           << QStringList{u"a.example"_s, u"b.example"_s, u"c.example"_s, u"d.example"_s};
    QTest::addRow("user and host")
        << QStringList{u"https://user@evil.example/"_s, u"https://good.example@evil.example/login"_s,
                       u"https://user:pw@other.example"_s, u"https://a.example/path@b.example"_s}
        << QStringList{u"a.example"_s, u"evil.example"_s, u"other.example"_s};
    QTest::addRow("punctuation after the host")
        << QStringList{u"https://a.example./"_s, u"https://b.example,c"_s,   u"https://c.example)"_s,
                       u"https://d.example;x"_s, u"https://exa_mple.org/"_s, u"https://e.example\\f"_s}
        << QStringList{u"a.example."_s,  u"b.example,c"_s,  u"c.example)"_s,
                       u"d.example;x"_s, u"e.example\\f"_s, u"exa_mple.org"_s};
    QTest::addRow("schemes")
        << QStringList{u"http://a.example"_s,  u"https://b.example"_s, u"//c.example/x"_s,      u"d.example/path"_s,
                       u"ftp://e.example/f"_s, u"/relative/path"_s,    u"mailto:x@f.example"_s, u"tel:+1"_s}
        << QStringList{u"a.example"_s, u"b.example"_s, u"c.example"_s, u"d.example"_s, u"e.example"_s, u"relative"_s};
    QTest::addRow("character references")
        << QStringList{u"https://a.example/?x=1&amp;y=2"_s, u"https&#58;//b.example/"_s,
                       u"https://c.example&#47;path"_s, u"http://d&#46;example"_s, u"https://e.example&amp;"_s}
        << QStringList{u"a.example"_s, u"c.example&"_s, u"d&"_s, u"e.example&amp;"_s, u"https&"_s};
    QTest::addRow("invalid and unusual hosts")
        << QStringList{u"https://-x.example"_s,
                       u"https://.."_s,
                       u"https://"_s,
                       u"https://[::1]/"_s,
                       u"https://10.0.0.1/"_s,
                       u"https://xn--mnchen-3ya.de/"_s,
                       u"https://b\u00fccher.example/"_s,
                       u"https://a..b.example"_s,
                       u"https:// spaced.example"_s}
        << QStringList{u"-x.example"_s,   u".."_s,    u"10.0.0.1"_s,        u"::1"_s,
                       u"a..b.example"_s, u"https"_s, u"m\u00fcnchen.de"_s, u"xn--bcher-kva.example"_s};
}

// Each body is the hrefs in anchors of both quote kinds, with text between.
void TestLinkExtractionService::bodyDomainsAgreeWithTheParser()
{
    QFETCH(QStringList, hrefs);
    QString html = u"<html><body><p>Hello=there</p>"_s;
    for (qsizetype i = 0; i < hrefs.size(); ++i) {
        const QChar quote = i % 2 == 0 ? u'"' : u'\'';
        html += u"<a class=x HREF = "_s + quote + hrefs.at(i) + quote + u">link</a> a = b "_s;
    }
    const QStringList domains = LinkExtractionService::extractLinkDomains(html);
    QCOMPARE(domains, domainsByDefinition(html));
    QTEST(domains, "domains");
}

void TestLinkExtractionService::linksAgreeWithThePattern()
{
    const QStringList pieces{u"href"_s,
                             u"HrEf"_s,
                             u"h"_s,
                             u"="_s,
                             u" "_s,
                             u"\t"_s,
                             u"\v"_s,
                             u"\u00a0"_s,
                             u"\u0085"_s,
                             u"\""_s,
                             u"'"_s,
                             u"a"_s,
                             u"#"_s,
                             u"MAILTO:"_s,
                             u"\u0130"_s,
                             u"\U0001F600"_s,
                             QString(QChar(0xD800))};
    for (const QString& html : combinations(pieces, 3))
        QVERIFY2(LinkExtractionService::extractLinks(html) == linksByPattern(html), qPrintable(html));
    // Longer texts, with whole attributes among the pieces.
    QStringList longer = pieces;
    longer << u"href=\"x\""_s << u"href = 'https://a.example/?q=1'"_s << u" HREF\t=\n\"tel:1\""_s;
    QRandomGenerator random(46);
    for (int round = 0; round < 30000; ++round) {
        QString html;
        const int count = 1 + int(random.bounded(10));
        for (int i = 0; i < count; ++i)
            html += longer.at(random.bounded(longer.size()));
        QVERIFY2(LinkExtractionService::extractLinks(html) == linksByPattern(html), qPrintable(html));
    }
}

void TestLinkExtractionService::domainsAgreeWithTheParser_data()
{
    QTest::addColumn<QString>("url");
    const QStringList urls{
        u"https://Shop.Example.com/item?x=1#top"_s,
        u"HTTP://www.Example.org"_s,
        u"https://www.example.org:8443/a"_s,
        u"https://example.org:notaport/a"_s,
        u"https://example.org:99999/"_s,
        u"https://user@example.org/"_s,
        u"https://user:secret@example.org/"_s,
        u"https://example.org/a b"_s,
        u"https://example.org/{x}"_s,
        u"https://example.org\\evil.com"_s,
        u"https://example.org."_s,
        u"https://.example.org"_s,
        u"https://exa..mple.org"_s,
        u"https://-example.org"_s,
        u"https://xn--mnchen-3ya.de/"_s,
        u"https://shop.XN--MNCHEN-3YA.de/"_s,
        u"https://127.0.0.1/"_s,
        u"https://127.1/"_s,
        u"https://0x7f.1/"_s,
        u"https://1.2.3.com/"_s,
        u"https://host.0xa/"_s,
        u"https://localhost"_s,
        u"https://exam_ple.org/"_s,
        u"https://ex%41mple.org/"_s,
        u"https://b\u00fccher.example/"_s,
        u"https://[::1]/"_s,
        u"https://"_s,
        u"https:///path"_s,
        u"https://a.b.c.d.example?q"_s,
        u"https://example.org#frag"_s,
        u"http://www.www.example.com"_s,
        u"ftp://files.example.org/x"_s,
        u"//cdn.example.net/x.png"_s,
        u"www.Shop.example.org/deals"_s,
    };
    for (const QString& url : urls)
        QTest::addRow("%s", qPrintable(url)) << url;
}

void TestLinkExtractionService::domainsAgreeWithTheParser()
{
    QFETCH(QString, url);
    QCOMPARE(LinkExtractionService::extractDomain(url), domainByParser(url));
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
