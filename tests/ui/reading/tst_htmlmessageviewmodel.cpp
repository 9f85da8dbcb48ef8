/*
 * Drives the reading view's logic without a browser: the view-model, the page template, the store
 * of composed pages and the request filter are called directly, and signal spies record what comes
 * out. An update composes a page, stores it under a new URL and announces that URL; the tests then
 * play the browser's part by reporting load, width, height, console and navigation events. Answers
 * about images and heights are posted, so a test must flush them before looking. Measurements wait
 * on a sleeper that the test releases by hand, which makes timing a matter of order and not of
 * elapsed time.
 */
#include "TestMain.h"
#include "fakes/SteppingSleeper.h"

#include "services/content/HTMLImageDetectionService.h"
#include "ui/reading/HtmlMessageRequestInterceptor.h"
#include "ui/reading/HtmlMessageViewModel.h"
#include "ui/reading/MessagePageTemplate.h"
#include "ui/reading/MessagePages.h"

#include <QFile>
#include <QJSEngine>
#include <QSignalSpy>
#include <QWebEngineNavigationRequest>

namespace tst_htmlmessageviewmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The pair differs in what counts as remote: an https source gives the answer true, while a cid:
// source, which names a part of the message itself, gives false.
const QString remoteImage = u"<p>Hi</p><img src=\"https://tracker.example/p.gif\">"_s;
const QString noRemoteImage = u"<p>Hi</p><img src=\"cid:logo\">"_s;

// One call of the host's update.
struct Inputs
{
    // The defaults let a row name only what differs: {remoteImage} is the same call as
    // {remoteImage, 13.0, false}.
    QString html;
    double textSize = 13;
    bool images = false;
};

// The view-model over its own pages, a browser that records what it is
// given and waits the test steps through.
struct ViewRig
{
    ViewRig() { model.setPages(&pages); }

    // Flushes the answers the model sends after the call that made them.
    void settle() { QCoreApplication::sendPostedEvents(&model); }

    // Taking a page hands out its bytes once, so a second call for the same URL gives an empty
    // string. A test that checks the text twice has to keep the result, as
    // blocksRemoteImagesUntilAllowed does.
    [[nodiscard]] QString page() { return QString::fromUtf8(pages.take(model.pageUrl()).value_or(QByteArray())); }

    // Declaration order matters from here on. The model is built from the sleeper and a callback
    // that appends to opened, and the spies connect to the model, so each must follow what it
    // uses. Destruction runs the other way: the spies go first, then the model, and the pages it
    // points to go last.
    MessagePages pages;
    SteppingSleeper sleeper;
    QList<QUrl> opened;
    HtmlMessageViewModel model{{[this](const QUrl& url) { opened.append(url); }, sleeper.sleeper()}};
    QSignalSpy loads{&model, &HtmlMessageViewModel::pageUrlChanged};
    QSignalSpy reports{&model, &HtmlMessageViewModel::imageBlockDetected};
    QSignalSpy measures{&model, &HtmlMessageViewModel::measureRequested};
    QSignalSpy heights{&model, &HtmlMessageViewModel::heightReported};
};

// What `script` writes to the console of a page whose document is `document`.
QStringList logged(const QString& script, const QString& document)
{
    // Runs the script in a bare engine whose only page objects are the two globals set up here.
    // The document argument is a JavaScript expression pasted after "var document = ", so it must
    // be valid there, as ({ body: null }) is.
    QJSEngine js;
    js.evaluate(u"var lines = []; var console = { log: function(line) { lines.push(String(line)); } };"
                "var document = "_s
                + document);
    const QJSValue result = js.evaluate(script);
    // A script that throws yields its error text as the one line, so a failed comparison shows the
    // cause.
    if (result.isError())
        return {result.toString()};
    return js.globalObject().property(u"lines"_s).toVariant().toStringList();
}

// The first argument of each recorded signal, in the order of emission, so a test can compare
// count, order and values in one step.
QList<bool> reported(const QSignalSpy& spy)
{
    QList<bool> answers;
    for (const QList<QVariant>& call : spy)
        answers.append(call.constFirst().toBool());
    return answers;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Nothing is kept between rows, since each test builds its own rig or page store. The
// class lives in a .cpp file, so the .moc include at the end is needed for its meta-object.
class TestHtmlMessageViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The page's text is the size of the program's body text, at the text
    // scales' sizes of a 13-pixel desktop font.
    void composesThePageAtTheTextSize_data()
    {
        QTest::addColumn<double>("textSize");
        QTest::addRow("13") << 13.0;
        QTest::addRow("20") << 20.0;
    }

    void composesThePageAtTheTextSize()
    {
        QFETCH(double, textSize);
        // The number is formatted without trailing zeros, so 13.0 opens page-13px.html.
        QFile golden(QStringLiteral(QM_TEST_DATA_DIR "/reading/page-%1px.html").arg(textSize));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        // The body carries what careless composing would spoil: a non-ASCII letter, an entity, a
        // bare percent sign and a literal %1, which a later arg() call on the finished text would
        // replace.
        const QString body = u"<p>Café &amp; <b>100%</b> sure</p>\n<pre>%1</pre>"_s;
        QCOMPARE(MessagePageTemplate::compose(body, textSize), QString::fromUtf8(golden.readAll()));
    }

    void reloadsOnlyForNewInputsAndReportsChangedAnswers_data()
    {
        // Loads and reports are counted apart because they follow different rules: a change of any
        // input loads a new page, but a report is sent only when the answer differs from the last
        // one. Three updates with remote, none, none thus give two loads and the reports true,
        // false.
        QTest::addColumn<QList<Inputs>>("updates");
        QTest::addColumn<int>("loads");
        QTest::addColumn<QList<bool>>("reports");
        QTest::addRow("the same inputs again") << QList<Inputs>{{remoteImage}, {remoteImage}} << 1 << QList<bool>{true};
        QTest::addRow("images allowed: one load more, no report more")
            << QList<Inputs>{{remoteImage}, {remoteImage, 13.0, true}} << 2 << QList<bool>{true};
        QTest::addRow("no remote images: reported once")
            << QList<Inputs>{{noRemoteImage}, {noRemoteImage, 13.0, true}} << 2 << QList<bool>{false};
        QTest::addRow("a new text size") << QList<Inputs>{{noRemoteImage}, {noRemoteImage, 20.0}} << 2
                                         << QList<bool>{false};
        QTest::addRow("a new answer") << QList<Inputs>{{remoteImage}, {noRemoteImage}, {noRemoteImage}} << 2
                                      << QList<bool>{true, false};
    }

    void reloadsOnlyForNewInputsAndReportsChangedAnswers()
    {
        QFETCH(QList<Inputs>, updates);
        QFETCH(int, loads);
        QFETCH(QList<bool>, reports);
        ViewRig rig;
        for (const Inputs& inputs : updates) {
            // Counted per update, because from the second round on the spy may already hold
            // earlier reports.
            const qsizetype before = rig.reports.size();
            rig.model.update(inputs.html, inputs.textSize, inputs.images);
            // No answer inside the update that learned it.
            QCOMPARE(rig.reports.size(), before);
            rig.settle();
        }
        QCOMPARE(rig.loads.size(), loads);
        QCOMPARE(reported(rig.reports), reports);
        // Only the page on screen is kept, with the permission it was loaded with.
        QCOMPARE(rig.pages.count(), 1);
        QCOMPARE(rig.pages.remoteContentAllowed(rig.model.pageUrl()), updates.constLast().images);
    }

    void blocksRemoteImagesUntilAllowed()
    {
        ViewRig rig;
        rig.model.update(remoteImage, 13.0, false);
        // Read with no event loop in between: update() has stored the page and set its URL by the
        // time it returns.
        const QString blocked = rig.page();
        QVERIFY(!blocked.contains(u"tracker.example"_s));
        // The remote source is replaced by the blank image, not just dropped, so the img element
        // still has something to show.
        QVERIFY(blocked.contains(QString::fromUtf16(HTMLImageDetectionService::blankImage)));
        rig.model.update(remoteImage, 13.0, true);
        QVERIFY(rig.page().contains(u"https://tracker.example/p.gif"_s));
    }

    void inputsSetTogetherLoadOnce()
    {
        ViewRig rig;
        // Unlike update(), the setters only mark the change. The page is composed on a later turn
        // of the event loop, so three setters in a row cost one load that sees all three values.
        rig.model.setHtmlContent(remoteImage);
        rig.model.setTextSize(20);
        rig.model.setImagesEnabled(true);
        QCOMPARE(rig.loads.size(), 0);
        QTRY_COMPARE(rig.loads.size(), 1);
        QVERIFY(rig.page().contains(u"font-size: 20.0px;"_s));
        // The bytes were taken on the line before, yet the permission is still known: taking a
        // page does not remove it from the store.
        QVERIFY(rig.pages.remoteContentAllowed(rig.model.pageUrl()));
    }

    void measuresOnceAfterTheLastWidthChange()
    {
        ViewRig rig;
        // Before its page has loaded, the view has nothing to measure.
        rig.model.widthChanged(500);
        QVERIFY(rig.sleeper.release(100ms));
        // Flushes the events of all objects, so a measurement wrongly asked for would have reached
        // the spy before the count is checked.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(rig.measures.size(), 0);
        rig.model.update(noRemoteImage, 13.0, false);
        rig.model.loadFinished();
        QVERIFY(rig.sleeper.release(100ms));
        QTRY_COMPARE(rig.measures.size(), 1);

        // A change of 0.5 starts no wait, while 600 and 700 do. With the waits for width 500 and
        // for the finished load, that makes four.
        rig.model.widthChanged(600);
        rig.model.widthChanged(600.5);
        rig.model.widthChanged(700);
        QCOMPARE(rig.sleeper.waits().size(), 4);
        // The first wait ends as superseded, without a measurement.
        QTRY_COMPARE(rig.sleeper.pending().size(), 1);
        QVERIFY(rig.sleeper.release(100ms));
        QTRY_COMPARE(rig.measures.size(), 2);
        // Neither call starts a wait. The width 0 is not remembered either: 701 is compared with
        // 700, a difference too small to matter, where a remembered 0 would have made it a large
        // change.
        rig.model.widthChanged(0);
        rig.model.widthChanged(701);
        QCOMPARE(rig.sleeper.waits().size(), 4);
    }

    void measuresAgainWhenTheContentOutgrowsTheReport()
    {
        ViewRig rig;
        rig.model.update(noRemoteImage, 13.0, false);
        rig.model.loadFinished();
        QVERIFY(rig.sleeper.release(100ms));
        QTRY_COMPARE(rig.measures.size(), 1);
        // The report is 304, the measured 300 plus an allowance of 4. Contents of exactly 304 are
        // therefore just the view's own size coming back, while 728 exceeds it and calls for
        // another measurement.
        rig.model.heightMeasured(300);
        rig.settle();
        // The view sized to the report, and images decoded after the load.
        rig.model.contentsHeightChanged(304);
        QVERIFY(rig.sleeper.pending().isEmpty());
        rig.model.contentsHeightChanged(728);
        QVERIFY(rig.sleeper.release(100ms));
        QTRY_COMPARE(rig.measures.size(), 2);
        // Content that grows with its view grows a bounded number of times.
        for (int step = 1; step <= 2 * HtmlMessageViewModel::growthMeasurements; ++step) {
            rig.model.heightMeasured(728 + step);
            rig.model.contentsHeightChanged(800 + step);
            // No wait was started, so the growth limit is used up; the remaining steps must not
            // measure either.
            if (rig.sleeper.pending().isEmpty())
                continue;
            const qsizetype measured = rig.measures.size();
            QVERIFY(rig.sleeper.release(100ms));
            QTRY_COMPARE(rig.measures.size(), measured + 1);
        }
        // The 1 is the measurement after the load, which does not count as growth. The one caused
        // by 728 does, so the loop itself adds growthMeasurements - 1.
        QCOMPARE(rig.measures.size(), 1 + HtmlMessageViewModel::growthMeasurements);
        // A new page may grow again.
        rig.model.update(noRemoteImage, 20.0, false);
        // The text size differs from the first update, since the same inputs would load no new
        // page and leave the limit used up.
        rig.model.contentsHeightChanged(2000);
        QCOMPARE(rig.sleeper.pending().size(), 1);
    }

    void scrollsATallPageInsideItsView()
    {
        ViewRig rig;
        QSignalSpy scrolled(&rig.model, &HtmlMessageViewModel::pageOffsetChanged);
        // Makes the page 1004 high with its allowance, so in a view of 400 the offset runs from 0
        // to 604.
        rig.model.heightMeasured(1000);
        rig.settle();
        // A view of 400 shows 1004 in steps; what the page cannot take goes back to the pane.
        QCOMPARE(rig.model.scrollPage(300, 400), 0.0);
        QCOMPARE(rig.model.pageOffset(), 300.0);
        // From 300 the step would reach 800; the page stops at 604 and returns the other 196. The
        // next step, -700, would reach -96, so it stops at 0 and returns -96.
        QCOMPARE(rig.model.scrollPage(500, 400), 196.0);
        QCOMPARE(rig.model.pageOffset(), 604.0);
        QCOMPARE(rig.model.scrollPage(-700, 400), -96.0);
        QCOMPARE(rig.model.pageOffset(), 0.0);
        QCOMPARE(rig.model.scrollPage(-50, 400), -50.0);
        // Four steps but three signals: the last one found the page already at its top, so the
        // offset did not change.
        QCOMPARE(scrolled.size(), 3);
        // A view that grows keeps the page within its bounds.
        rig.model.setPageOffset(9999, 400);
        QCOMPARE(rig.model.pageOffset(), 604.0);
        // A view of 1100 is taller than the page. The largest offset is then 0, not 1004 - 1100 =
        // -96.
        rig.model.setPageOffset(rig.model.pageOffset(), 1100);
        QCOMPARE(rig.model.pageOffset(), 0.0);
        QCOMPARE(HtmlMessageViewModel::scrollScript(12.4), u"window.scrollTo(0, 12)"_s);
        // A new page starts at its top.
        rig.model.setPageOffset(100, 400);
        rig.model.update(noRemoteImage, 13.0, false);
        QCOMPARE(rig.model.pageOffset(), 0.0);
    }

    void reportsAPositiveHeightWithItsAllowance_data()
    {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<QList<double>>("reported");
        // The allowance is 4 pixels and fractions are kept: 120.5 becomes 124.5.
        QTest::addRow("812") << QVariant(812) << QList<double>{816};
        QTest::addRow("a fraction") << QVariant(120.5) << QList<double>{124.5};
        QTest::addRow("0: no body") << QVariant(0) << QList<double>{};
        QTest::addRow("negative") << QVariant(-3.0) << QList<double>{};
        // Must be refused by its type, because QVariant would readily convert this text to the
        // number 812.
        QTest::addRow("not a number") << QVariant(u"812"_s) << QList<double>{};
        QTest::addRow("nothing") << QVariant() << QList<double>{};
    }

    void reportsAPositiveHeightWithItsAllowance()
    {
        QFETCH(QVariant, result);
        QFETCH(QList<double>, reported);
        ViewRig rig;
        rig.model.heightMeasured(result);
        // The report is not emitted inside heightMeasured() but posted, so it shows up only after
        // settle().
        QCOMPARE(rig.heights.size(), 0);
        rig.settle();
        QList<double> heights;
        for (const QList<QVariant>& call : std::as_const(rig.heights))
            heights.append(call.constFirst().toDouble());
        QCOMPARE(heights, reported);
    }

    // The height script tells its measurement in a console message that only
    // its own view takes; whatever else the page's console says is ignored.
    void takesOnlyItsOwnHeightMessages_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("ownScript");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QList<double>>("reported");
        // A stand-alone document with just the property the script measures. In the message
        // column, %1 is where the line that the script logged goes.
        const QString tall = u"({ body: { scrollHeight: 812 } })"_s;
        QTest::addRow("its own") << tall << true << u"%1"_s << QList<double>{816};
        QTest::addRow("no body") << u"({ body: null })"_s << true << u"%1"_s << QList<double>{};
        QTest::addRow("another view's") << tall << false << u"%1"_s << QList<double>{};
        // The message must be the script's line and nothing else. Text before it, as here, or
        // after it, as in the next row, makes it an ordinary console message.
        QTest::addRow("quoted in a warning") << tall << true << u"Refused to load '%1'"_s << QList<double>{};
        QTest::addRow("more after it") << tall << true << u"%1px"_s << QList<double>{};
        QTest::addRow("its number alone") << tall << true << u"812"_s << QList<double>{};
    }

    void takesOnlyItsOwnHeightMessages()
    {
        QFETCH(QString, document);
        QFETCH(bool, ownScript);
        QFETCH(QString, message);
        QFETCH(QList<double>, reported);
        ViewRig rig;
        // A second model gives a different script, which is how two views with the same document
        // height are told apart.
        const HtmlMessageViewModel other;
        const QStringList lines = logged(ownScript ? rig.model.heightScript() : other.heightScript(), document);
        QCOMPARE(lines.size(), 1);
        // The row without a placeholder is passed on as it stands, since arg() would warn about a
        // missing %1.
        rig.model.consoleMessage(message.contains(u"%1"_s) ? message.arg(lines.constFirst()) : message);
        rig.settle();
        QList<double> heights;
        for (const QList<QVariant>& call : std::as_const(rig.heights))
            heights.append(call.constFirst().toDouble());
        QCOMPARE(heights, reported);
    }

    void navigatesOnlyToItsOwnPageOnce()
    {
        ViewRig rig;
        rig.model.update(noRemoteImage, 13.0, false);
        const QUrl page = rig.model.pageUrl();
        using Request = QWebEngineNavigationRequest;
        // This refusal does not use up the page's one load: the same request with the flag true is
        // accepted right after it.
        QVERIFY(!rig.model.acceptsNavigation(page, Request::TypedNavigation, false));
        QVERIFY(rig.model.acceptsNavigation(page, Request::TypedNavigation, true));
        // A refresh of the page, and every other navigation, is refused.
        QVERIFY(!rig.model.acceptsNavigation(page, Request::ReloadNavigation, true));
        QVERIFY(!rig.model.acceptsNavigation(QUrl(u"http://a.example/refresh"_s), Request::RedirectNavigation, true));
        QVERIFY(!rig.model.acceptsNavigation(QUrl(u"http://a.example/form"_s), Request::FormSubmittedNavigation, true));
        QVERIFY(!rig.model.acceptsNavigation(QUrl(u"http://a.example/frame"_s), Request::OtherNavigation, false));
        // Refused requests are not handed to the browser, so a page cannot open one by a refresh,
        // a form or a frame. Only a clicked link gets that far.
        QVERIFY(rig.opened.isEmpty());
        // A clicked link goes to the browser, and the page stays.
        QVERIFY(!rig.model.acceptsNavigation(QUrl(u"https://a.example/read"_s), Request::LinkClickedNavigation, true));
        QCOMPARE(rig.opened, QList<QUrl>{QUrl(u"https://a.example/read"_s)});
        // A new page is a new first load.
        rig.model.update(noRemoteImage, 20.0, false);
        QVERIFY(rig.model.acceptsNavigation(rig.model.pageUrl(), Request::TypedNavigation, true));
    }

    void opensOnlyWebAndMailLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::addRow("https") << u"https://a.example/x?y=1"_s << true;
        QTest::addRow("http") << u"http://a.example/"_s << true;
        QTest::addRow("mail") << u"mailto:ann@example.com"_s << true;
        QTest::addRow("a file") << u"file:///etc/passwd"_s << false;
        QTest::addRow("a script") << u"javascript:alert(1)"_s << false;
        QTest::addRow("a share") << u"smb://server/share"_s << false;
        // The page's own scheme means nothing outside the program, so an anchor link is not passed
        // on.
        QTest::addRow("an anchor of the page") << u"quillmarsh-message://message/KEY#top"_s << false;
    }

    void opensOnlyWebAndMailLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        ViewRig rig;
        rig.model.openLink(QUrl(link));
        QCOMPARE(rig.opened.size(), opened ? 1 : 0);
    }

    void filtersEveryRequestOfAPage_data()
    {
        using Info = QWebEngineUrlRequestInfo;
        QTest::addColumn<QString>("url");
        QTest::addColumn<Info::ResourceType>("type");
        QTest::addColumn<bool>("fromAllowedPage");
        QTest::addColumn<bool>("allowed");
        // Nothing is fetched: the filter is asked about the URL, the resource type and the
        // requesting page only. Reusing one address over many rows leaves the type as the deciding
        // value.
        const QString image = u"http://127.0.0.1:8/i.png"_s;
        QTest::addRow("remote image, blocked page") << image << Info::ResourceTypeImage << false << false;
        QTest::addRow("remote image, allowed page") << image << Info::ResourceTypeImage << true << true;
        QTest::addRow("secure image, allowed page")
            << u"https://a.example/i.png"_s << Info::ResourceTypeImage << true << true;
        QTest::addRow("style sheet, blocked page") << image << Info::ResourceTypeStylesheet << false << false;
        QTest::addRow("style sheet") << image << Info::ResourceTypeStylesheet << true << true;
        QTest::addRow("font") << image << Info::ResourceTypeFontResource << true << true;
        QTest::addRow("media") << image << Info::ResourceTypeMedia << true << true;
        // From here to the favicon row the page may load remote content and the request is still
        // refused: the permission covers images, style sheets, fonts and media only.
        QTest::addRow("frame") << image << Info::ResourceTypeSubFrame << true << false;
        QTest::addRow("navigation") << image << Info::ResourceTypeMainFrame << true << false;
        QTest::addRow("script") << image << Info::ResourceTypeScript << true << false;
        QTest::addRow("ping") << image << Info::ResourceTypePing << true << false;
        QTest::addRow("prefetch") << image << Info::ResourceTypePrefetch << true << false;
        QTest::addRow("favicon") << image << Info::ResourceTypeFavicon << true << false;
        // The data is in the URL itself, so an inline image needs no permission. An inline frame
        // is refused all the same, because it would bring in another document.
        QTest::addRow("inline image") << u"data:image/png;base64,AA=="_s << Info::ResourceTypeImage << false << true;
        QTest::addRow("inline frame") << u"data:text/html,hi"_s << Info::ResourceTypeSubFrame << false << false;
        QTest::addRow("another scheme") << u"ftp://a.example/i.png"_s << Info::ResourceTypeImage << true << false;
        QTest::addRow("a file") << u"file:///tmp/i.png"_s << Info::ResourceTypeImage << true << false;
        // A relative source in the message resolves against the page's own URL and so ends up in
        // its scheme, where only the page itself may be loaded.
        QTest::addRow("relative reference")
            << u"quillmarsh-message://message/i.png"_s << Info::ResourceTypeImage << true << false;
    }

    void filtersEveryRequestOfAPage()
    {
        using Info = QWebEngineUrlRequestInfo;
        QFETCH(QString, url);
        QFETCH(Info::ResourceType, type);
        QFETCH(bool, fromAllowedPage);
        QFETCH(bool, allowed);
        MessagePages pages;
        // Both pages are in one store and differ in their permission, so the answer must be looked
        // up by the URL of the page that asks.
        const QUrl blockedPage = pages.add("<p>a</p>", false);
        const QUrl allowedPage = pages.add("<p>b</p>", true);
        QCOMPARE(
            HtmlMessageRequestInterceptor::allows(QUrl(url), type, fromAllowedPage ? allowedPage : blockedPage, pages),
            allowed);
        // A page that is gone, or none of ours, allows nothing remote.
        pages.remove(allowedPage);
        // The same URL that gave permission above now gives none. Rows with data: URLs pass
        // whatever the filter answers, since inline content does not depend on the page's
        // permission.
        QVERIFY(!HtmlMessageRequestInterceptor::allows(QUrl(url), type, allowedPage, pages)
                || url.startsWith(u"data:"_s));
        QVERIFY(!HtmlMessageRequestInterceptor::allows(QUrl(url), type, QUrl(u"http://a.example/"_s), pages)
                || url.startsWith(u"data:"_s));
    }

    void loadsAPageOnlyAsItself()
    {
        MessagePages pages;
        const QUrl page = pages.add("<p>a</p>", false);
        using Info = QWebEngineUrlRequestInfo;
        // The first load comes from no page, hence the empty requesting URL. The same address
        // asked for as an image is refused, even by the page itself.
        QVERIFY(HtmlMessageRequestInterceptor::allows(page, Info::ResourceTypeMainFrame, QUrl(), pages));
        QVERIFY(!HtmlMessageRequestInterceptor::allows(page, Info::ResourceTypeImage, page, pages));
        QCOMPARE(pages.take(page), std::optional<QByteArray>("<p>a</p>"));
        // A second take gives no value, as distinct from an empty page.
        QCOMPARE(pages.take(page), std::nullopt);
        pages.remove(page);
        QVERIFY(!HtmlMessageRequestInterceptor::allows(page, Info::ResourceTypeMainFrame, QUrl(), pages));
    }
};

QM_TEST_GUI_MAIN(TestHtmlMessageViewModel)

} // namespace tst_htmlmessageviewmodel

#include "tst_htmlmessageviewmodel.moc"
