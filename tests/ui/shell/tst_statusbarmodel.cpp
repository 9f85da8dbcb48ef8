#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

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

#include <QSignalSpy>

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

} // namespace

class TestStatusBarModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        everything.writeBackProblem =
            u"The category of \u201cInvoice\u201d could not be written to cy@example.com: Office 365 refused it."_s;
        everything.modelProblem = u"Ollama is not available. Please check your configuration and try again."_s;
        everything.undownloadableEmails = u"2 emails could not be downloaded"_s;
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
        QTest::addRow("then a category write-back that keeps failing")
            << everything << Status::WriteBackFailing << *everything.writeBackProblem
            << u"exclamationmark.triangle.fill"_s;
        everything.writeBackProblem.reset();
        QTest::addRow("then a model that failed the last sync")
            << everything << Status::ModelFailing
            << u"Ollama is not available. Please check your configuration and try again."_s
            << u"exclamationmark.triangle.fill"_s;
        everything.modelProblem.reset();
        QTest::addRow("then messages the syncs could not download")
            << everything << Status::MailNotDownloaded << u"2 emails could not be downloaded"_s
            << u"exclamationmark.triangle.fill"_s;
        everything.undownloadableEmails.reset();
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
        changed.clear();
        state.processing()->setUndownloadableEmailCount(1);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(bar.statusText(), u"1 email could not be downloaded"_s);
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
