/*
 * Checks the model behind the main window: its title, the banner for interrupted bulk operations,
 * tab badges, search, the sidebar and what the emails tab shows. Most tests use Shell, which joins
 * a model to a test app context and merely records what it is asked to resume. The two tests of a
 * run cut off by a quit use the real bulk service instead, and follow the run from the database to
 * the banner and back. Apart from these, state is set directly on AppState and read through the
 * model.
 */
#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"
#include "store/StoreFixture.h"

#include "app/AppContext.h"
#include "core/UuidText.h"
#include "models/BulkOperation.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "platform/SettingsStore.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/bulk/BulkOperationService.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/tasks/TaskState.h"
#include "ui/shell/MainWindowModel.h"
#include "ui/state/UiContext.h"

#include <QSignalSpy>

namespace tst_mainwindowmodel {

using namespace qm;
using namespace Qt::StringLiterals;
using Content = MainWindowModel::EmailsContent;

namespace {

// Fixed, because the data function names the label by this id and the test function later creates
// the label with it.
const QUuid travelLabelId = QUuid::fromString(u"0b7f6c1e-8a37-4c57-9a0e-1c2f3d4e5f60"_s);

// A run a quit cut off, stored, and offered again as at the next launch.
BulkOperation storeCutOffRun(AppContext& context, const QStringList& completed, const QStringList& pending,
                             const QStringList& accounts)
{
    BulkOperation killed;
    killed.id = QUuid::createUuid();
    killed.status = BulkOperationStatus::inProgress;
    // The total covers both halves: one completed and one pending message make 2, and the banner
    // then says 1 of 2.
    killed.totalCount = qint32(completed.size() + pending.size());
    killed.completedEmailIds = completed;
    killed.pendingEmailIds = pending;
    killed.accountIds = accounts;
    killed.createdDate = test::TestAppContext::start.addSecs(-60);
    killed.lastUpdatedDate = killed.createdDate;
    context.bulkOperationDatabaseService().saveOperation(killed);
    // The run has to be saved first, since this call looks for unfinished runs in the database and
    // puts them on offer.
    context.bulkOperationService().resumeIncompleteOperations();
    return killed;
}

// A model with everything it depends on. The members are initialised in the order they are
// declared, so the model comes last: dependencies() uses the rig, and its callback writes to the
// resumed list. The callback holds a pointer to this object, so a Shell must stay where it was
// created.
struct Shell
{
    MainWindowModel::Dependencies dependencies()
    {
        return {rig.context().appState(), rig.context().emailProcessor(), rig.context().bulkOperationService(),
                [this](const QUuid& id) { resumed.append(id); }};
    }

    // Replaces the pending operations with new ones that have fresh ids, one pending message each
    // and totals of 10, 20, 30 and so on, so a text taken from the wrong operation shows. Only the
    // first can have a retry count.
    void pending(int count, int retryCountOfFirst = 0)
    {
        QList<BulkOperation> operations;
        for (int i = 0; i < count; ++i) {
            BulkOperation operation;
            operation.id = QUuid::createUuid();
            operation.totalCount = 10 * (i + 1);
            operation.pendingEmailIds = {u"m%1"_s.arg(i)};
            operation.retryCount = i == 0 ? static_cast<qint16>(retryCountOfFirst) : 0;
            operations.append(operation);
        }
        state().processing()->setPendingBulkOperations(operations);
    }

    [[nodiscard]] AppState& state() { return rig.context().appState(); }

    test::TestAppContext rig;
    QList<QUuid> resumed;
    MainWindowModel model{dependencies()};
};

} // namespace

class TestMainWindowModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<AppTab>("tab");
        QTest::addColumn<std::optional<EmailCategory>>("category");
        QTest::addColumn<std::optional<EmailSelectedLabel>>("label");
        QTest::addColumn<QString>("title");

        const std::optional<EmailCategory> work = test::sampleCategories({u"Work"_s}).constFirst();
        const std::optional<EmailSelectedLabel> finance = EmailSelectedLabel::predefined(SecondaryLabel::finance);
        const std::optional<EmailSelectedLabel> travel = EmailSelectedLabel::custom(travelLabelId);
        // No label is created with this id, as when the selected label has since been deleted; the
        // title must then fall back to the plain name.
        const std::optional<EmailSelectedLabel> deleted = EmailSelectedLabel::custom(QUuid::createUuid());
        // Qt Test matches a streamed value to its column by exact type, so empty optionals are
        // passed as typed variables, and the filled ones above are declared as optionals too.
        const std::optional<EmailCategory> none;
        const std::optional<EmailSelectedLabel> noLabel;
        QTest::addRow("nothing selected") << AppTab::emails << none << noLabel << u"Quillmarsh"_s;
        QTest::addRow("category wins over label") << AppTab::emails << work << finance << u"Quillmarsh › Work"_s;
        QTest::addRow("predefined label") << AppTab::emails << none << finance << u"Quillmarsh › Finance"_s;
        QTest::addRow("custom label") << AppTab::emails << none << travel << u"Quillmarsh › Travel plans"_s;
        QTest::addRow("deleted custom label") << AppTab::emails << none << deleted << u"Quillmarsh"_s;
        // The tab's own name is used even though both a category and a label are selected.
        QTest::addRow("tasks ignore the selection") << AppTab::tasks << work << finance << u"Quillmarsh › Tasks"_s;
        QTest::addRow("newsletters") << AppTab::newsletters << none << noLabel << u"Quillmarsh › Newsletters"_s;
        QTest::addRow("history") << AppTab::history << none << noLabel << u"Quillmarsh › History"_s;
    }

    void title()
    {
        QFETCH(AppTab, tab);
        QFETCH(std::optional<EmailCategory>, category);
        QFETCH(std::optional<EmailSelectedLabel>, label);
        QFETCH(QString, title);
        Shell shell;
        CustomLabel travel;
        travel.id = travelLabelId;
        travel.name = u"Travel plans"_s;
        // The label must exist before it is selected, and the spy comes after it, so that it
        // counts only the changes the selection makes.
        shell.state().preferences()->setCustomLabels({travel});
        QSignalSpy changed(&shell.model, &MainWindowModel::windowTitleChanged);

        shell.state().selection()->setActiveTab(tab);
        shell.state().selection()->setSelectedCategory(category);
        shell.state().selection()->setEmailSelectedLabel(label);

        QCOMPARE(shell.model.windowTitle(), title);
        // Rows that end on the plain name show what the title was at the start, so no signal is
        // required of them.
        QVERIFY(!changed.isEmpty() || title == u"Quillmarsh"_s);
    }

    // Stored index, action, then the stored index and position text after it.
    void banner_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("storedIndex");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("storedAfter");
        QTest::addColumn<QString>("positionAfter");
        QTest::addColumn<int>("countAfter");

        // An empty action means that no button is pressed. A single operation gives an empty
        // position text.
        QTest::addRow("one operation shows no position") << 1 << 0 << u""_s << 0 << u""_s << 1;
        // The position is the index plus one: going back from 0 wraps to 2, shown as 3 of 3.
        QTest::addRow("previous from the first wraps") << 3 << 0 << u"previous"_s << 2 << u"(3 of 3)"_s << 3;
        QTest::addRow("next from the last wraps") << 3 << 2 << u"next"_s << 0 << u"(1 of 3)"_s << 3;
        // An index past the end is kept as stored, but the last operation is shown: 5 with two
        // operations shows index 1, the second of 2.
        QTest::addRow("stale index shows the last") << 2 << 5 << u""_s << 5 << u"(2 of 2)"_s << 2;
        // Dismiss removes the operation shown, at index 1, and not one at the stored index 5. One
        // is left, so the stored index becomes 0.
        QTest::addRow("dismiss with a stale index") << 2 << 5 << u"dismiss"_s << 0 << u""_s << 1;
        // Removing index 2 leaves two operations, so the index moves back to 1, the new last one.
        QTest::addRow("dismiss the last of three") << 3 << 2 << u"dismiss"_s << 1 << u"(2 of 2)"_s << 2;
        // The index stays at 0 and the next operation moves up into its place.
        QTest::addRow("dismiss the first of three") << 3 << 0 << u"dismiss"_s << 0 << u"(1 of 2)"_s << 2;
        QTest::addRow("dismiss the only one") << 1 << 0 << u"dismiss"_s << 0 << u""_s << 0;
    }

    void banner()
    {
        QFETCH(int, count);
        QFETCH(int, storedIndex);
        QFETCH(QString, action);
        QFETCH(int, storedAfter);
        QFETCH(QString, positionAfter);
        QFETCH(int, countAfter);
        Shell shell;
        shell.pending(count);
        // Reach the stored index the way the buttons do, with room to spare.
        shell.pending(std::max(count, storedIndex + 1));
        // For a stored index of 5 with two operations, the list first gets six, five steps lead
        // from 0 to 5, and the list is then cut to two. With just two, the steps would wrap and
        // never get past 1.
        for (int i = 0; i < storedIndex; ++i)
            shell.model.nextOperation();
        shell.pending(count);
        QCOMPARE(shell.model.pendingOperationIndex(), storedIndex);
        // Read after the last pending() call, which made new ids. The index is limited as the
        // banner limits it: min(5, 1) gives 1.
        const QUuid shownId =
            shell.state().processing()->pendingBulkOperations().at(std::min(storedIndex, count - 1)).id;

        if (action == u"previous"_s)
            shell.model.previousOperation();
        else if (action == u"next"_s)
            shell.model.nextOperation();
        else if (action == u"dismiss"_s)
            shell.model.dismissOperation();

        QCOMPARE(shell.model.pendingOperationIndex(), storedAfter);
        QCOMPARE(shell.model.bannerPositionText(), positionAfter);
        QCOMPARE(shell.model.pendingCount(), countAfter);
        if (action == u"dismiss"_s) {
            // The count alone would not show whether the right operation went, so its id must be
            // gone too.
            for (const BulkOperation& operation : shell.state().processing()->pendingBulkOperations())
                QVERIFY(operation.id != shownId);
        }
    }

    void bannerTexts()
    {
        Shell shell;
        // The first operation has been retried once, which the banner counts as attempt 2: the
        // first try and one retry.
        shell.pending(2, 1);
        // The description sets the pending messages, here one, against the total of 10.
        QCOMPARE(shell.model.bannerDescription(), u"1 of 10 emails to archive"_s);
        QCOMPARE(shell.model.bannerRetryText(), u"Failed on attempt 2 of 4"_s);
        // The list is a copy, so the changed operation reaches the model only when the whole list
        // is set again.
        QList<BulkOperation> operations = shell.state().processing()->pendingBulkOperations();
        operations[0].status = BulkOperationStatus::partiallyFailed;
        operations[0].lastError = u"Interrupted by app quit"_s;
        shell.state().processing()->setPendingBulkOperations(operations);
        QCOMPARE(shell.model.bannerRetryText(), u"Interrupted on attempt 2 of 4"_s);
        shell.model.nextOperation();
        // The second operation has a retry count of 0 and therefore no retry text.
        QCOMPARE(shell.model.bannerRetryText(), QString());

        shell.model.resumeOperation();
        // The banner moved on to index 1, so the id handed over must be that of the second
        // operation.
        QCOMPARE(shell.resumed, QList<QUuid>{shell.state().processing()->pendingBulkOperations().at(1).id});
    }

    // A bulk archive of two messages was killed after its Gmail half: the
    // banner offers the Graph half, and Resume sends it to Graph, takes the
    // message out of the list and the store, and the banner goes.
    void resumeRerunsTheInterruptedHalf()
    {
        test::TestAppContext rig;
        AppContext& context = rig.context();
        AppState& state = context.appState();
        EmailAccount gmail = test::sampleAccount(u"A"_s);
        gmail.provider = EmailProvider::gmail;
        EmailAccount office = test::sampleAccount(u"B"_s);
        office.provider = EmailProvider::office365;
        // The Graph half needs an account that can send: signed in, with a token that runs for an
        // hour past the rig's start time.
        office.isAuthenticated = true;
        office.accessToken = u"access-b"_s;
        office.tokenExpiry = test::TestAppContext::start.addSecs(3600);
        state.accounts()->setAccounts({gmail, office});
        const QList<Email> emails{test::StoreFixture::email(u"g0"_s, gmail.id),
                                  test::StoreFixture::email(u"o0"_s, office.id)};
        // The messages go into both the database and the list in memory, because the resumed run
        // has to take the message out of each.
        context.databaseService().saveBatch(emails);
        state.mail()->setEmails(emails);
        const BulkOperation killed =
            storeCutOffRun(context, {u"g0"_s}, {u"o0"_s}, {json::uuidText(gmail.id), json::uuidText(office.id)});
        const UiContext ui(context);
        // No dependencies are passed here, unlike in Shell; the UiContext made just before is what
        // joins this model to the rig.
        MainWindowModel model;
        QCOMPARE(model.pendingCount(), 1);
        QCOMPARE(model.bannerDescription(), u"1 of 2 emails to archive"_s);
        QVERIFY(model.canResume());

        model.resumeOperation();

        // indexOf() gives -1 for a message that is not there. The run continues after
        // resumeOperation() returns, so the removal is awaited.
        QTRY_COMPARE(state.mail()->indexOf(u"o0"_s, office.id), qsizetype(-1));
        QCOMPARE(model.pendingCount(), 0);
        const QList<test::RecordedRequest> moved = rig.graph.batchRequests();
        // Exactly one request may go out, and it names o0: the Gmail message already completed is
        // not sent for again.
        QCOMPARE(moved.size(), 1);
        QVERIFY(moved.constFirst().path.contains(u"/messages/o0/move"_s));
        // The message completed earlier was left in the list on purpose by this setup; the resumed
        // run must touch the pending one only.
        QVERIFY(state.mail()->indexOf(u"g0"_s, gmail.id) >= 0);
        QCOMPARE(context.databaseService().fetchEmailIds(office.id), QSet<QString>());
        // Stored as completed, the run is no longer unfinished when the next launch looks for runs
        // to offer.
        QCOMPARE(context.bulkOperationDatabaseService().fetchOperation(killed.id)->status,
                 BulkOperationStatus::completed);
    }

    // Dismiss is the bulk service's own: the run leaves the banner and is
    // stored as dismissed, and nothing resumes it at the next start.
    void dismissEndsTheOffer()
    {
        test::TestAppContext rig;
        AppContext& context = rig.context();
        // Nothing was completed and no account is named: dismissing needs neither, as no message
        // is moved.
        const BulkOperation interrupted = storeCutOffRun(context, {}, {u"o0"_s}, {});
        const UiContext ui(context);
        MainWindowModel model;
        QCOMPARE(model.pendingCount(), 1);

        model.dismissOperation();

        QCOMPARE(model.pendingCount(), 0);
        const std::optional<BulkOperation> stored =
            context.bulkOperationDatabaseService().fetchOperation(interrupted.id);
        // There is no status of its own for a dismissed run; it is stored as failed, and the error
        // text tells it from a run that went wrong.
        QCOMPARE(stored->status, BulkOperationStatus::failed);
        QCOMPARE(stored->lastError, u"Dismissed by user"_s);
        context.bulkOperationService().resumeIncompleteOperations();
        QCOMPARE(model.pendingCount(), 0);
    }

    void badges()
    {
        Shell shell;
        AppState& state = shell.state();
        state.accounts()->setAccounts(test::sampleAccounts({u"A"_s}));
        state.mail()->setEmails(test::sampleMessages({u"n1@A:Newsletters"_s, u"n2@A:Newsletters read"_s}));
        // Two tasks but a badge of 1: the one in the inbox stage counts and the waiting one does
        // not.
        state.tasks()->setTasks({test::sampleTask(u"inbox"_s, u"n1@A"_s, TaskStage::inbox),
                                 test::sampleTask(u"waiting"_s, u"n2@A"_s, TaskStage::waiting)});

        QCOMPARE(shell.model.tasksBadge(), 1);
        state.preferences()->setShowNewsletterTabBadge(false);
        // The preference hides the count although there is an unread newsletter. Switched on
        // again, the badge shows 1, as the read message is not counted.
        QCOMPARE(shell.model.newslettersBadge(), 0);
        QSignalSpy changed(&shell.model, &MainWindowModel::badgesChanged);
        state.preferences()->setShowNewsletterTabBadge(true);
        QCOMPARE(shell.model.newslettersBadge(), 1);
        QVERIFY(!changed.isEmpty());
    }

    // The search opens from any tab, but only with mail to search.
    void searchNeedsMail()
    {
        Shell shell;
        // With neither account nor mail the request is dropped, and it isn't kept for later
        // either: the search has to be requested again below.
        shell.model.requestSearch();
        QVERIFY(!shell.model.showingSearch());

        shell.state().accounts()->setAccounts(test::sampleAccounts({u"A"_s}));
        shell.state().mail()->setEmails(test::sampleMessages({u"m1@A"_s}));
        shell.state().selection()->setActiveTab(AppTab::history);
        shell.model.requestSearch();
        QVERIFY(shell.model.showingSearch());
    }

    void sidebarStateIsStored()
    {
        Shell shell;
        shell.model.setSidebarCollapsed(true);
        QCOMPARE(shell.rig.context().settings().boolValue(u"sidebarCollapsed"_s), std::optional(true));
        // A second model on the same dependencies stands for the next launch: it can know the
        // state only from what the first one stored.
        QVERIFY(MainWindowModel(shell.dependencies()).sidebarCollapsed());
    }

    void emailsContent_data()
    {
        QTest::addColumn<bool>("accounts");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("emails");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<Content>("content");
        // The rows follow the order of precedence. Here all the other flags are set, and the
        // missing account still decides.
        QTest::addRow("no account") << false << true << true << true << Content::NoAccounts;
        // Loading wins even when there is mail to show.
        QTest::addRow("loading") << true << true << true << false << Content::Loading;
        QTest::addRow("mail") << true << false << true << false << Content::List;
        // A running process is enough for the list to appear, though it is still empty; without
        // one, the last row asks for a sync.
        QTest::addRow("a run before any mail") << true << false << false << true << Content::List;
        QTest::addRow("nothing yet") << true << false << false << false << Content::NeedsSync;
    }

    void emailsContent()
    {
        QFETCH(bool, accounts);
        QFETCH(bool, loading);
        QFETCH(bool, emails);
        QFETCH(bool, processing);
        QFETCH(Content, content);
        // The choice depends on these four flags alone, so it is tested as a static function with
        // no app context.
        QCOMPARE(MainWindowModel::emailsContentFor(accounts, loading, emails, processing), content);
    }
};

QM_TEST_GUI_MAIN(TestMainWindowModel)

} // namespace tst_mainwindowmodel

#include "tst_mainwindowmodel.moc"
