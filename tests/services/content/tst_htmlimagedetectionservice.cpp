#include "TestMain.h"

#include "services/content/HTMLImageDetectionService.h"

namespace tst_htmlimagedetectionservice {

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// Stands for the blank image in expected texts.
QString blank(const QString& text)
{
    QString expanded = text;
    return expanded.replace(u"BLANK"_s, QString::fromUtf16(HTMLImageDetectionService::blankImage));
}

} // namespace

class TestHTMLImageDetectionService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void detectsExtractsAndBlocks_data();
    void detectsExtractsAndBlocks();
};

void TestHTMLImageDetectionService::detectsExtractsAndBlocks_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("sources");
    // BLANK stands for the blank image.
    QTest::addColumn<QString>("blocked");

    QTest::addRow("capitals, single quotes")
        << u"<IMG SRC='HTTPS://h/a.png'>"_s << true << QStringList{u"HTTPS://h/a.png"_s, u"'HTTPS://h/a.png'"_s}
        << u"<IMG SRC='BLANK'>"_s;
    QTest::addRow("unquoted ends at a blank")
        << u"<img width=1 src=http://h/p.gif height=1>"_s << true << QStringList{u"http://h/p.gif"_s}
        << u"<img width=1 src=BLANK height=1>"_s;
    QTest::addRow("protocol-relative, quoted")
        << u"<img src='//h/a.png'>"_s << true << QStringList{u"//h/a.png"_s, u"'//h/a.png'"_s}
        << u"<img src='BLANK'>"_s;
    QTest::addRow("protocol-relative, unquoted")
        << u"<img src=//h/a.png alt=x>"_s << true << QStringList{u"//h/a.png"_s} << u"<img src=BLANK alt=x>"_s;
    QTest::addRow("img split across lines")
        << u"<img\nsrc=\"https://h/a.png\">"_s << true << QStringList{u"https://h/a.png"_s, u"\"https://h/a.png\""_s}
        << u"<img\nsrc=\"BLANK\">"_s;
    QTest::addRow("CSS url always single-quoted")
        << u"<div style='background-image: url(https://h/b.png)'>"_s << true << QStringList{u"https://h/b.png"_s}
        << u"<div style='background-image: url('BLANK')'>"_s;
    QTest::addRow("CSS url quoted inside double quotes")
        << u"<td style=\"background:url('https://h/c.png')\">"_s << true << QStringList{u"https://h/c.png"_s}
        << u"<td style=\"background:url('BLANK')\">"_s;
    QTest::addRow("CSS url protocol-relative, unquoted")
        << u"<td style=\"background:url(//h/a.png)\">"_s << true << QStringList{u"//h/a.png"_s}
        << u"<td style=\"background:url('BLANK')\">"_s;
    QTest::addRow("CSS url after a colour is left alone")
        << u"<td style=\"background: #fff url(https://h/b.png)\">"_s << false << QStringList()
        << u"<td style=\"background: #fff url(https://h/b.png)\">"_s;
    QTest::addRow("srcset with a remote candidate")
        << u"<img srcset='a.png 1x, https://h/b.png 2x'>"_s << true << QStringList{u"a.png 1x, https://h/b.png 2x"_s}
        << u"<img srcset='BLANK'>"_s;
    QTest::addRow("srcset with a protocol-relative candidate")
        << u"<img srcset=\"a.png 1x, //h/b.png 2x\">"_s << true << QStringList{u"a.png 1x, //h/b.png 2x"_s}
        << u"<img srcset=\"BLANK\">"_s;
    QTest::addRow("cid, data, relative and ftp are not remote")
        << u"<img src=\"cid:p1\"><img src=\"data:image/gif;base64,R0lG\"><img src=\"/i/a.png\"><img src=\"ftp://h/a\">"_s
        << false
        << QStringList{u"cid:p1"_s,     u"data:image/gif;base64,R0lG"_s,     u"/i/a.png"_s,     u"ftp://h/a"_s,
                       u"\"cid:p1\""_s, u"\"data:image/gif;base64,R0lG\""_s, u"\"/i/a.png\""_s, u"\"ftp://h/a\""_s}
        << u"<img src=\"cid:p1\"><img src=\"data:image/gif;base64,R0lG\"><img src=\"/i/a.png\"><img src=\"ftp://h/a\">"_s;
    QTest::addRow("local sources, quoted then not")
        << u"<img src='a.png'><img src=b.png>"_s << false << QStringList{u"a.png"_s, u"'a.png'"_s, u"b.png"_s}
        << u"<img src='a.png'><img src=b.png>"_s;
    QTest::addRow("local CSS address") << u"<p style=\"background:url('x.png')\">"_s << false << QStringList{u"x.png"_s}
                                       << u"<p style=\"background:url('x.png')\">"_s;
    QTest::addRow("mixed: only the remote ones change")
        << u"<img src=\"cid:logo\"><img alt=\"\" src=\"https://h/t.gif?u=1\" width=1>"_s << true
        << QStringList{u"cid:logo"_s, u"https://h/t.gif?u=1"_s, u"\"cid:logo\""_s, u"\"https://h/t.gif?u=1\""_s}
        << u"<img src=\"cid:logo\"><img alt=\"\" src=\"BLANK\" width=1>"_s;
    QTest::addRow("no markup") << u"Plain words, no images."_s << false << QStringList()
                               << u"Plain words, no images."_s;
    QTest::addRow("empty") << QString() << false << QStringList() << QString();
}

void TestHTMLImageDetectionService::detectsExtractsAndBlocks()
{
    QFETCH(QString, html);
    QFETCH(bool, remote);
    QFETCH(QStringList, sources);
    QFETCH(QString, blocked);

    QCOMPARE(HTMLImageDetectionService::containsRemoteImages(html), remote);
    QCOMPARE(HTMLImageDetectionService::extractImageSources(html), sources);
    const QString result = HTMLImageDetectionService::blockRemoteImages(html);
    QCOMPARE(result, blank(blocked));
    // The view blocks only what detection reports: detection must never miss
    // a text that blocking would change.
    QCOMPARE(HTMLImageDetectionService::containsRemoteImages(html), result != html);
}

QM_TEST_MAIN(TestHTMLImageDetectionService)

} // namespace tst_htmlimagedetectionservice
#include "tst_htmlimagedetectionservice.moc"
