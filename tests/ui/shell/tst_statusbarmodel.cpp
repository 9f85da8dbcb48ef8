#include "TestMain.h"
#include "app/TestAppContext.h"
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

const QString failingWrite =
    u"The category of \u201cInvoice 2025-0042 for the March delivery of the new office chairs\u201d could not be "
    u"written to accounts.payable@northwind-traders.example: Office 365 is having problems at the moment. "
    u"Quillmarsh keeps trying by itself."_s;
const QString otherFailingWrite = u"The category of \u201cLunch\u201d could not be written to ada@gmail.example: "
                                  u"Gmail refused the request. Quillmarsh keeps trying by itself."_s;

// The lasting notices a row of the bar's states is shown with.
enum class Lasting { none, failingWrite, mailNotDownloaded, both };

Inputs withLasting(Inputs inputs, Lasting lasting)
{
    if (lasting == Lasting::failingWrite || lasting == Lasting::both)
        inputs.writeBackProblems = {{u"Office 365"_s, failingWrite}};
    if (lasting == Lasting::mailNotDownloaded || lasting == Lasting::both)
        inputs.undownloadableEmails = u"2 emails could not be downloaded"_s;
    return inputs;
}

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
        everything.accountsNeedingSignIn = QStringList{u"ada@example.com"_s, u"bob@example.com"_s};
        everything.accountsFailingSync = QStringList{u"cy@example.com"_s, u"dee@example.com"_s};
        everything.modelProblem = u"Ollama is not available. Please check your configuration and try again."_s;
        QTest::addRow("a sync phase wins")
            << everything << Status::BackgroundSync << u"Fetching new mail..."_s << QString();
        everything.backgroundSyncStatus.clear();
        QTest::addRow("then accounts whose sign-in was refused")
            << everything << Status::SignInNeeded << u"2 accounts need attention: sign in again"_s
            << u"exclamationmark.triangle.fill"_s;
        Inputs one = everything;
        one.accountsNeedingSignIn = QStringList{u"ada@example.com"_s};
        QTest::addRow("one account whose sign-in was refused")
            << one << Status::SignInNeeded << u"ada@example.com needs attention: sign in again"_s
            << u"exclamationmark.triangle.fill"_s;
        everything.accountsNeedingSignIn.clear();
        QTest::addRow("then accounts whose last sync failed")
            << everything << Status::SyncFailed << u"2 accounts need attention: the last sync failed"_s
            << u"exclamationmark.triangle.fill"_s;
        Inputs oneFailed = everything;
        oneFailed.accountsFailingSync = QStringList{u"cy@example.com"_s};
        QTest::addRow("one account whose last sync failed")
            << oneFailed << Status::SyncFailed << u"cy@example.com needs attention: the last sync failed"_s
            << u"exclamationmark.triangle.fill"_s;
        everything.accountsFailingSync.clear();
        QTest::addRow("then a model that failed the last sync")
            << everything << Status::ModelFailing
            << u"Ollama is not available. Please check your configuration and try again."_s
            << u"exclamationmark.triangle.fill"_s;
        everything.modelProblem.reset();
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

    // A notice that lasts for days takes no state's place: each state of
    // the bar shows as it does without one, the notices beside it.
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
            Lasting lasting;
            int notices;
        } lastings[]{{"", Lasting::none, 0},
                     {", a failing write", Lasting::failingWrite, 1},
                     {", mail not downloaded", Lasting::mailNotDownloaded, 1},
                     {", both", Lasting::both, 2}};
        for (const auto& state : states) {
            for (const auto& lasting : lastings)
                QTest::addRow("%s%s", state.name, lasting.name)
                    << withLasting(state.inputs, lasting.lasting) << state.status << state.text << lasting.notices;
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

        QTest::addRow("a failing write") << withLasting(Inputs(), Lasting::failingWrite)
                                         << QStringList{u"A category could not be written to Office 365; retrying "
                                                        u"automatically"_s}
                                         << QStringList{failingWrite};
        Inputs two = withLasting(Inputs(), Lasting::both);
        two.writeBackProblems.append({u"Gmail"_s, otherFailingWrite});
        QTest::addRow("failing writes of two accounts, mail not downloaded")
            << two
            << QStringList{u"Categories could not be written to 2 accounts; retrying automatically"_s,
                           u"2 emails could not be downloaded"_s}
            << QStringList{failingWrite + u'\n' + otherFailingWrite, u"2 emails could not be downloaded"_s};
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
        state.accounts()->setAccounts({office, test::signedInGmailAccount()});
        state.processing()->setWriteBackProblem(office.id, failingWrite);
        state.processing()->setWriteBackProblem(test::sampleAccountId(u"C"_s), otherFailingWrite);
        state.processing()->setUndownloadableEmailCount(2);
        state.preferences()->setTextScaleFactor(scale);
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        QQuickWindow* main = test::showMainWindow(engine, QSize(width, 760));
        QVERIFY(main);

        QList<QQuickItem*> lines;
        QTRY_COMPARE((lines = noticeLines(*main)).size(), 2);
        QTRY_VERIFY(!QQuickTest::qIsPolishScheduled(main));
        const QQuickItem* status =
            test::shownItem(*main, [](QQuickItem* item) { return item->objectName() == u"statusText"_s; });
        QVERIFY(status);
        QCOMPARE(status->property("text").toString(), u"Ready (local AI)"_s);
        QVERIFY(status->mapToScene({}).y() < lines.constFirst()->mapToScene({}).y());
        const QStringList details{failingWrite + u'\n' + otherFailingWrite, u"2 emails could not be downloaded"_s};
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
        QQuickItem* writes = lines.constFirst();
        QVERIFY(test::hoverUntil(
            *main, [writes] { return writes; }, [writes] { return toolTipOf(writes)->property("visible").toBool(); }));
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

        // Only listed accounts are named, by their address.
        state.processing()->markNeedsSignIn(test::sampleAccountId(u"B"_s));
        QCOMPARE(bar.status(), Status::CategorySelected);
        QSignalSpy changed(&bar, &StatusBarModel::changed);
        state.processing()->markNeedsSignIn(test::sampleAccountId(u"A"_s));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(bar.statusText(), u"a@example.com needs attention: sign in again"_s);

        // The same for an account whose last sync failed, then the model, then
        // the messages the syncs could not download.
        state.processing()->clearNeedsSignIn(test::sampleAccountId(u"A"_s));
        changed.clear();
        state.processing()->markSyncFailed(test::sampleAccountId(u"A"_s));
        QVERIFY(!changed.isEmpty());
        QCOMPARE(bar.statusText(), u"a@example.com needs attention: the last sync failed"_s);
        state.processing()->clearSyncFailed(test::sampleAccountId(u"A"_s));
        changed.clear();
        state.processing()->setModelProblem(u"The model left 2 emails uncategorized in the last sync"_s);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(bar.status(), Status::ModelFailing);
        state.processing()->setModelProblem(std::nullopt);
        QCOMPARE(bar.status(), Status::CategorySelected);
        // The lasting notices come beside the state, never in its place.
        changed.clear();
        state.processing()->setUndownloadableEmailCount(1);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(bar.status(), Status::CategorySelected);
        changed.clear();
        state.processing()->setWriteBackProblem(test::sampleAccountId(u"A"_s), failingWrite);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(bar.status(), Status::CategorySelected);
        const QVariantList notices = bar.noticeList();
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices.at(0).toMap().value(u"detail"_s).toString(), failingWrite);
        QCOMPARE(notices.at(1).toMap().value(u"text"_s).toString(), u"1 email could not be downloaded"_s);
        // An account no longer listed has nothing to say.
        state.accounts()->setAccounts(test::sampleAccounts({u"B"_s}));
        for (const QVariant& notice : bar.noticeList())
            QVERIFY(notice.toMap().value(u"detail"_s).toString() != failingWrite);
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
