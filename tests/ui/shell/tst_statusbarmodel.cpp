#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "state/BackgroundRig.h"
#include "state/MailSamples.h"
#include "ui/CardActions.h"
#include "ui/ScreenSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/shell/StatusBarModel.h"
#include "ui/state/UiContext.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>

#include <functional>

namespace tst_statusbarmodel {

using namespace qm;
using namespace Qt::StringLiterals;
using Status = StatusBarModel::Status;
using Inputs = StatusBarModel::Inputs;

namespace {

Inputs withAccounts()
{
    Inputs inputs;
    inputs.hasAccounts = true;
    inputs.accountCount = 1;
    return inputs;
}

Inputs gemini(qint64 quota, qint64 calls)
{
    Inputs inputs = withAccounts();
    inputs.usesGemini = true;
    inputs.geminiMonthlyQuota = quota;
    inputs.geminiCallsThisMonth = calls;
    inputs.hasEmails = true;
    return inputs;
}

const FailingCategoryWrite invoice{u"Invoice 2025-0042 for the March delivery of the new office chairs"_s,
                                   u"Office 365 is having problems at the moment."_s};
const FailingWritesNotice::Account payables{
    u"Office 365"_s, u"accounts.payable@northwind-traders.example"_s, {invoice}};
const QString payablesDetail =
    u"The category of 1 email could not be written to accounts.payable@northwind-traders.example (Office 365):\n"
    u"   \u2022\u00A0\u201cInvoice 2025-0042 for the March delivery of the new office chairs\u201d: Office 365 is having "
    u"problems at the moment."_s;
const FailingWritesNotice::Account ada{u"Gmail"_s, u"ada@gmail.example"_s, {{u"Lunch"_s, std::nullopt}}};
const QString adaDetail =
    u"The category of 1 email could not be written to ada@gmail.example (Gmail):\n   \u2022\u00A0\u201cLunch\u201d"_s;
const QString keepsTrying = u"\nQuillmarsh keeps trying by itself."_s;
const QString modelProblem = u"Ollama is not available. Please check your configuration and try again."_s;

// The lasting states, each a notice beneath the bar, that a row of the
// bar's states is shown with.
enum class Lasting { signIn, syncFailed, model, failingWrite, mailNotDownloaded };

Inputs withLasting(Inputs inputs, const QList<Lasting>& lasting)
{
    if (lasting.contains(Lasting::signIn))
        inputs.accountsNeedingSignIn = QStringList{u"ada@example.com"_s, u"bob@example.com"_s};
    if (lasting.contains(Lasting::syncFailed))
        inputs.accountsFailingSync = QStringList{u"cy@example.com"_s};
    if (lasting.contains(Lasting::model))
        inputs.modelProblem = modelProblem;
    if (lasting.contains(Lasting::failingWrite))
        inputs.failingWrites = {payables};
    if (lasting.contains(Lasting::mailNotDownloaded))
        inputs.undownloadableEmails = u"2 emails could not be downloaded"_s;
    return inputs;
}

const QList<Lasting> everyLasting{Lasting::signIn, Lasting::syncFailed, Lasting::model, Lasting::failingWrite,
                                  Lasting::mailNotDownloaded};

// The notice lines of the status bar in `window`, top to bottom.
QList<QQuickItem*> noticeLines(const QQuickWindow& window)
{
    QList<QQuickItem*> lines;
    for (QObject* object : test::objectsOf(window)) {
        auto* item = qobject_cast<QQuickItem*>(object);
        if (item && item->isVisible() && item->objectName() == u"statusNotice"_s)
            lines.append(item);
    }
    std::sort(lines.begin(), lines.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
    return lines;
}

// What is attached to `item` of this class: its tooltip, its accessibility.
QObject* attachedTo(const QQuickItem* item, const char* className)
{
    for (QObject* child : item->children()) {
        if (child->inherits(className))
            return child;
    }
    return nullptr;
}

QObject* toolTipOf(const QQuickItem* item)
{
    return attachedTo(item, "QQuickToolTipAttached");
}

} // namespace

class TestStatusBarModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setUpUserInterface(); }

    void chain_data()
    {
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");

        Inputs everything = gemini(10000, 9990);
        everything.backgroundSyncStatus = u"Fetching new mail..."_s;
        everything.syncSkipMessage = u"Sync paused: offline"_s;
        everything.syncingAccountName = u"me@example.com"_s;
        everything.selectedCategoryName = u"Work"_s;
        QTest::addRow("a sync phase wins")
            << everything << Status::BackgroundSync << u"Fetching new mail..."_s << QString();
        everything.backgroundSyncStatus.clear();
        QTest::addRow("then a skipped sync")
            << everything << Status::SyncSkipped << u"Sync paused: offline"_s << u"pause.circle.fill"_s;
        QTest::addRow("quota nearly used")
            << gemini(10000, 9501) << Status::GeminiQuotaWarning << u"Gemini quota: 499 of 10000 remaining"_s
            << u"exclamationmark.triangle.fill"_s;
        QTest::addRow("quota overdrawn shows 0")
            << gemini(10000, 10200) << Status::GeminiQuotaWarning << u"Gemini quota: 0 of 10000 remaining"_s
            << u"exclamationmark.triangle.fill"_s;
        QTest::addRow("500 left is no warning")
            << gemini(10000, 9500) << Status::Ready << u"Ready (Gemini)"_s << u"checkmark.circle.fill"_s;
        Inputs local = gemini(10000, 20000);
        local.usesGemini = false;
        QTest::addRow("the local model never warns")
            << local << Status::Ready << u"Ready (local AI)"_s << u"checkmark.circle.fill"_s;
        Inputs syncing = withAccounts();
        syncing.syncingAccountName = u"me@example.com"_s;
        syncing.syncingTotalAccounts = 3;
        syncing.selectedCategoryName = u"Work"_s;
        QTest::addRow("account sync progress") << syncing << Status::BackgroundSyncing
                                               << u"Syncing me@example.com (1/3)"_s << u"arrow.triangle.2.circlepath"_s;
        Inputs category = withAccounts();
        category.selectedCategoryName = u"Work"_s;
        category.selectedCategoryCount = 1;
        category.manualCorrections = 9;
        QTest::addRow("one email") << category << Status::CategorySelected << u"1 email in Work"_s
                                   << u"checkmark.circle.fill"_s;
        Inputs five = withAccounts();
        five.manualCorrections = 5;
        QTest::addRow("five corrections are not shown")
            << five << Status::EmptyStateNeedsSync << u"Click Sync to fetch and categorize emails"_s
            << u"checkmark.circle.fill"_s;
        Inputs six = five;
        six.manualCorrections = 6;
        QTest::addRow("six corrections") << six << Status::LearningProgress << u"Learning from 6 manual corrections"_s
                                         << u"checkmark.circle.fill"_s;
        QTest::addRow("no accounts") << Inputs() << Status::EmptyStateNoAccounts << u"Add an account to get started"_s
                                     << u"checkmark.circle.fill"_s;
    }

    void chain()
    {
        QFETCH(Inputs, inputs);
        QFETCH(Status, status);
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QCOMPARE(StatusBarModel::currentStatus(inputs), status);
        QCOMPARE(StatusBarModel::statusText(status, inputs), text);
        QCOMPARE(StatusBarModel::symbol(status), symbol);
    }

    // A state that lasts until the user acts, or for days, takes no state's
    // place: each state of the bar shows as it does without them, every
    // lasting one on a line beneath it.
    void lastingNoticesHideNoState_data()
    {
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("notices");

        Inputs phase = withAccounts();
        phase.backgroundSyncStatus = u"Fetching new mail..."_s;
        Inputs paused = withAccounts();
        paused.syncSkipMessage = u"Sync paused: offline"_s;
        Inputs syncing = withAccounts();
        syncing.syncingAccountName = u"me@example.com"_s;
        syncing.syncingAccountIndex = 1;
        syncing.syncingTotalAccounts = 2;
        Inputs category = withAccounts();
        category.hasEmails = true;
        category.selectedCategoryName = u"Work"_s;
        category.selectedCategoryCount = 12;
        Inputs learning = withAccounts();
        learning.hasEmails = true;
        learning.manualCorrections = 6;
        Inputs ready = withAccounts();
        ready.hasEmails = true;
        const struct
        {
            const char* name;
            Inputs inputs;
            Status status;
            QString text;
        } states[]{
            {"sync phase", phase, Status::BackgroundSync, u"Fetching new mail..."_s},
            {"sync paused", paused, Status::SyncSkipped, u"Sync paused: offline"_s},
            {"quota warning", gemini(10000, 9990), Status::GeminiQuotaWarning,
             u"Gemini quota: 10 of 10000 remaining"_s},
            {"account progress", syncing, Status::BackgroundSyncing, u"Syncing me@example.com (2/2)"_s},
            {"selected category", category, Status::CategorySelected, u"12 emails in Work"_s},
            {"learning", learning, Status::LearningProgress, u"Learning from 6 manual corrections"_s},
            {"ready", ready, Status::Ready, u"Ready (local AI)"_s},
            {"needs a sync", withAccounts(), Status::EmptyStateNeedsSync,
             u"Click Sync to fetch and categorize emails"_s},
            {"no accounts", Inputs(), Status::EmptyStateNoAccounts, u"Add an account to get started"_s},
        };
        const struct
        {
            const char* name;
            QList<Lasting> lasting;
        } lastings[]{{"", {}},
                     {", accounts to sign in again", {Lasting::signIn}},
                     {", an account whose sync failed", {Lasting::syncFailed}},
                     {", a failing model", {Lasting::model}},
                     {", a failing write", {Lasting::failingWrite}},
                     {", mail not downloaded", {Lasting::mailNotDownloaded}},
                     {", all of them", everyLasting}};
        for (const auto& state : states) {
            for (const auto& lasting : lastings)
                QTest::addRow("%s%s", state.name, lasting.name)
                    << withLasting(state.inputs, lasting.lasting) << state.status << state.text
                    << int(lasting.lasting.size());
        }
    }

    void lastingNoticesHideNoState()
    {
        QFETCH(Inputs, inputs);
        QFETCH(Status, status);
        QFETCH(QString, text);
        QCOMPARE(StatusBarModel::currentStatus(inputs), status);
        QCOMPARE(StatusBarModel::statusText(status, inputs), text);
        QTEST(int(StatusBarModel::notices(inputs).size()), "notices");
    }

    // Each notice is one short line, which names no message or address of
    // unbounded length and holds no advice, and the whole of it.
    void noticesAreShortAndWhole_data()
    {
        QTest::addColumn<Inputs>("inputs");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("details");

        QTest::addRow("a failing write")
            << withLasting(Inputs(), {Lasting::failingWrite})
            << QStringList{u"The category of 1 email could not be written to Office 365; retrying"_s}
            << QStringList{payablesDetail + keepsTrying};
        Inputs two = withLasting(Inputs(), {Lasting::failingWrite, Lasting::mailNotDownloaded});
        two.failingWrites.append(ada);
        QTest::addRow("failing writes of two accounts, mail not downloaded")
            << two
            << QStringList{u"The categories of 2 emails could not be written to 2 accounts; retrying"_s,
                           u"2 emails could not be downloaded"_s}
            << QStringList{payablesDetail + u'\n' + adaDetail + keepsTrying, u"2 emails could not be downloaded"_s};
        // Named however long the address: the line counts, the whole names.
        Inputs one = withLasting(Inputs(), {Lasting::signIn, Lasting::syncFailed, Lasting::model});
        one.accountsNeedingSignIn.removeLast();
        one.accountsFailingSync = QStringList{u"accounts.payable@northwind-traders.example"_s, u"cy@example.com"_s};
        QTest::addRow("an account to sign in again, two whose sync failed, the model")
            << one
            << QStringList{u"An account needs attention: sign in again"_s,
                           u"2 accounts need attention: the last sync failed"_s,
                           u"The model could not categorize all mail in the last sync"_s}
            << QStringList{u"ada@example.com needs attention: sign in again"_s,
                           u"accounts.payable@northwind-traders.example needs attention: the last sync failed\n"
                           u"cy@example.com needs attention: the last sync failed"_s,
                           modelProblem};
        QTest::addRow("every lasting state, in the order of what it asks of the user")
            << withLasting(Inputs(), everyLasting)
            << QStringList{u"2 accounts need attention: sign in again"_s,
                           u"An account needs attention: the last sync failed"_s,
                           u"The model could not categorize all mail in the last sync"_s,
                           u"The category of 1 email could not be written to Office 365; retrying"_s,
                           u"2 emails could not be downloaded"_s}
            << QStringList{u"ada@example.com needs attention: sign in again\n"
                           u"bob@example.com needs attention: sign in again"_s,
                           u"cy@example.com needs attention: the last sync failed"_s, modelProblem,
                           payablesDetail + keepsTrying, u"2 emails could not be downloaded"_s};
    }

    void noticesAreShortAndWhole()
    {
        QFETCH(Inputs, inputs);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, details);
        QStringList shownTexts;
        QStringList shownDetails;
        for (const StatusBarModel::Notice& notice : StatusBarModel::notices(inputs)) {
            shownTexts.append(notice.text);
            shownDetails.append(notice.detail);
            QVERIFY2(notice.text.size() <= 72, qPrintable(notice.text));
            QVERIFY2(!notice.text.contains(u"try again"_s, Qt::CaseInsensitive), qPrintable(notice.text));
        }
        QCOMPARE(shownTexts, texts);
        QCOMPARE(shownDetails, details);
    }

    // On the screen, in the main window's first size and a laptop's, at the
    // normal and a large text size: the bar's state shows, and beneath it
    // each notice on a line it fits whole, its tooltip telling the whole.
    void noticesShowWholeBesideTheState_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("width");
        for (const int width : {1100, 1366}) {
            for (const double scale : {1.0, 1.5})
                QTest::addRow("%d wide at %.1f", width, scale) << scale << width;
        }
    }

    void noticesShowWholeBesideTheState()
    {
        QFETCH(double, scale);
        QFETCH(int, width);
        test::TestAppContext rig;
        test::fillScreens(rig);
        AppState& state = rig.context().appState();
        EmailAccount office = test::sampleAccount(u"A"_s);
        office.provider = EmailProvider::office365;
        office.email = payables.address;
        EmailAccount gmail = test::signedInGmailAccount();
        gmail.email = ada.address;
        state.accounts()->setAccounts({office, gmail});
        ProcessingState& processing = *state.processing();
        processing.markNeedsSignIn(gmail.id);
        processing.markSyncFailed(office.id);
        processing.setModelProblem(modelProblem);
        processing.setFailingWritesOf(office.id, payables.writes);
        processing.setFailingWritesOf(gmail.id, ada.writes);
        processing.setUndownloadableEmailCount(2);
        state.preferences()->setTextScaleFactor(scale);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(width, 760));
        QVERIFY(main);

        QList<QQuickItem*> lines;
        QTRY_COMPARE((lines = noticeLines(*main)).size(), 5);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(main));
        const QQuickItem* status =
            test::shownItem(*main, [](QQuickItem* item) { return item->objectName() == u"statusText"_s; });
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), u"Ready (local AI)"_s);
        QVERIFY(status->mapToScene({}).y() < lines.constFirst()->mapToScene({}).y());
        const QStringList details{u"ada@gmail.example needs attention: sign in again"_s,
                                  u"accounts.payable@northwind-traders.example needs attention: the last sync failed"_s,
                                  modelProblem, payablesDetail + u'\n' + adaDetail + keepsTrying,
                                  u"2 emails could not be downloaded"_s};
        for (qsizetype at = 0; at < lines.size(); ++at) {
            QQuickItem* line = lines.at(at);
            const QString text = line->property("text").toString();
            QVERIFY2(!line->property("truncated").toBool(), qPrintable(text));
            QObject* toolTip = toolTipOf(line);
            QVERIFY(toolTip);
            QCOMPARE(toolTip->property("text").toString(), details.at(at));
            const QObject* accessible = attachedTo(line, "QQuickAccessibleAttached");
            QVERIFY(accessible);
            QCOMPARE(accessible->property("description").toString(), details.at(at));
        }
        // The pointer on the failing writes' line brings up their whole.
        QQuickItem* writes = lines.at(3);
        QVERIFY(test::hoverUntil(
            *main, [writes] { return writes; }, [writes] { return toolTipOf(writes)->property("visible").toBool(); }));
    }

    // Category writes the fakes refuse three times, each try a pass, as the
    // passes leave them and as a new start finds them in the store: the bar
    // counts the messages rather than the accounts, and the whole names the
    // messages of each account (the first few, then how many more), with
    // what their last try met when this run saw it. Once the writes go
    // through, the next pass leaves nothing to tell.
    void failingWritesAreToldAsTheStoreHoldsThem_data()
    {
        QTest::addColumn<int>("gmailFailing");
        QTest::addColumn<int>("officeFailing");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("detail");

        const QString gmail = u"The category of 1 email could not be written to ada@gmail.example (Gmail):"_s;
        const QString office = u"The category of 1 email could not be written to ada@contoso.example (Office 365):"_s;
        const QString gmailRefused = u": Gmail refused the request."_s;
        const QString officeRefused = u": Office 365 refused the request."_s;
        const auto named = [](const QString& id, const QString& reason = {}) {
            return u"\n   \u2022\u00A0\u201cSubject of "_s + id + u'\u201d' + reason;
        };
        for (const bool restart : {false, true}) {
            const char* when = restart ? ", after a restart" : "";
            const QString gmailReason = restart ? QString() : gmailRefused;
            const QString officeReason = restart ? QString() : officeRefused;
            QTest::addRow("one message%s", when)
                << 1 << 0 << restart << u"The category of 1 email could not be written to Gmail; retrying"_s
                << gmail + named(u"g1"_s, gmailReason) + keepsTrying;
            QTest::addRow("two messages of one account%s", when)
                << 2 << 0 << restart << u"The categories of 2 emails could not be written to Gmail; retrying"_s
                << u"The categories of 2 emails could not be written to ada@gmail.example (Gmail):"_s
                       + named(u"g1"_s, gmailReason) + named(u"g2"_s, gmailReason) + keepsTrying;
            QTest::addRow("five messages of one account%s", when)
                << 5 << 0 << restart << u"The categories of 5 emails could not be written to Gmail; retrying"_s
                << u"The categories of 5 emails could not be written to ada@gmail.example (Gmail):"_s
                       + named(u"g1"_s, gmailReason) + named(u"g2"_s, gmailReason) + named(u"g3"_s, gmailReason)
                       + u"\n   and 2 more"_s + keepsTrying;
            QTest::addRow("one message of each of two accounts%s", when)
                << 1 << 1 << restart << u"The categories of 2 emails could not be written to 2 accounts; retrying"_s
                << gmail + named(u"g1"_s, gmailReason) + u'\n' + office + named(u"o1"_s, officeReason) + keepsTrying;
            QTest::addRow("several messages of two accounts%s", when)
                << 2 << 3 << restart << u"The categories of 5 emails could not be written to 2 accounts; retrying"_s
                << u"The categories of 2 emails could not be written to ada@gmail.example (Gmail):"_s
                       + named(u"g1"_s, gmailReason) + named(u"g2"_s, gmailReason)
                       + u"\nThe categories of 3 emails could not be written to ada@contoso.example (Office 365):"_s
                       + named(u"o1"_s, officeReason) + named(u"o2"_s, officeReason) + named(u"o3"_s, officeReason)
                       + keepsTrying;
        }
    }

    void failingWritesAreToldAsTheStoreHoldsThem()
    {
        QFETCH(int, gmailFailing);
        QFETCH(int, officeFailing);
        QFETCH(bool, restart);
        using test::FakeGmailServer;
        using test::FakeGraphServer;
        test::BackgroundRig rig;
        const EmailAccount gmail = rig.provider.gmailAccount();
        const EmailAccount office = rig.provider.office365Account();
        rig.state().accounts()->setAccounts({gmail, office});
        // Each account has one write that goes through besides those refused.
        QList<Email> emails;
        const auto add = [&](const EmailAccount& account, const QString& id, bool refused) {
            Email email = rig.email(id, account);
            email.category = u"Work"_s;
            emails.append(email);
            // Refusals of the message alone, answered once a try (Gmail's
            // writer asks again after a 400, its word for a label deleted).
            const test::FakeResponse refusal = account.provider == EmailProvider::gmail
                                                   ? FakeGmailServer::error(409, u"x"_s, u"ABORTED"_s)
                                                   : FakeGraphServer::error(400, u"x"_s, u"x"_s);
            if (account.provider == EmailProvider::gmail) {
                rig.provider.gmail.addMessage(FakeGmailServer::message(id, email.receivedDate.toMSecsSinceEpoch()));
                if (refused)
                    rig.provider.gmail.failRequest(u"/gmail/v1/users/me/messages/"_s + id + u"/modify"_s, 1, refusal,
                                                   "POST", DurableCategoryWriteBack::reportedAfter);
            } else {
                rig.provider.graph.addInboxMessage(
                    u"me"_s, FakeGraphServer::message(id, email.receivedDate.toString(Qt::ISODate)));
                if (refused)
                    rig.provider.graph.failRequest(u"/v1.0/me/messages/"_s + id, 1, refusal, "PATCH",
                                                   DurableCategoryWriteBack::reportedAfter);
            }
        };
        for (int index = 0; index <= gmailFailing; ++index)
            add(gmail, u"g%1"_s.arg(index), index > 0);
        for (int index = 0; index <= officeFailing; ++index)
            add(office, u"o%1"_s.arg(index), index > 0);
        rig.storeAndLoad(emails);
        for (const Email& email : std::as_const(emails))
            (void)rig.writeBack->store().record(email.key(), u"Work"_s, {});
        const auto pass = [&rig, &gmail, &office] {
            for (const EmailAccount& account : {gmail, office})
                (void)test::waitForTask(rig.writeBack->retryPending(account, {}));
        };
        StatusBarModel bar(rig.state());
        const auto toldOfWrites = [&bar] {
            QVariantList notices = bar.noticeList();
            notices.removeIf([](const QVariant& notice) {
                return !notice.toMap().value(u"text"_s).toString().contains(u"could not be written"_s);
            });
            return notices;
        };

        // A try fails each pass: after 15 minutes the second, an hour later
        // the third, from which on the user is told.
        pass();
        rig.program.clock.advance(15 * 60);
        pass();
        QCOMPARE(toldOfWrites(), QVariantList());
        rig.program.clock.advance(60 * 60);
        pass();
        if (restart) {
            // A new program over the same store, before any pass of its own.
            rig.rebuildOperations();
            rig.state().processing()->setFailingWrites({});
            for (const EmailAccount& account : rig.state().accounts()->accounts())
                rig.writeBack->reportFailingWrites(account.id);
        }

        const QVariantList told = toldOfWrites();
        QCOMPARE(told.size(), 1);
        QTEST(told.constFirst().toMap().value(u"text"_s).toString(), "line");
        QTEST(told.constFirst().toMap().value(u"detail"_s).toString(), "detail");
        rig.program.clock.advance(4 * 60 * 60);
        pass();
        QCOMPARE(toldOfWrites(), QVariantList());
    }

    void percent_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::addRow("truncated") << 0.456 << u"45%"_s;
        QTest::addRow("almost done") << 0.999 << u"99%"_s;
        QTest::addRow("done") << 1.0 << u"100%"_s;
        QTest::addRow("not a number") << std::nan("") << u"0%"_s;
    }

    void percent()
    {
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(StatusBarModel::percent(progress), text);
    }

    // Counted from the state: the Other bucket takes unknown categories, a
    // count given by the tab wins, and the summary hides during a sync phase.
    void readsTheState()
    {
        test::TestAppContext rig;
        AppState& state = rig.context().appState();
        const QList<EmailCategory> categories = test::sampleCategories({u"Work"_s, u"Other"_s});
        state.preferences()->setCategories(categories);
        state.accounts()->setAccounts(test::sampleAccounts({u"A"_s, u"B"_s}));
        state.mail()->setEmails(
            test::sampleMessages({u"m1@A:Work"_s, u"m2@B:Gone"_s, u"m3@A"_s, u"m4@A:Other"_s, u"m5@B:Work out"_s}));
        StatusBarModel bar(state);

        QCOMPARE(bar.summaryText(), u"4 emails in 2 inboxes"_s);
        state.selection()->setSelectedCategory(categories.at(1));
        QCOMPARE(bar.statusText(), u"3 emails in Other"_s);
        state.selection()->setSelectedCategory(categories.at(0));
        QCOMPARE(bar.statusText(), u"1 email in Work"_s);
        bar.setCategoryCount(7);
        QCOMPARE(bar.statusText(), u"7 emails in Work"_s);

        state.accounts()->setAccounts(test::sampleAccounts({u"A"_s}));
        QCOMPARE(bar.summaryText(), u"3 emails in the inbox"_s);
        state.processing()->setBackgroundSyncStatus(u"Syncing..."_s);
        QCOMPARE(bar.summaryText(), QString());
        state.processing()->setBackgroundSyncStatus(QString());

        // The lasting states come beside the state, never in its place, each
        // as it arrives; only listed accounts are named, by their address.
        ProcessingState& processing = *state.processing();
        const QUuid a = test::sampleAccountId(u"A"_s);
        processing.markNeedsSignIn(test::sampleAccountId(u"B"_s));
        QCOMPARE(bar.noticeList(), QVariantList());
        QSignalSpy changed(&bar, &StatusBarModel::changed);
        const QList<std::function<void()>> arrivals{
            [&] { processing.markNeedsSignIn(a); },
            [&] { processing.markSyncFailed(a); },
            [&] { processing.setModelProblem(u"The model left 2 emails uncategorized in the last sync"_s); },
            [&] { processing.setFailingWritesOf(a, {invoice}); },
            [&] { processing.setUndownloadableEmailCount(1); },
        };
        for (const std::function<void()>& arrive : arrivals) {
            changed.clear();
            arrive();
            QVERIFY(!changed.isEmpty());
        }
        QCOMPARE(bar.status(), Status::CategorySelected);
        QCOMPARE(bar.statusText(), u"7 emails in Work"_s);
        const auto details = [&bar] {
            QStringList shown;
            for (const QVariant& notice : bar.noticeList())
                shown.append(notice.toMap().value(u"detail"_s).toString());
            return shown;
        };
        QCOMPARE(
            details(),
            (QStringList{u"a@example.com needs attention: sign in again"_s,
                         u"a@example.com needs attention: the last sync failed"_s,
                         u"The model left 2 emails uncategorized in the last sync"_s,
                         u"The category of 1 email could not be written to a@example.com (Office 365):\n   \u2022\u00A0"
                         u"\u201cInvoice 2025-0042 for the March delivery of the new office chairs\u201d: Office "
                         u"365 is having problems at the moment."_s
                             + keepsTrying,
                         u"1 email could not be downloaded"_s}));
        // An account no longer listed has nothing to say.
        state.accounts()->setAccounts(test::sampleAccounts({u"B"_s}));
        QCOMPARE(details(), (QStringList{u"b@example.com needs attention: sign in again"_s,
                                         u"The model left 2 emails uncategorized in the last sync"_s}));
    }

    // The summary counts the inboxes; the newsletters the emails tab leaves
    // to their own tab are named, so that it and the list's own count agree.
    void summaryNamesWhatTheListLeavesOut()
    {
        test::TestAppContext rig;
        AppState& state = rig.context().appState();
        state.preferences()->setCategories(test::sampleCategories({u"Work"_s, u"Newsletters"_s, u"Other"_s}));
        state.accounts()->setAccounts(test::sampleAccounts({u"A"_s, u"B"_s}));
        state.mail()->setEmails(test::sampleMessages(
            {u"m1@A:Work"_s, u"m2@B:Newsletters"_s, u"m3@A:Newsletters"_s, u"m4@B"_s, u"m5@A:Work"_s}));
        StatusBarModel bar(state);
        QVERIFY(state.preferences()->hideNewslettersFromEmailsTab());
        QCOMPARE(bar.summaryText(), u"5 emails in 2 inboxes, 2 in Newsletters"_s);

        QSignalSpy changed(&bar, &StatusBarModel::changed);
        state.preferences()->setHideNewslettersFromEmailsTab(false);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(bar.summaryText(), u"5 emails in 2 inboxes"_s);

        state.preferences()->setHideNewslettersFromEmailsTab(true);
        state.accounts()->setAccounts(test::sampleAccounts({u"A"_s}));
        QCOMPARE(bar.summaryText(), u"3 emails in the inbox, 1 in Newsletters"_s);
        state.mail()->setEmails(test::sampleMessages({u"m1@A:Work"_s}));
        QCOMPARE(bar.summaryText(), u"1 email in the inbox"_s);
    }
};

QM_TEST_GUI_MAIN(TestStatusBarModel)

} // namespace tst_statusbarmodel

#include "tst_statusbarmodel.moc"
