/*
 * Tests the model behind the message pane, along with the models for its recipient row and its
 * conversation timeline. The pane tests put an email into the mail state, point the model at it by
 * email id and account id, and then compare what the model shows. Table-driven tests take their
 * inputs and expected values from the slot of the same name ending in _data. Two of the timeline
 * tests hold the loader on a stepping sleeper, so the test decides when and in which order the
 * answers arrive. Each test run builds its own context or model, so no state carries over from one
 * row to the next.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "fakes/SteppingSleeper.h"
#include "log/LogCapture.h"
#include "state/MailSamples.h"

#include "core/Error.h"
#include "models/CustomLabel.h"
#include "models/TrustedImageSender.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/reading/ConversationTimelineModel.h"
#include "ui/reading/EmailDetailModel.h"
#include "ui/reading/MessageBody.h"
#include "ui/reading/RecipientFlowModel.h"

#include <QAbstractItemModelTester>

namespace tst_emaildetailmodel {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = EmailDetailModel::BodyKind;

namespace {

// One message of account A loaded, and the pane over the program's graph.
struct PaneRig
{
    // A non-empty readerRefusal tells the pane that its HTML view cannot start, and why. The
    // default leaves the view available.
    explicit PaneRig(const Email& email, const QString& readerRefusal = {})
        : pane({*app.context().appState().mail(), *app.context().appState().preferences()}, app.context().senderLists(),
               app.clock.clock(), readerRefusal)
    {
        // The message is loaded only after the pane exists, and the pane finds it once both ids
        // below are set.
        state().mail()->setEmails({email});
        pane.setEmailId(email.id);
        pane.setAccountId(email.providerAccountId.toString());
    }

    // Lets a test change mail or preferences after construction, to check that the pane follows
    // the change.
    [[nodiscard]] AppState& state() { return app.context().appState(); }

    // Must stay declared before pane: the pane is built from references into this context, and
    // members are built in declaration order and destroyed in reverse.
    TestAppContext app;
    EmailDetailModel pane;
};

// The sender has an address but no name, so tests on this message see the address where a name
// would stand. A test that cares about the body format sets it afterwards.
Email message(const QString& body, const QString& snippet = {})
{
    Email email = sampleMessage(u"m1@A"_s);
    email.subject = u"Spring sale"_s;
    email.from = {std::nullopt, u"news@shop.example"_s};
    email.body = body;
    email.snippet = snippet;
    return email;
}

QVariantList addresses(int count)
{
    QVariantList list;
    for (int i = 0; i < count; ++i)
        list.append(QVariantMap{{u"displayName"_s, u"P%1"_s.arg(i)}, {u"address"_s, u"p%1@example.com"_s.arg(i)}});
    return list;
}

// A loader's answer, held back until the test releases the given wait. An empty list stands for a
// store that fails, so this helper cannot deliver an empty thread. The parameters are taken by
// value because the coroutine still uses them after its caller has returned.
QCoro::Task<QList<ConversationEvent>> eventsAfter(Sleeper sleeper, std::chrono::milliseconds wait,
                                                  QList<ConversationEvent> events)
{
    // The wait comes before the check for failure, so an error also arrives late, while the model
    // is already loading.
    co_await sleeper.sleep(wait);
    if (events.isEmpty())
        throw Error(u"DatabaseService"_s, 1, u"the store is closed"_s);
    co_return events;
}

ConversationEvent timelineEntry(const QString& id, ConversationEventType type, std::optional<QString> name)
{
    ConversationEvent entry;
    entry.id = id;
    entry.date = TestAppContext::start;
    entry.type = type;
    entry.participant = {std::move(name), id + u"@example.com"_s};
    entry.subject = u"Re: plans"_s;
    return entry;
}

// The thread of one message whose snippet holds a tab and a run of blanks.
QCoro::Task<QList<ConversationEvent>> tabbedThread(Email email)
{
    // Taking the email's own id makes this entry the message that the timeline was asked for.
    ConversationEvent entry = timelineEntry(email.id, ConversationEventType::received, u"Ann"_s);
    entry.snippet = u"Item\tQty  each"_s;
    QList<ConversationEvent> thread{entry};
    co_return thread;
}

} // namespace

// Qt Test runs each private slot as a test and calls it once for each row that its _data slot
// adds.
class TestEmailDetailModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsHtmlOnlyForMarkup_data()
    {
        // Columns must be added before the first row, and each row streams its values in column
        // order. QFETCH later asks for them by the same name and exactly the same type.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("content");
        // The bracket opens with "a", which is also a tag name, so the first letter alone must not
        // decide for HTML.
        QTest::addRow("an address in angle brackets")
            << u"Write to <a@b.c>\nor call."_s << u""_s << Kind::Plain << u"Write to <a@b.c>\nor call."_s;
        QTest::addRow("a comparison") << u"a < b and c > d"_s << u""_s << Kind::Plain << u"a < b and c > d"_s;
        // The last word starts like the tag "br" but goes on with a hyphen, so a matching prefix
        // is not enough either.
        QTest::addRow("words in brackets")
            << u"Hi <you>, <abc> and <br-like>"_s << u""_s << Kind::Plain << u"Hi <you>, <abc> and <br-like>"_s;
        QTest::addRow("a paragraph") << u"<p>Hi</p>"_s << u""_s << Kind::Html << u"<p>Hi</p>"_s;
        // A single closing tag is enough, without its opening tag and in either case.
        QTest::addRow("a closing tag in capitals") << u"Hi</DIV>"_s << u""_s << Kind::Html << u"Hi</DIV>"_s;
        QTest::addRow("a line break") << u"a<br/>b"_s << u""_s << Kind::Html << u"a<br/>b"_s;
        QTest::addRow("a link") << u"<a href=\"x\">x</a>"_s << u""_s << Kind::Html << u"<a href=\"x\">x</a>"_s;
        QTest::addRow("a comment") << u"<!-- note -->text"_s << u""_s << Kind::Html << u"<!-- note -->text"_s;
        QTest::addRow("a doctype") << u"<!DOCTYPE html>x"_s << u""_s << Kind::Html << u"<!DOCTYPE html>x"_s;
        // The services give the preview as text.
        QTest::addRow("the preview of an empty body")
            << u""_s << u"Hello <b>there</b>"_s << Kind::Plain << u"Hello <b>there</b>"_s;
        // With neither body nor snippet the kind is Empty, which differs from a plain body that
        // has text to show.
        QTest::addRow("nothing at all") << u""_s << u""_s << Kind::Empty << u""_s;
    }

    void showsHtmlOnlyForMarkup()
    {
        QFETCH(QString, body);
        QFETCH(QString, snippet);
        QFETCH(Kind, kind);
        QFETCH(QString, content);
        // No format is set here, so the kind has to come from the body's own text.
        PaneRig rig(message(body, snippet));
        QCOMPARE(rig.pane.bodyKind(), kind);
        QCOMPARE(rig.pane.content(), content);
    }

    // What the service said the body is decides over how it looks.
    void showsTheBodyAsTheServiceNamedIt_data()
    {
        QTest::addColumn<BodyFormat>("format");
        QTest::addColumn<Kind>("kind");
        QTest::addRow("plain text with tags") << BodyFormat::plain << Kind::Plain;
        QTest::addRow("HTML") << BodyFormat::html << Kind::Html;
    }

    void showsTheBodyAsTheServiceNamedIt()
    {
        QFETCH(BodyFormat, format);
        // The same body, with tags and entities, serves both formats. Only the format differs
        // between the rows, so only it can change the kind.
        Email email = message(u"please review <b>not bold</b> &lt;ent&gt;"_s);
        email.bodyFormat = format;
        PaneRig rig(email);
        // QTEST compares with the "kind" column directly, which is why that column is not fetched
        // above.
        QTEST(rig.pane.bodyKind(), "kind");
        // Even as plain text the content stays as it came: tags are not stripped and "&lt;" is not
        // decoded.
        QCOMPARE(rig.pane.content(), email.body);
    }

    // A reader that cannot start shows the body's text, says why, and
    // leaves plain bodies as they are.
    void showsHtmlAsTextWhenTheViewCannotStart_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("notice");
        // The style rules and the image leave no text, the two paragraphs end up with a blank line
        // between them, and the blank after "sale" is gone.
        QTest::addRow("HTML") << u"<html><head><style>p { color: red }</style></head><body><p>Spring</p>"
                                 u"<p>sale <img src=\"http://127.0.0.1:1/pixel.gif\"></p></body></html>"_s
                              << u"Spring\n\nsale"_s << true;
        // The refused view does not matter for a plain body: its brackets stay and no notice
        // appears.
        QTest::addRow("plain text") << u"Spring <sale>"_s << u"Spring <sale>"_s << false;
    }

    void showsHtmlAsTextWhenTheViewCannotStart()
    {
        QFETCH(QString, body);
        QFETCH(QString, content);
        QFETCH(bool, notice);
        PaneRig rig(message(body), u"no engine here"_s);
        // Plain is expected for the HTML row too, since the pane falls back to text.
        QCOMPARE(rig.pane.bodyKind(), Kind::Plain);
        QCOMPARE(rig.pane.content(), content);
        // The notice may hold more words than the reason, so the reason is only searched for.
        QCOMPARE(rig.pane.readerNotice().contains(u"no engine here"_s), notice);
        // Where no notice is due, the text must be empty, not merely lack the reason.
        QCOMPARE(rig.pane.readerNotice().isEmpty(), !notice);
    }

    void offersBlockedImages_data()
    {
        // The first three columns and highRisk are inputs; the five between them are what the pane
        // and the sender list must show afterwards.
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("detected");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("banner");
        QTest::addColumn<bool>("imagesEnabled");
        QTest::addColumn<bool>("alwaysAllow");
        QTest::addColumn<int>("trustedSenders");
        QTest::addColumn<bool>("highRisk");
        QTest::addRow("untrusted, images found") << false << true << u""_s << true << false << true << 0 << false;
        // The offer to trust the sender does not depend on the banner: it stays true even when no
        // blocked image was reported.
        QTest::addRow("untrusted, none found") << false << false << u""_s << false << false << true << 0 << false;
        // Displaying images is for this message only: the sender list stays empty and trust can
        // still be offered.
        QTest::addRow("Display Images") << false << true << u"display"_s << false << true << true << 0 << false;
        QTest::addRow("Always Allow Sender") << false << true << u"trust"_s << false << true << false << 1 << false;
        // Trust added from another place while the message is open withdraws the offer but does
        // not load the images, so the banner stays.
        QTest::addRow("trusted elsewhere meanwhile")
            << false << true << u"elsewhere"_s << true << false << false << 1 << false;
        // A sender trusted beforehand has images on from the start, and the reported block raises
        // no banner.
        QTest::addRow("trusted sender") << true << true << u""_s << false << true << false << 1 << false;
        // The sender of a message rated high risk may be a look-alike: its
        // images show once on request, and it is never offered trust.
        QTest::addRow("high risk") << false << true << u""_s << true << false << false << 0 << true;
        QTest::addRow("high risk, Display Images")
            << false << true << u"display"_s << false << true << false << 0 << true;
        // Asking for trust directly must change nothing on a high-risk message: no images, no
        // entry in the list, and the banner remains.
        QTest::addRow("high risk, trust asked anyway")
            << false << true << u"trust"_s << true << false << false << 0 << true;
    }

    void offersBlockedImages()
    {
        QFETCH(bool, trusted);
        QFETCH(bool, detected);
        QFETCH(QString, action);
        QFETCH(bool, banner);
        QFETCH(bool, imagesEnabled);
        QFETCH(bool, alwaysAllow);
        QFETCH(int, trustedSenders);
        QFETCH(bool, highRisk);
        Email email = message(u"<img src=\"https://shop.example/a.png\">"_s);
        if (highRisk)
            email.phishingRisk = PhishingRisk::high;
        // PaneRig loads its message while it is being built, which is too early here: a trusted
        // sender has to be listed before the pane is.
        TestAppContext app;
        SenderLists& senders = app.context().senderLists();
        const TrustedImageSender shop{QUuid::createUuid(), u" NEWS@Shop.example\t"_s, u"Shop"_s, TestAppContext::start};
        if (trusted)
            senders.addTrustedImageSender(shop);
        AppState& state = app.context().appState();
        state.mail()->setEmails({email});
        EmailDetailModel pane({*state.mail(), *state.preferences()}, senders, app.clock.clock());
        pane.setEmailId(email.id);
        // The rig passes the account id with braces, this test without them, so the pane has to
        // accept both forms.
        pane.setAccountId(email.providerAccountId.toString(QUuid::WithoutBraces));
        pane.imageBlockDetected(detected);
        // An empty action matches none of these branches and leaves the pane as it was after the
        // report.
        if (action == u"display"_s)
            pane.displayImages();
        else if (action == u"trust"_s)
            pane.trustSender();
        else if (action == u"elsewhere"_s)
            senders.addTrustedImageSender(shop);
        QCOMPARE(pane.showImagesBanner(), banner);
        QCOMPARE(pane.imagesEnabled(), imagesEnabled);
        QCOMPARE(pane.showsAlwaysAllow(), alwaysAllow);
        const QList<TrustedImageSender> list = state.preferences()->trustedImageSenders();
        QCOMPARE(list.size(), trustedSenders);
        // Only trust given through the pane stores the address as the message has it. The count is
        // checked because constFirst must not be called on an empty list, as in the high-risk row.
        if (action == u"trust"_s && trustedSenders > 0)
            QCOMPARE(list.constFirst().senderName, u"news@shop.example"_s);
    }

    void startsEveryMessageAfresh()
    {
        Email first = message(u"<img src=\"https://shop.example/a.png\">"_s);
        // Both messages share the conversation, account, sender and body, so the new id alone has
        // to cause the reset.
        first.conversationId = u"thread"_s;
        Email second = first;
        second.id = u"m2"_s;
        PaneRig rig(first);
        // This replaces the rig's list, which held only the first message; the first stays shown
        // because its id is still present.
        rig.state().mail()->setEmails({first, second});
        rig.pane.imageBlockDetected(true);
        rig.pane.displayImages();
        rig.pane.heightReported(900);
        rig.pane.setSelectedTab(EmailDetailModel::DetailTab::Activity);
        // No maximum has been set yet, so the reported 900 is taken in full.
        QCOMPARE(rig.pane.htmlFrameHeight(), 900.0);
        rig.pane.setEmailId(u"m2"_s);
        // Showing images for the first message must not carry over, even to a message of the same
        // sender.
        QVERIFY(!rig.pane.imagesEnabled());
        QVERIFY(!rig.pane.showImagesBanner());
        QCOMPARE(rig.pane.htmlFrameHeight(), EmailDetailModel::minimumHtmlHeight);
        QCOMPARE(rig.pane.selectedTab(), EmailDetailModel::DetailTab::Message);
        // A report of 120 lies below the least height and is raised to it.
        rig.pane.heightReported(120);
        QCOMPARE(rig.pane.htmlFrameHeight(), EmailDetailModel::minimumHtmlHeight);
        // Never taller than a screenful of the pane, never shorter than the least.
        rig.pane.setMaximumHtmlHeight(500);
        rig.pane.heightReported(900);
        QCOMPARE(rig.pane.htmlFrameHeight(), 500.0);
        // The new maximum works at once on the height already reported. Where maximum and least
        // height conflict, the least height wins.
        rig.pane.setMaximumHtmlHeight(200);
        QCOMPARE(rig.pane.htmlFrameHeight(), EmailDetailModel::minimumHtmlHeight);
    }

    void describesTheHeader()
    {
        Email email = message(u"Hi"_s);
        email.to = {{u"Ann"_s, u"ann@example.com"_s}, {std::nullopt, u"team@example.com"_s}};
        email.category = u"WORK"_s;
        email.secondaryLabels = {SecondaryLabel::travel, SecondaryLabel::finance};
        PaneRig rig(email);
        // The rig already shows the email at this point, so the labels reach the pane through the
        // later changes to preferences and mail.
        const CustomLabel clients{QUuid::createUuid(), u"Clients"_s, CustomLabel::LabelCategory::professional,
                                  CodableColor{0.2, 0.4, 0.6, 1.0}, u"person.2"_s};
        const CustomLabel other{QUuid::createUuid(), u"Other"_s, CustomLabel::LabelCategory::other, {}, u"tag"_s};
        rig.state().preferences()->setCustomLabels({other, clients});
        // Three ids, of which the middle one belongs to no known label. It must be skipped without
        // leaving an empty chip.
        email.customLabelIds = {clients.id, QUuid::createUuid(), other.id};
        rig.state().mail()->updateEmail(email);

        QCOMPARE(rig.pane.senderName(), u"news@shop.example"_s);
        // A recipient without a name shows the address in its place.
        QCOMPARE(rig.pane.to().at(1).toMap().value(u"displayName"_s), u"team@example.com"_s);
        QCOMPARE(rig.pane.cc(), QVariantList());
        QCOMPARE(rig.pane.categoryColor(), QColor(0x00, 0x7A, 0xFF));
        QStringList chips;
        for (const QVariant& chip : rig.pane.labelChips())
            chips.append(chip.toMap().value(u"text"_s).toString());
        // Secondary labels come first, then custom ones in the order of the preferences (Other,
        // Clients), not in the order of the email's ids (Clients, Other).
        QCOMPARE(chips, (QStringList{u"Travel"_s, u"Finance"_s, u"Other"_s, u"Clients"_s}));
        QVERIFY(!rig.pane.showActivityTab());
        // An id that is present but null is enough to bring up the activity tab, which was hidden
        // while the message had none.
        email.conversationId = QString();
        rig.state().mail()->updateEmail(email);
        QVERIFY(rig.pane.showActivityTab());
        QCOMPARE(rig.pane.alwaysAllowTooltip(), u"Always show images from news@shop.example"_s);
        // The pane keeps its ids when the message leaves the list, but reports it as not found.
        rig.state().mail()->setEmails({});
        QVERIFY(!rig.pane.found());
    }

    // The header's people and subject on one line each: a tab is a space,
    // and a sender without an address shows no "<>".
    void showsEveryoneOnOneLine_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("addressText");
        QTest::addColumn<QString>("whole");
        QTest::addRow("named") << std::optional(u"Ann\tLee"_s) << u"ann@example.com"_s << u"Ann Lee"_s
                               << u"<ann@example.com>"_s << u"Ann Lee <ann@example.com>"_s;
        QTest::addRow("nameless: the address twice")
            << std::optional<QString>() << u"ann@example.com"_s << u"ann@example.com"_s << u"<ann@example.com>"_s
            << u"ann@example.com"_s;
        QTest::addRow("no address") << std::optional(u"Weekly digest"_s) << QString() << u"Weekly digest"_s << QString()
                                    << u"Weekly digest"_s;
        // With neither name nor address a fixed wording steps in, so the header is never blank.
        QTest::addRow("nobody") << std::optional<QString>() << QString() << u"Unknown sender"_s << QString()
                                << u"Unknown sender"_s;
    }

    void showsEveryoneOnOneLine()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, address);
        QFETCH(QString, shownName);
        QFETCH(QString, addressText);
        QFETCH(QString, whole);
        Email email = message(u"Hi"_s);
        email.subject = u"Weekly\tdigest"_s;
        email.from = {name, address};
        email.to = {{name, address}};
        PaneRig rig(email);
        QCOMPARE(rig.pane.subject(), u"Weekly digest"_s);
        QCOMPARE(rig.pane.senderName(), shownName);
        QCOMPARE(rig.pane.senderAddressText(), addressText);
        QCOMPARE(rig.pane.senderWhole(), whole);
        const QVariantMap recipient = rig.pane.to().constFirst().toMap();
        // Sender and recipient read alike except when nobody is named, where each has its own
        // wording.
        const QString recipientName = shownName == u"Unknown sender"_s ? u"Unknown recipient"_s : shownName;
        QCOMPARE(recipient.value(u"displayName"_s).toString(), recipientName);
        QCOMPARE(recipient.value(u"addressText"_s).toString(), addressText);
        // The plain address stays free of brackets; only addressText carries them.
        QCOMPARE(recipient.value(u"address"_s).toString(), address);
        QCOMPARE(rig.pane.alwaysAllowTooltip(), u"Always show images from "_s + shownName);
    }

    void collapsesLongRecipientLists_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("expand");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("more");
        QTest::addRow("none") << 0 << false << 0 << u""_s;
        // Five is the most shown while collapsed, so a list of exactly five hides nothing and
        // needs no "more" text.
        QTest::addRow("exactly five") << 5 << false << 5 << u""_s;
        QTest::addRow("one more") << 6 << false << 5 << u"+1 more"_s;
        // The number counts the hidden recipients: 8 less the 5 shown gives "+3 more".
        QTest::addRow("eight") << 8 << false << 5 << u"+3 more"_s;
        QTest::addRow("eight, expanded") << 8 << true << 8 << u""_s;
    }

    void collapsesLongRecipientLists()
    {
        QFETCH(int, count);
        QFETCH(bool, expand);
        QFETCH(int, shown);
        QFETCH(QString, more);
        RecipientFlowModel flow;
        flow.setRecipients(addresses(count));
        if (expand)
            flow.expand();
        const QVariantList chips = flow.chips();
        QCOMPARE(chips.size(), shown);
        QCOMPARE(flow.moreText(), more);
        // Each shown chip has a comma except the last shown one. With eight collapsed to five, the
        // fifth has none (4 + 1 < 5 is false), although more recipients follow.
        for (qsizetype i = 0; i < chips.size(); ++i)
            QCOMPARE(chips.at(i).toMap().value(u"showsComma"_s).toBool(), i + 1 < chips.size());
    }

    // The first message is asked for first but answers last. Its late answer must not replace the
    // thread of the message chosen since.
    void dropsATimelineLoadOvertakenByAnother()
    {
        TestAppContext app;
        MailState& mail = *app.context().appState().mail();
        Email first = sampleMessage(u"m1@A"_s);
        first.conversationId = u"t1"_s;
        Email second = sampleMessage(u"m2@A"_s);
        second.conversationId = u"t2"_s;
        mail.setEmails({first, second});
        SteppingSleeper sleeper;
        // The first thread answers last.
        const auto loader = [sleeper = sleeper.sleeper()](Email email) {
            // One entry here against two for the other message, so the row count alone tells whose
            // thread is shown.
            if (email.id == u"m1"_s)
                return eventsAfter(sleeper, 200ms, {timelineEntry(u"m1"_s, ConversationEventType::received, u"Ann"_s)});
            return eventsAfter(sleeper, 100ms,
                               {timelineEntry(u"m0"_s, ConversationEventType::received, u"Ann"_s),
                                timelineEntry(u"m2"_s, ConversationEventType::sentForward, u""_s)});
        };
        ConversationTimelineModel timeline(mail, loader);
        // Checks each change the model signals and fails the test on an inconsistent one. Declared
        // after the timeline, it is destroyed before it.
        QAbstractItemModelTester tester(&timeline, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString account = sampleAccountId(u"A"_s).toString();
        timeline.setAccountId(account);
        timeline.setEmailId(u"m1"_s);
        QVERIFY(timeline.isLoading());
        // The first load is still waiting at this point, so two loads are now under way.
        timeline.setEmailId(u"m2"_s);
        QVERIFY(sleeper.release(100ms));
        QTRY_VERIFY(!timeline.isLoading());
        // The release succeeds only because the overtaken load is still waiting: it is not
        // cancelled, its result is just ignored.
        QVERIFY(sleeper.release(200ms));
        QTRY_VERIFY(sleeper.pending().isEmpty());
        // A dropped answer gives no signal to wait for, so whatever is still queued is delivered
        // before the rows are counted.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(timeline.rowCount(), 2);
        const QModelIndex last = timeline.index(1);
        QCOMPARE(timeline.data(last, ConversationTimelineModel::EventIdRole).toString(), u"m2"_s);
        // The current row is the one whose id equals the chosen email's, here m2; m0 in the first
        // row is not.
        QVERIFY(timeline.data(last, ConversationTimelineModel::IsCurrentRole).toBool());
        QVERIFY(timeline.data(last, ConversationTimelineModel::IsLastRole).toBool());
        QCOMPARE(timeline.data(last, ConversationTimelineModel::SymbolRole).toString(),
                 u"arrowshape.turn.up.right.fill"_s);
        // A name that is there but empty gives way to the address: a blank
        // participant names no one.
        QCOMPARE(timeline.data(last, ConversationTimelineModel::ParticipantRole).toString(), u"m2@example.com"_s);
        QVERIFY(!timeline.data(timeline.index(0), ConversationTimelineModel::IsCurrentRole).toBool());
    }

    // A snippet reads as one paragraph: a tab would line up what follows it
    // in columns, and a line's end leaves a gap.
    void timelineSnippetsFlowAsOneParagraph()
    {
        TestAppContext app;
        MailState& mail = *app.context().appState().mail();
        // No conversation id is set on this message, yet its timeline is loaded all the same.
        mail.setEmails({sampleMessage(u"m1@A"_s)});
        ConversationTimelineModel timeline(mail, tabbedThread);
        timeline.setAccountId(sampleAccountId(u"A"_s).toString());
        timeline.setEmailId(u"m1"_s);
        QTRY_COMPARE(timeline.rowCount(), 1);
        QCOMPARE(timeline.data(timeline.index(0), ConversationTimelineModel::SnippetRole).toString(),
                 u"Item Qty each"_s);
    }

    void showsNoHistoryWhenTheStoreFails()
    {
        TestAppContext app;
        MailState& mail = *app.context().appState().mail();
        Email email = sampleMessage(u"m1@A"_s);
        email.conversationId = u"t1"_s;
        mail.setEmails({email});
        SteppingSleeper sleeper;
        // In place before the load begins, so that it catches the failure's message.
        LogCapture log;
        // The empty list makes eventsAfter throw once the wait is released.
        ConversationTimelineModel timeline(
            mail, [sleeper = sleeper.sleeper()](Email) { return eventsAfter(sleeper, 100ms, {}); });
        timeline.setAccountId(sampleAccountId(u"A"_s).toString());
        timeline.setEmailId(u"m1"_s);
        QVERIFY(sleeper.release(100ms));
        // The row count is zero before the answer too, so it proves something only after loading
        // has ended.
        QTRY_VERIFY(!timeline.isLoading());
        QCOMPARE(timeline.rowCount(), 0);
        // The failure is logged exactly once, and the error does not leave the model.
        QCOMPARE(log.messagesStartingWith(u"Failed to load conversation timeline: "_s, u"general"_s).size(), 1);
    }
};

// The test class has Q_OBJECT but is defined in a .cpp, so moc's output has to be included at the
// end, after the class is known.
QM_TEST_GUI_MAIN(TestEmailDetailModel)

} // namespace tst_emaildetailmodel

#include "tst_emaildetailmodel.moc"
