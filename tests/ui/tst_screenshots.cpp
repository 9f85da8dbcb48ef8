#include "FakeHttpServer.h"
#include "StateWait.h"
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "helpers/DarkPalette.h"
#include "ui/CardActions.h"
#include "ui/DeveloperTextShown.h"
#include "ui/PopupState.h"
#include "ui/SampleMailbox.h"
#include "ui/SceneObjects.h"
#include "ui/ScreenshotShard.h"
#include "ui/TextContrast.h"

#include "state/HostileText.h"
#include "state/MailSamples.h"

#include "core/UuidText.h"
#include "models/BulkOperation.h"
#include "models/ConversationSummary.h"
#include "models/CustomLabel.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailTask.h"
#include "models/ImportProgress.h"
#include "models/NewsletterSender.h"
#include "models/PreferredSender.h"
#include "models/SecondaryLabel.h"
#include "platform/Keychain.h"
#include "platform/PamOwnerAuthenticator.h"
#include "platform/SettingsStore.h"
#include "services/content/LinkExtractionService.h"
#include "services/llm/SystemInfoSource.h"
#include "services/phishing/PhishingDetectionService.h"
#include "services/security/ApplicationPasswordError.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/newsletters/UnsubscribeLinkSearch.h"
#include "state/settings/Preferences.h"
#include "state/sync/ManualSyncRun.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/editors/CategoryDescriptionEditorModel.h"
#include "ui/editors/CustomLabelFormModel.h"
#include "ui/editors/LabelEditorModel.h"
#include "ui/emaillist/EmailListViewModel.h"
#include "ui/emails/BulkRecategorizeSheetModel.h"
#include "ui/emails/EmailsTabModel.h"
#include "ui/emails/MailSidebarModel.h"
#include "ui/newsletters/NewsletterFeedModel.h"
#include "ui/newsletters/NewsletterManagementModel.h"
#include "ui/newsletters/PreferredSendersModel.h"
#include "ui/onboarding/LLMSetupStepModel.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/onboarding/OnboardingWindowModel.h"
#include "ui/reading/ConversationTimelineModel.h"
#include "ui/reading/EmailDetailModel.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/reading/QuickLookService.h"
#include "ui/search/EmailSearchViewModel.h"
#include "ui/shell/MainWindowModel.h"
#include "ui/state/StateSingletons.h"
#include "ui/state/UiContext.h"
#include "ui/tasks/TaskBoardModel.h"
#include "ui/tasks/TasksTabModel.h"

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace tst_screenshots {

using namespace Qt::StringLiterals;

namespace {

using Arrange = std::function<void(qm::test::TestAppContext&)>;

// The desktop colour scheme the test was started under ("breeze-dark"), if
// one: its rows are the dark ones, drawn in its colours.
QString desktopScheme()
{
    return qEnvironmentVariable("QM_SCREENSHOT_DESKTOP");
}

void showLockScreen(qm::test::TestAppContext& rig)
{
    rig.context().appState().processing()->setIsUnlocking(true);
}

// Start-up before the unlock, as long as the keyring takes to answer.
void showStartingUp(qm::test::TestAppContext& rig)
{
    rig.context().appState().processing()->setIsStartingUp(true);
}

// The start-up waits for the login password.
void showPasswordPrompt(qm::test::TestAppContext& rig)
{
    rig.context().appState().processing()->setIsUnlocking(true);
    auto& owner = dynamic_cast<qm::PamOwnerAuthenticator&>(rig.context().ownerAuthenticator());
    // Ended by `answerWaitingPrompt` before the rig goes.
    (void)owner.authenticate(u"unlock"_s);
}

// A login-password check that knows no password, so that the lock screen
// has a field to show.
std::unique_ptr<qm::OwnerAuthenticator> passwordCheck()
{
    return std::make_unique<qm::PamOwnerAuthenticator>(
        u"owner"_s, [](const QString&, const QString&) { return qm::OwnerAuthenticationResult::failedWith({}); });
}

// The waiting request resumes from the event loop, and must be over before
// the check it runs in goes with the rig.
bool answerWaitingPrompt(qm::test::TestAppContext& rig)
{
    auto& owner = dynamic_cast<qm::PamOwnerAuthenticator&>(rig.context().ownerAuthenticator());
    if (!owner.isWaitingForPassword())
        return true;
    owner.cancel();
    return QTest::qWaitFor([&owner] { return !owner.isWaitingForPassword(); }, qm::test::stateWait);
}

void showFailedUnlock(qm::test::TestAppContext& rig)
{
    qm::ProcessingState& processing = *rig.context().appState().processing();
    processing.setUnlockError(
        std::make_exception_ptr(qm::Error(u"ApplicationPasswordService"_s, 2, u"Authentication cancelled by user."_s)));
    processing.setUnlockRetryCount(3);
}

// A keyring that did not answer the unlock.
void showKeyringNotAnswering(qm::test::TestAppContext& rig)
{
    rig.context().appState().processing()->setUnlockError(std::make_exception_ptr(
        qm::ApplicationPasswordError::keychainError(qm::statusCode(qm::KeychainStatus::otherFailure))));
}

// A sign-in the keyring did not take: it ends when the program quits.
void showSignInNotSaved(qm::test::TestAppContext& rig)
{
    qm::test::fillSampleMailbox(rig);
    qm::AppState& state = rig.context().appState();
    state.processing()->setPendingPersistenceWarning(
        qm::PersistenceWarning{state.accounts()->accounts().constLast(), nullptr});
}

qm::BulkOperation interruptedOperation(int pending, int total, qint16 retries)
{
    qm::BulkOperation operation;
    operation.id = QUuid::createUuid();
    operation.totalCount = total;
    for (int i = 0; i < pending; ++i)
        operation.pendingEmailIds.append(u"m%1"_s.arg(i));
    operation.retryCount = retries;
    return operation;
}

// A working day: two accounts, categorised mail, a task in the inbox, an
// interrupted bulk operation and a category chosen in the sidebar.
void fillMailbox(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    state.accounts()->setAccounts(qm::test::sampleAccounts({u"A"_s, u"B"_s}));
    QStringList samples;
    for (int i = 0; i < 40; ++i)
        samples.append(u"m%1@%2:%3"_s.arg(i).arg(i % 3 ? u"A"_s : u"B"_s).arg(i % 4 ? u"Work"_s : u"Newsletters"_s));
    QList<qm::Email> emails = qm::test::sampleMessages(samples);
    emails[1].subject = u"Quarterly planning: agenda and the numbers we need before Friday"_s;
    emails[1].from = qm::EmailAddress{u"Ann Lee"_s, u"ann.lee@example.com"_s};
    emails[1].receivedDate = qm::test::TestAppContext::start.addSecs(-7200);
    emails[1].to = {qm::EmailAddress{u"Me"_s, u"me@example.com"_s},
                    qm::EmailAddress{std::nullopt, u"team@example.com"_s}};
    emails[1].body = u"<p>Hi all,</p><p>Please send me your figures for the quarter by Thursday noon, so that I can "
                     u"put the deck together. The agenda is below.</p><ul><li>Results</li><li>Hiring</li>"
                     u"<li>Next quarter</li></ul><p>Thanks,<br>Ann</p>"_s;
    state.mail()->setEmails(emails);
    state.tasks()->setTasks({qm::test::sampleTask(u"Reply"_s, u"m1@A"_s, qm::TaskStage::inbox)});
    state.preferences()->setShowNewsletterTabBadge(true);
    state.processing()->setPendingBulkOperations({interruptedOperation(12, 40, 1), interruptedOperation(3, 9, 0)});
    const QList<qm::EmailCategory> categories = qm::test::sampleCategories({u"Work"_s, u"Newsletters"_s, u"Other"_s});
    state.preferences()->setCategories(categories);
    state.selection()->setSelectedCategory(categories.constFirst());
}

// After a run: two accounts, mail in several categories, labels of both
// kinds, nothing chosen in the sidebar.
void showSortedMail(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    state.accounts()->setAccounts(qm::test::sampleAccounts({u"A"_s, u"B"_s}));
    const QStringList names{u"Work"_s, u"Personal"_s, u"Newsletters"_s, u"Finance"_s, u"Other"_s};
    QList<qm::EmailCategory> categories = qm::test::sampleCategories(names);
    categories[0].description = u"Projects, meetings and colleagues"_s;
    categories[0].colorHex = u"#007AFF"_s;
    categories[1].colorHex = u"#34C759"_s;
    categories[3].colorHex = u"#FF9500"_s;
    state.preferences()->setCategories(categories);
    qm::CustomLabel clients;
    clients.id = QUuid::createUuid();
    clients.name = u"Clients"_s;
    clients.icon = u"person.2"_s;
    state.preferences()->setCustomLabels({clients});
    QStringList samples;
    for (int i = 0; i < 60; ++i)
        samples.append(u"m%1@%2:%3"_s.arg(i).arg(i % 3 ? u"A"_s : u"B"_s).arg(names[i % names.size()]));
    QList<qm::Email> emails = qm::test::sampleMessages(samples);
    for (int i = 0; i < emails.size(); i += 4)
        emails[i].secondaryLabels = {qm::SecondaryLabel::finance};
    for (int i = 1; i < emails.size(); i += 7)
        emails[i].secondaryLabels.append(qm::SecondaryLabel::travel);
    emails[2].customLabelIds = {clients.id};
    state.mail()->setEmails(emails);
    state.processing()->setLastBackgroundSync(qm::test::TestAppContext::start.addSecs(-300));
}

// After a sync in which one of the two accounts failed.
void showFailedAccount(qm::test::TestAppContext& rig)
{
    qm::test::fillSampleMailbox(rig);
    rig.context().appState().processing()->markSyncFailed(qm::test::sampleAccountId(u"B"_s));
}

// Every state that lasts until the user acts or for days, beneath the bar's
// own state: an account to sign in again, the other's failed sync, a model
// that failed, category writes of the first account that keep failing, and
// mail the syncs could not download.
void showLastingNotices(qm::test::TestAppContext& rig)
{
    qm::test::fillSampleMailbox(rig);
    qm::AppState& state = rig.context().appState();
    qm::ProcessingState& processing = *state.processing();
    const QList<qm::EmailAccount>& accounts = state.accounts()->accounts();
    processing.markNeedsSignIn(accounts.constFirst().id);
    processing.markSyncFailed(accounts.constLast().id);
    processing.setModelProblem(u"Ollama is not available. Please check your configuration and try again."_s);
    const QString busy = u"Office 365 is having problems at the moment."_s;
    processing.setFailingWritesOf(accounts.constFirst().id, {{u"Q2 roadmap review: slides for Thursday"_s, busy},
                                                             {u"Invoice 2025-0042 for the March delivery"_s, busy},
                                                             {u"Team lunch"_s, std::nullopt},
                                                             {u"Offsite agenda"_s, std::nullopt}});
    processing.setUndownloadableEmailCount(2);
    // Where the bar's own state would hide the Gemini quota before.
    state.preferences()->setLlmProviderType(qm::LLMProviderType::gemini);
    state.preferences()->setGeminiCallsThisMonth(state.preferences()->geminiMonthlyQuota() - 10);
}

// The sign-in prompt for the second account, whose sign-in was withdrawn.
void showSignInEnded(qm::test::TestAppContext& rig)
{
    qm::test::fillSampleMailbox(rig);
    qm::AppState& state = rig.context().appState();
    state.processing()->setPendingReauthAccount(state.accounts()->accounts().constLast());
}

// What a restore told, after it, of the accounts.
void showRestoreNotice(qm::test::TestAppContext& rig)
{
    qm::test::fillSampleMailbox(rig);
    rig.context().appState().processing()->setRestoreNotice(qm::test::sampleRestoreNotice());
}

// A manual run held at its first model call, over a signed-in Gmail account
// with mail waiting on the fake server.
void showRunInProgress(qm::test::TestAppContext& rig)
{
    showSortedMail(rig);
    qm::AppState& state = rig.context().appState();
    qm::EmailAccount account = qm::test::sampleAccount(u"C"_s);
    account.provider = qm::EmailProvider::gmail;
    account.isAuthenticated = true;
    account.accessToken = u"access-c"_s;
    account.refreshToken = u"refresh-c"_s;
    account.tokenExpiry = qm::test::TestAppContext::start.addSecs(3600);
    state.accounts()->setAccounts({account});
    for (int i = 0; i < 5; ++i)
        rig.gmail.addMessage(qm::test::FakeGmailServer::message(u"g%1"_s.arg(i), 1'741'600'000'000 + i * 60'000));
    rig.ollama.setModels({{state.preferences()->ollamaModel(), 1}});
    rig.ollama.holdGenerate();
    rig.context().manualSyncRun().start();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.ollama.http().requests("POST", u"/api/generate"_s).isEmpty()
                                 || !rig.context().manualSyncRun().isRunning(),
                             10000);
}

// The run above while the background work says what it does at length, as
// the first sync's history import does.
void showRunInProgressWithStatus(qm::test::TestAppContext& rig)
{
    showRunInProgress(rig);
    rig.context().appState().processing()->setBackgroundSyncStatus(
        u"Importing history for ada.lovelace.example@gmail.com..."_s);
}

// The working day with real-looking senders, dates, labels and a thread.
void fillEmailList(qm::test::TestAppContext& rig)
{
    fillMailbox(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    const QStringList senders{u"Ann Lee"_s, u"Build Bot"_s, u"Carla Mendes"_s, u"Dev Weekly"_s, u"Erik Sand"_s};
    for (int i = 0; i < emails.size(); ++i) {
        qm::Email& email = emails[i];
        email.from = qm::EmailAddress{senders.at(i % senders.size()),
                                      senders.at(i % senders.size()).toLower().replace(u' ', u'.') + u"@example.com"_s};
        email.to = {qm::EmailAddress{std::nullopt, u"me@example.com"_s}};
        email.receivedDate = qm::test::TestAppContext::start.addSecs(-3600 * (i * 5 + 1));
        email.snippet = u"Here are the notes from today's meeting, with the three open questions and who owns them."_s;
        email.isRead = i % 3 == 0;
        email.hasAttachments = i % 4 == 1;
    }
    emails[1].secondaryLabels = {qm::SecondaryLabel::finance, qm::SecondaryLabel::receipts};
    // A mail service's preview: the body's lines run together, cut at a length.
    emails[0].snippet = u"Hi all,  The quarterly figures are attached in the shared folder. Could you review the "
                        u"revenue tab before Thursday's mee"_s;
    emails[0].body = u"<p>Hi all,</p><p>The quarterly figures are attached in the shared folder. Could you review "
                     u"the revenue tab before Thursday's meeting?</p><p>Thanks, Ann</p>"_s;
    mail.setEmails(emails);
    // Colours of their own, so that the category menus show them.
    qm::Preferences& preferences = *rig.context().appState().preferences();
    QList<qm::EmailCategory> categories = preferences.categories();
    categories[0].colorHex = u"#007AFF"_s;
    categories[2].colorHex = u"#FF9500"_s;
    preferences.setCategories(categories);
    rig.context().appState().selection()->setSelectedCategory(categories.constFirst());
    qm::ConversationSummary thread;
    thread.messageCount = 4;
    thread.hasUserReply = true;
    thread.hasNewReply = true;
    mail.setConversationSummaryCache({{emails[1].key(), thread}});
}

// Eight newsletters of two accounts, some read, some with a summary.
void fillNewsletters(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    state.accounts()->setAccounts(qm::test::sampleAccounts({u"A"_s, u"B"_s}));
    const QStringList senders{u"The Weekly Digest"_s, u"Shop News"_s, u"Rust Weekly"_s, u"City Council"_s};
    const QStringList subjects{
        u"Five things worth reading this week, from compilers to gardening and a long read on trains"_s,
        u"Spring sale: 20% off the garden section"_s, u"This week in Rust #512"_s,
        u"Road works on Main Street start Monday"_s};
    QList<qm::Email> emails;
    for (int i = 0; i < 8; ++i) {
        qm::Email email = qm::test::sampleMessage(u"n%1@%2:Newsletters"_s.arg(i).arg(i % 3 ? u"A"_s : u"B"_s));
        const QString& sender = senders.at(i % senders.size());
        email.from = qm::EmailAddress{sender, sender.toLower().replace(u' ', u'.') + u"@news.example"_s};
        email.subject = subjects.at(i % subjects.size());
        email.snippet = u"Read this issue online. Everything in the garden section is 20% off until Sunday."_s;
        if (i % 2 == 0)
            email.aiSummary = u"A round-up of five long reads, mostly about software and trains."_s;
        email.receivedDate = qm::test::TestAppContext::start.addSecs(-3600 * (i * 7 + 2));
        email.isRead = i % 3 == 1;
        emails.append(email);
    }
    state.mail()->setEmails(emails);
}

// A window with the newsletter feed's list, or with the whole Newsletters
// tab (`tab`); with "selected", two newsletters selected and the first of
// them focused; with "nomatch", a search that finds nothing.
QQuickWindow* newsletterFeedWindow(QQmlEngine& engine, const QString& state, bool tab)
{
    const QByteArray content =
        tab ? "NewslettersTab { anchors.fill: parent }"
            : "NewsletterListView { anchors.fill: parent; focus: true; feed: NewsletterFeedModel {} }";
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Newsletters\n"
                      "ApplicationWindow { width: "
                          + QByteArray(tab ? "1200" : "900")
                          + "; height: 700; visible: true; title: \"Newsletters\"\n  " + content + " }",
                      QUrl(u"qrc:/screenshots/NewsletterFeed.qml"_s));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        qWarning() << component.errorString();
        return nullptr;
    }
    window->QObject::setParent(&engine);
    auto* feed = window->findChild<qm::NewsletterFeedModel*>();
    if (feed)
        feed->refresh();
    if (feed && state == u"nomatch"_s)
        feed->setSearchText(u"zebra crossing"_s);
    if (feed && state == u"selected"_s) {
        const QList<qm::Email> shown = feed->displayedNewsletters();
        for (int row : {1, 2})
            feed->toggleSelection(shown.at(row).id, shown.at(row).providerAccountId.toString(QUuid::WithoutBraces));
        feed->moveFocus(false, false);
    }
    return window;
}

// A day's mail as a new user's first sync leaves it: two accounts, real
// senders, previews and dates, all mail shown.
void showInbox(qm::test::TestAppContext& rig)
{
    showSortedMail(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    const QStringList senders{u"Ann Lee"_s, u"Build Bot"_s, u"Carla Mendes"_s, u"Dev Weekly"_s, u"Erik Sand"_s};
    const QStringList subjects{u"Quarterly planning: agenda"_s, u"Nightly build passed"_s, u"Lunch on Friday?"_s,
                               u"Five reads on compilers"_s, u"Invoice 2025-031"_s};
    for (int i = 0; i < emails.size(); ++i) {
        qm::Email& email = emails[i];
        const QString& sender = senders.at(i % senders.size());
        email.from = qm::EmailAddress{sender, sender.toLower().replace(u' ', u'.') + u"@example.com"_s};
        email.to = {qm::EmailAddress{std::nullopt, u"me@example.com"_s}};
        email.subject = subjects.at(i % subjects.size());
        email.receivedDate = qm::test::TestAppContext::start.addSecs(-1800 * (i + 1));
        email.snippet = u"A short note about the week ahead, with two questions."_s;
        email.isRead = i % 3 != 0;
    }
    mail.setEmails(emails);
}

// Tasks of two accounts in every stage: an overdue one, one waiting with a
// reply, tasks the model proposed, and three done.
void fillTasks(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    QList<qm::EmailAccount> accounts = qm::test::sampleAccounts({u"A"_s, u"B"_s});
    accounts[1].provider = qm::EmailProvider::gmail;
    state.accounts()->setAccounts(accounts);
    struct Sample
    {
        QString key, subject, sender, summary;
        qm::TaskStage stage;
        qm::TaskPriority priority;
        bool isAIDetected;
    };
    using S = qm::TaskStage;
    using P = qm::TaskPriority;
    const QList<Sample> samples{
        {u"t1@A"_s, u"Sign the lease renewal"_s, u"Ann Lee"_s, u"Sign and return by Friday"_s, S::inbox, P::urgent,
         true},
        {u"t2@B"_s, u"Dentist appointment"_s, u"City Dental"_s, u"Confirm the new time"_s, S::inbox, P::none, true},
        {u"t3@A"_s, u"Quarterly planning: agenda"_s, u"Carla Mendes"_s, u""_s, S::next, P::high, false},
        {u"t4@B"_s, u"Invoice 2025-031"_s, u"Erik Sand"_s, u"Pay the invoice"_s, S::next, P::medium, true},
        {u"t5@A"_s, u"Contract draft for review"_s, u"Legal Team"_s, u"Waiting for comments"_s, S::waiting, P::low,
         false},
        {u"t6@B"_s, u"Holiday photos"_s, u"Mum"_s, u""_s, S::someday, P::none, false},
        {u"t7@A"_s, u"Expense report"_s, u"Finance"_s, u""_s, S::done, P::none, false},
        {u"t8@B"_s, u"Book flights"_s, u"Travel Desk"_s, u""_s, S::done, P::none, true},
        {u"t9@A"_s, u"Renew passport"_s, u"Passport Office"_s, u""_s, S::done, P::high, false},
    };
    QList<qm::Email> emails;
    qm::TaskService& service = rig.context().taskService();
    qm::TaskState& tasks = *state.tasks();
    for (int i = 0; i < samples.size(); ++i) {
        const Sample& sample = samples.at(i);
        qm::Email email = qm::test::sampleMessage(sample.key);
        email.subject = sample.subject;
        email.from = qm::EmailAddress{sample.sender, sample.sender.toLower().replace(u' ', u'.') + u"@example.com"_s};
        email.receivedDate = qm::test::TestAppContext::start.addDays(-i - 1);
        email.inInbox = sample.key != u"t6@B"_s;
        emails.append(email);
        const qm::EmailTask task =
            service.createTask(email, !sample.isAIDetected, sample.isAIDetected,
                               sample.summary.isEmpty() ? std::nullopt : std::optional(sample.summary), tasks);
        service.moveTask(task.id, sample.stage, std::nullopt, std::nullopt, tasks);
        service.updatePriority(task.id, sample.priority, tasks);
    }
    state.mail()->setEmails(emails);
    const auto idOf = [&](int i) { return tasks.tasks().at(i).id; };
    service.updateDueDate(idOf(0), qm::test::TestAppContext::start.addDays(-2), tasks);
    service.updateDueDate(idOf(3), qm::test::TestAppContext::start.addDays(5), tasks);
    service.moveTask(idOf(4), S::waiting, u"Legal Team"_s, u"legal@example.com"_s, tasks);
    qm::EmailTask replied = tasks.tasks().at(4);
    replied.replyDetected = true;
    tasks.updateTask(replied);
}

// The tasks tab of the main window, the task waiting on someone named at
// length.
void showTasksTab(qm::test::TestAppContext& rig)
{
    fillTasks(rig);
    qm::TaskState& tasks = *rig.context().appState().tasks();
    qm::EmailTask waiting = tasks.tasks().at(4);
    waiting.waitingFor = u"Legal Team and the outside counsel at Baker, Hughes & Partners"_s;
    tasks.updateTask(waiting);
    rig.context().appState().selection()->setActiveTab(qm::AppTab::tasks);
}

// The board with nothing waiting: an empty column among full ones.
void showEmptyColumn(qm::test::TestAppContext& rig)
{
    fillTasks(rig);
    qm::TaskState& tasks = *rig.context().appState().tasks();
    QList<qm::EmailTask> kept = tasks.tasks();
    kept.removeIf([](const qm::EmailTask& task) { return task.stage == qm::TaskStage::waiting; });
    tasks.setTasks(kept);
}

// The tasks tab's own window (`kind` "tab-board" or "tab-list"): the first
// two tasks selected, the second focused; without tasks, the empty tab.
void selectInTab(QQuickWindow& window, const QString& kind)
{
    auto* tab = window.findChild<qm::TasksTabModel*>();
    if (!tab)
        return;
    tab->setViewModeIndex(kind == u"tab-list"_s ? 0 : 1);
    const QList<qm::EmailTask>& tasks = qm::uiAppState().tasks()->tasks();
    if (tasks.size() < 2)
        return;
    tab->selection().setSelectedTaskIds({tasks.at(0).id, tasks.at(1).id});
    tab->selection().setFocusedTaskId(tasks.at(1).id);
}

// A window with the task board (`kind` "board", "board-done" with the Done
// column open, "board-done-narrow" that in the main window's first width),
// the task list, the tasks tab ("tab-board", "tab-list"), or the detail
// sheet of the first task; the overdue task selected on the board.
QQuickWindow* tasksWindow(QQmlEngine& engine, const QString& kind)
{
    const QList<qm::EmailTask>& tasks = qm::uiAppState().tasks()->tasks();
    const QString first = tasks.isEmpty() ? QString() : qm::json::uuidText(tasks.constFirst().id);
    const QByteArray content = kind == u"list"_s            ? "TaskListView"
                               : kind.startsWith(u"tab-"_s) ? "TasksTab"
                                                            : "TaskBoard";
    const QByteArray width = kind == u"list"_s ? "760" : kind.endsWith(u"-narrow"_s) ? "1100" : "1500";
    const QByteArray body = kind == u"sheet"_s ? "TaskDetailSheet { visible: true; taskId: \"" + first.toUtf8() + "\" }"
                                               : "ApplicationWindow { width: " + width
                                                     + "; height: 720; visible: true; title: \"Tasks\"\n  " + content
                                                     + " { anchors.fill: parent } }";
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Tasks\n" + body,
                      QUrl(u"qrc:/screenshots/Tasks.qml"_s));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        qWarning() << component.errorString();
        return nullptr;
    }
    // Goes with the row's engine: the sheet would stay over every later row's
    // windows.
    window->QObject::setParent(&engine);
    if (kind.startsWith(u"tab-"_s)) {
        selectInTab(*window, kind);
        return window;
    }
    if (auto* board = window->findChild<qm::TaskBoardModel*>()) {
        board->setSelectedTaskIds({qm::uiAppState().tasks()->tasks().constFirst().id});
        board->setShowDoneColumn(kind.startsWith(u"board-done"_s));
    }
    return window;
}

// The sorted mail with labels of the user's own in several groups, and a
// message that carries some of both kinds.
void fillLabels(qm::test::TestAppContext& rig)
{
    showSortedMail(rig);
    qm::Preferences& preferences = *rig.context().appState().preferences();
    QList<qm::CustomLabel> labels = preferences.customLabels();
    labels[0].category = qm::CustomLabel::LabelCategory::professional;
    labels[0].color = qm::CodableColor{0.35, 0.34, 0.84, 1.0};
    labels.append({QUuid::createUuid(), u"Refinance"_s, qm::CustomLabel::LabelCategory::financial,
                   qm::CodableColor{0.2, 0.6, 0.3, 1.0}, u"dollarsign"_s});
    labels.append({QUuid::createUuid(), u"Fine wines"_s, qm::CustomLabel::LabelCategory::lifestyle,
                   qm::CodableColor{0.6, 0.1, 0.4, 0.7}, u"heart"_s});
    labels.append({QUuid::createUuid(), u"bills"_s, qm::CustomLabel::LabelCategory::financial,
                   qm::CodableColor{0.85, 0.4, 0.0, 1.0}, u"creditcard"_s});
    preferences.setCustomLabels(labels);
    qm::MailState& mail = *rig.context().appState().mail();
    qm::Email email = mail.emails().at(mail.indexOf(u"m2"_s, qm::test::sampleAccountId(u"A"_s)));
    email.subject = u"Your flight to Lisbon: booking confirmation and receipt"_s;
    email.secondaryLabels = {qm::SecondaryLabel::travel, qm::SecondaryLabel::receipts,
                             qm::SecondaryLabel::completedTask};
    email.customLabelIds = {labels[0].id, labels[3].id};
    mail.updateEmail(email);
}

void showLoading(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    state.accounts()->setAccounts(qm::test::sampleAccounts({u"A"_s}));
    state.mail()->setIsLoadingFromDatabase(true);
    state.mail()->setLoadingMessage(u"Loading your emails from the local database..."_s);
}

qm::BackupMetadata sampleBackup(qm::BackupType type, int daysAgo, qint64 emails)
{
    qm::BackupMetadata backup;
    backup.filename = u"backup-%1.zip"_s.arg(daysAgo);
    backup.type = type;
    backup.createdAt = qm::test::TestAppContext::start.addDays(-daysAgo);
    backup.emailCount = emails;
    backup.taskCount = emails / 20;
    backup.fileSize = emails * 5300;
    return backup;
}

void showRecoveryScreen(qm::test::TestAppContext& rig)
{
    qm::DatabaseCorruption corruption{rig.dataFolder() + u"/Quillmarsh.sqlite"_s,
                                      qm::Error(u"DatabaseService"_s, 1, u"file is not a database"_s)};
    corruption.cacheEmailCount = 1240;
    corruption.cacheInboxCount = 310;
    corruption.availableBackups = {sampleBackup(qm::BackupType::daily, 1, 1234),
                                   sampleBackup(qm::BackupType::weekly, 6, 1180),
                                   sampleBackup(qm::BackupType::monthly, 30, 990)};
    rig.context().appState().processing()->setDatabaseCorruption(corruption);
}

// Bulk runs of every status on both accounts, on the History tab.
void showHistory(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    QList<qm::EmailAccount> accounts = qm::test::sampleAccounts({u"A"_s, u"B"_s});
    accounts[0].email = u"ada.lovelace@contoso.com"_s;
    accounts[1].email = u"charles.babbage@gmail.com"_s;
    state.accounts()->setAccounts(accounts);
    const QString a = qm::json::uuidText(accounts[0].id);
    const QString b = qm::json::uuidText(accounts[1].id);
    struct Run
    {
        qm::BulkEmailAction action;
        qm::BulkOperationStatus status;
        int completed;
        int failed;
        int pending;
        QStringList accounts;
        qint64 age;
        std::optional<QString> lastError = std::nullopt;
    };
    using A = qm::BulkEmailAction;
    using S = qm::BulkOperationStatus;
    const QList<Run> runs{{A::archive, S::inProgress, 3, 0, 4, {a}, 20},
                          {A::markRead, S::pending, 0, 0, 12, {b}, 300},
                          {A::spam, S::partiallyFailed, 9, 3, 0, {a, b}, 3 * 3600},
                          {A::markRead, S::partiallyFailed, 64, 0, 64, {b}, 5 * 3600, u"Interrupted by app quit"_s},
                          {A::delete_, S::failed, 0, 5, 0, {b}, 26 * 3600},
                          {A::markUnread, S::completed, 40, 0, 0, {a}, 4 * 86400}};
    for (const Run& run : runs) {
        qm::BulkOperation operation;
        operation.id = QUuid::createUuid();
        operation.actionType = run.action;
        operation.status = run.status;
        for (int i = 0; i < run.completed; ++i)
            operation.completedEmailIds.append(u"c%1"_s.arg(i));
        for (int i = 0; i < run.failed; ++i)
            operation.failedEmailIds.append(u"f%1"_s.arg(i));
        for (int i = 0; i < run.pending; ++i)
            operation.pendingEmailIds.append(u"p%1"_s.arg(i));
        operation.totalCount = run.completed + run.failed + run.pending;
        operation.accountIds = run.accounts;
        operation.createdDate = qm::test::TestAppContext::start.addSecs(-run.age);
        operation.lastUpdatedDate = operation.createdDate;
        operation.lastError = run.lastError;
        rig.context().bulkOperationDatabaseService().saveOperation(operation);
    }
    state.selection()->setActiveTab(qm::AppTab::history);
}

void showEmptyHistory(qm::test::TestAppContext& rig)
{
    rig.context().appState().selection()->setActiveTab(qm::AppTab::history);
}

// Two accounts part-way through their history: the Office 365 one 9 of
// 30 days in and refreshed this morning, the Gmail one complete.
void showImportProgress(qm::test::TestAppContext& rig)
{
    showSortedMail(rig);
    qm::AppState& state = rig.context().appState();
    QList<qm::EmailAccount> accounts = qm::test::sampleAccounts({u"A"_s, u"B"_s});
    accounts[0].displayName = u"Ada Lovelace"_s;
    accounts[1].displayName = u"Charles Babbage"_s;
    accounts[1].provider = qm::EmailProvider::gmail;
    state.accounts()->setAccounts(accounts);
    const QDateTime now = qm::test::TestAppContext::start;
    qm::ImportProgress office =
        qm::ImportProgress::fresh(accounts[0].id, now, QTimeZone::systemTimeZone(), now.addDays(-30));
    office.recordImport(now.addDays(-9), now, QTimeZone::systemTimeZone());
    office.lastRefreshed = now.addSecs(-2 * 3600);
    qm::ImportProgress gmail = qm::ImportProgress::fresh(accounts[1].id, now, QTimeZone::systemTimeZone());
    gmail.recordImport(now.addDays(-7), now, QTimeZone::systemTimeZone());
    state.preferences()->setImportProgress({{office.accountId, office}, {gmail.accountId, gmail}});
}

// The import actions wait while a backup is restored, and say so.
void showImportDuringRestore(qm::test::TestAppContext& rig)
{
    showImportProgress(rig);
    rig.context().manualSyncRun().setHeld(true);
}

// The Office 365 account chosen in the sidebar, importing a range of its own.
void showManualImport(qm::test::TestAppContext& rig)
{
    showImportProgress(rig);
    qm::AppState& state = rig.context().appState();
    qm::ImportProgress office = state.preferences()->importProgress().value(qm::test::sampleAccountId(u"A"_s));
    office.smartImportEnabled = false;
    state.preferences()->updateImportProgress(office);
    state.accounts()->setCurrentAccount(state.accounts()->accounts().constFirst());
}

// The machine a first-run page checks: its memory, and whether a local
// model server answers with these models. "download": a download of a
// third model under way; "missing": the model proposed for the memory is
// not there; "ready": it is.
struct Machine
{
    quint64 totalRAM = 0;
    bool hasServer = false;
    QString models = u"download"_s;
};

// A first run over its own view-model, shown on `page`: the system check, or
// the model set-up with a download under way when the server is there.
struct FirstRun
{
    std::unique_ptr<qm::SystemInfoSource> source;
    std::unique_ptr<qm::OnboardingViewModel> flow;

    // Ends a download left running, before the rig's network goes.
    bool finish()
    {
        if (!flow)
            return true;
        flow->cancelDownload();
        return QTest::qWaitFor([this] { return !flow->isDownloadingModel(); }, qm::test::stateWait);
    }
};

QQuickWindow* firstRunWindow(QQmlEngine& engine, qm::test::TestAppContext& rig, FirstRun& run, const QString& page,
                             const Machine& machine)
{
    const QString server = machine.hasServer ? rig.ollama.baseURL() : u"http://127.0.0.1:9"_s;
    if (machine.models == u"missing"_s)
        rig.ollama.setModels({{u"phi3:mini"_s, 2'300'000'000}});
    else
        rig.ollama.setModels({{u"phi3:mini"_s, 2'300'000'000}, {u"qwen2.5:7b"_s, 4'683'087'332}});
    run.source = std::make_unique<qm::SystemInfoSource>(
        rig.context().httpClient(), [server] { return server; },
        [machine] {
        return qm::MachineFacts{machine.totalRAM, 0, 120'000'000'000ULL, u"Debian GNU/Linux 12 (bookworm)"_s};
        });
    qm::Preferences& preferences = *rig.context().appState().preferences();
    preferences.setOllamaBaseURL(server);
    run.flow = std::make_unique<qm::OnboardingViewModel>(qm::OnboardingServices{
        *run.source, preferences, rig.context().settings(), rig.context().httpClient(), {}, rig.clock.clock()});
    qm::test::waitForTask(run.flow->performSystemCheck());

    QQmlComponent component(&engine);
    component.setData(u"import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Onboarding\n"
                      u"ApplicationWindow { width: 720; height: 820; visible: true; title: \"First run\"\n"
                      u"  required property OnboardingViewModel flow\n"
                      u"  %1 { anchors.fill: parent; viewModel: flow } }"_s.arg(page)
                          .toUtf8(),
                      QUrl(u"qrc:/screenshots/FirstRun.qml"_s));
    auto* window = qobject_cast<QQuickWindow*>(
        component.createWithInitialProperties({{u"flow"_s, QVariant::fromValue(run.flow.get())}}));
    if (!window) {
        qWarning() << component.errorString();
        return nullptr;
    }
    if (page == u"LLMSetupStep"_s && machine.hasServer && machine.models == u"download"_s) {
        const QByteArray progress =
            R"({"status":"pulling 6a0746a1ec1a","digest":"sha256:6a07","completed":1900000000,"total":4100000000})";
        rig.ollama.enqueuePull({R"({"status":"pulling manifest"})", progress, R"({"status":"success"})"}, 200, {},
                               std::chrono::minutes(10));
        auto* setup = window->findChild<qm::LLMSetupStepModel*>();
        if (setup)
            setup->select(u"mistral:7b"_s);
        if (!QTest::qWaitFor([&run] { return run.flow->modelDownloadStatus().startsWith(u"Downloading"_s); },
                             qm::test::stateWait))
            qWarning("The download never reported progress");
    }
    return window;
}

// Opens the settings window as its menu entry does; it is made then.
QQuickWindow* settingsWindow(QQuickWindow& main)
{
    if (!QMetaObject::invokeMethod(&main, "openSettings"))
        qWarning("The settings window does not open");
    return main.findChild<QQuickWindow*>(u"settingsWindow"_s);
}

// Mail worth searching: the busy mailbox with subjects, senders and bodies
// that read like a week's mail.
void fillSearchableMail(qm::test::TestAppContext& rig)
{
    fillMailbox(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    for (qsizetype i = 0; i < emails.size(); ++i)
        emails[i].receivedDate = qm::test::TestAppContext::start.addSecs(-5400 * i);
    const QStringList subjects{u"Invoice 2025-031 for March"_s, u"Your receipt from Cloud Hosting"_s,
                               u"Payment reminder: electricity bill due Friday"_s,
                               u"Re: Budget figures for the quarterly review"_s};
    for (int i = 0; i < subjects.size(); ++i) {
        qm::Email& email = emails[2 + 3 * i];
        email.subject = subjects.at(i);
        email.from = qm::EmailAddress{u"Billing"_s, u"billing@shop.example"_s};
        email.body = u"<p>Dear customer,</p>\r\n<p>please find attached the document for your records. The total "
                     u"amount of EUR 129.00 will be collected on the 28th. Thank you for your business.</p>"_s;
    }
    mail.setEmails(emails);
}

// The searchable mail where a bill's body is a table laid out with tabs.
void fillTabbedSearchableMail(qm::test::TestAppContext& rig)
{
    fillSearchableMail(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    emails[2].body = u"Item\tQuantity\tPrice\r\nHosting\t1\tEUR 99.00\r\nDomain\t2\tEUR 30.00\r\nTotal\t\tEUR 129.00 "
                     u"to be collected on the 28th. Thank you for your business."_s;
    mail.setEmails(emails);
}

// Beyond the searchable mail, 600 older reports with long bodies: more than
// the model's context holds at once.
void fillLargeSearchableMail(qm::test::TestAppContext& rig)
{
    fillSearchableMail(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    const qm::Email last = emails.constLast();
    for (int i = 0; i < 600; ++i) {
        qm::Email email = last;
        email.id = u"report%1"_s.arg(i);
        email.subject = u"Weekly report %1"_s.arg(i + 1);
        email.body = u"The figures of the week, the open questions and the plans for the next one. "_s.repeated(5);
        email.receivedDate = last.receivedDate.addSecs(-3600 * (i + 1));
        emails.append(email);
    }
    mail.setEmails(emails);
}

// How long a search step may take: the window, the model's fake server and
// the search all share a machine busy with the rest of the suite.
constexpr int searchWait = 60000;

// Opens the search window from the main window's shell and brings it to
// `step`: "hits" of a query, "refining" them, "failed", "confirm" the move of
// every hit, "cut" short of all the mail it was to search, or "empty" as it
// opens.
QQuickWindow* searchWindow(QQuickWindow& main, qm::test::TestAppContext& rig, const QString& step)
{
    auto* shell = main.findChild<qm::MainWindowModel*>();
    if (!shell)
        return nullptr;
    shell->setShowingSearch(true);
    QQuickWindow* window = nullptr;
    if (!QTest::qWaitFor(
            [&window] {
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->objectName() == u"searchWindow"_s && candidate->isVisible())
                window = qobject_cast<QQuickWindow*>(candidate);
        }
        return window != nullptr;
            },
            searchWait))
        return nullptr;
    auto* search = window->findChild<qm::EmailSearchViewModel*>();
    if (!search || step == u"empty"_s)
        return window;
    const auto run = [search](const QString& query) {
        search->setSearchQuery(query);
        search->performSearch();
        return QTest::qWaitFor([search] { return !search->isSearching(); }, searchWait);
    };
    if (step == u"failed"_s) {
        rig.ollama.enqueueGenerate(qm::test::FakeResponse::json(R"({"error":"model 'llama3.2' not found"})", 404));
        run(u"bills I still have to pay"_s);
        return window;
    }
    if (step == u"cut"_s) {
        if (!QTest::qWaitFor([search] { return search->allCount() > 600; }, qm::test::stateWait))
            return nullptr;
        search->setScopeIndex(3);
    }
    rig.ollama.enqueueGenerate(u"EMAIL_2: 9\nEMAIL_8: 8.5\nEMAIL_5: 7\nEMAIL_11: 6\nEMAIL_1: 5"_s);
    if (!run(u"bills and receipts from this month"_s))
        return nullptr;
    if (step == u"refining"_s) {
        rig.ollama.holdGenerate();
        search->setSearchQuery(u"only the unpaid ones"_s);
        search->performSearch();
        // The spinner fades in.
        auto* spinner = window->findChild<QQuickItem*>(u"searchSpinner"_s);
        QQuickItem* drawn = spinner ? spinner->property("contentItem").value<QQuickItem*>() : nullptr;
        const auto fadedIn = [drawn] { return drawn->isVisible() && drawn->opacity() == 1.0; };
        if (!drawn || !QTest::qWaitFor(fadedIn, searchWait))
            return nullptr;
    } else if (step == u"refined"_s) {
        rig.ollama.enqueueGenerate(u"EMAIL_0: 9"_s);
        if (!run(u"only the unpaid ones"_s))
            return nullptr;
    } else if (step == u"confirm"_s) {
        search->chooseCategory(rig.context().appState().preferences()->categories().constFirst().id.toString());
    }
    return window;
}

// The server the senders' images come from: a warm gradient, whatever is asked.
qm::test::FakeHttpServer& imageServer()
{
    static qm::test::FakeHttpServer server;
    static const bool routed = [] {
        QImage picture(480, 160, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 480, 160);
        gradient.setColorAt(0, QColor(0xe0, 0x7a, 0x5f));
        gradient.setColorAt(1, QColor(0xf2, 0xcc, 0x8f));
        painter.fillRect(picture.rect(), gradient);
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        server.routeMatching("GET", u"/.*"_s, [png](const qm::test::RecordedRequest&) {
            return qm::test::FakeResponse{.body = png, .contentType = "image/png"};
        });
        return true;
    }();
    Q_UNUSED(routed);
    return server;
}

// Account A with the message "reading" among the working day's mail.
void showReading(qm::test::TestAppContext& rig, qm::Email reading)
{
    fillMailbox(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    emails.prepend(reading);
    mail.setEmails(emails);
}

qm::Email readingMessage(const QString& subject, const qm::EmailAddress& from, const QString& body)
{
    qm::Email email = qm::test::sampleMessage(u"reading@A:Work"_s);
    email.subject = subject;
    email.from = from;
    email.to = {{u"Ada Lovelace"_s, u"ada@contoso.example"_s}};
    email.body = body;
    email.receivedDate = qm::test::TestAppContext::start.addSecs(-1800);
    return email;
}

// A plain-text message that writes addresses in angle brackets, with labels
// and a long copy list.
void showPlainMessage(qm::test::TestAppContext& rig)
{
    qm::Email email = readingMessage(
        u"Minutes of the planning meeting"_s, {u"Carla Mendes"_s, u"carla.mendes@example.com"_s},
        u"Hi all,\n\nThe minutes are below. Questions about the budget go to Erik <erik.sand@example.com>, the "
        u"rest to me or to <a@b.c>.\n\n1. Results: on plan.\n2. Hiring: two offers out.\n3. Next quarter: "
        u"see the sheet.\n\nCarla"_s);
    email.to.append({std::nullopt, u"team@example.com"_s});
    for (const QString& name :
         {u"Ann Lee"_s, u"Build Bot"_s, u"Dev Weekly"_s, u"Erik Sand"_s, u"Fay Wong"_s, u"Gus Ray"_s, u"Hal Moss"_s})
        email.cc.append({name, name.toLower().replace(u' ', u'.') + u"@example.com"_s});
    email.secondaryLabels = {qm::SecondaryLabel::travel, qm::SecondaryLabel::finance};
    showReading(rig, email);
}

// A message whose subject is one word of 400 characters, and that has no date.
void showLongSubject(qm::test::TestAppContext& rig)
{
    qm::Email email = readingMessage(QString(400, u'W'), {u"Ann Lee"_s, u"ann.lee@example.com"_s},
                                     u"A subject that runs on and on."_s);
    email.receivedDate = {};
    showReading(rig, email);
}

// A digest from a sender that gives a name with a tab and no address, under
// a subject with tabs.
void showUnknownSender(qm::test::TestAppContext& rig)
{
    qm::Email email = readingMessage(u"Weekly\tdigest:\tfive stories"_s, {u"The\tWeekly Digest"_s, QString()},
                                     u"Five stories worth reading this week."_s);
    showReading(rig, email);
}

// Long names and long address lists: a sender whose name runs to several
// lines, a recipient whose name and address are wider than the window, and
// a long copy list.
void showLongPeople(qm::test::TestAppContext& rig)
{
    qm::Email email = readingMessage(
        u"Board papers for Thursday"_s,
        {u"Office of the Chief Executive, Corporate Governance, Board Secretariat and Shareholder Relations, "
         u"Northern Europe and Baltic Region, on behalf of the Chair of the Supervisory Board"_s,
         u"office.of.the.chief.executive.and.board.secretariat@governance.example-holding-group.com"_s},
        u"The papers for Thursday's meeting are attached."_s);
    email.to = {{u"Members of the Supervisory Board, the Audit Committee and the Remuneration Committee of "
                 u"Example Holding Group and all of its Subsidiaries"_s,
                 u"supervisory-board-audit-and-remuneration-committees@governance.example-holding-group.com"_s},
                {u"Ada Lovelace"_s, u"ada@contoso.example"_s}};
    for (const QString& name :
         {u"Ann Lee"_s, u"Build Bot"_s, u"Dev Weekly"_s, u"Erik Sand"_s, u"Fay Wong"_s, u"Gus Ray"_s})
        email.cc.append({name, name.toLower().replace(u' ', u'.') + u"@governance.example-holding-group.com"_s});
    showReading(rig, email);
}

// The email list with a message from a named sender without an address,
// one from no one at all, and tabs in a sender's name and a subject.
void fillEmailListPeople(qm::test::TestAppContext& rig)
{
    fillEmailList(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    emails[0].from = {u"The\tWeekly Digest"_s, QString()};
    emails[0].subject = u"Weekly\tdigest:\tfive stories"_s;
    emails[1].from = {std::nullopt, QString()};
    emails[2].from = {u"Carla\tMendes"_s, u"carla.mendes@example.com"_s};
    mail.setEmails(emails);
}

// The searchable mail, two of whose bills come from no address: one from a
// name alone, one from no one, under a subject with a tab.
void fillSearchableMailWithoutSenders(qm::test::TestAppContext& rig)
{
    fillSearchableMail(rig);
    qm::MailState& mail = *rig.context().appState().mail();
    QList<qm::Email> emails = mail.emails().toList();
    emails[5].from = {u"Cloud\tHosting"_s, QString()};
    emails[8].from = {std::nullopt, QString()};
    emails[8].subject = u"Payment reminder:\telectricity bill due Friday"_s;
    mail.setEmails(emails);
}

// An HTML newsletter whose pictures come from the sender's server.
void showNewsletter(qm::test::TestAppContext& rig)
{
    const QString images = imageServer().baseUrl().toString();
    qm::Email email = readingMessage(
        u"Spring collection: new arrivals"_s, {u"Garden Shop News"_s, u"news@gardenshop.example"_s},
        u"<div style=\"background:#2f6f4f;color:#fff;padding:16px;font-size:22px\">Garden Shop News</div>\n"
        u"<p>Spring has arrived in the shop: seedlings, tools and a new range of planters.</p>\n"
        u"<img src=\"%1/img/spring-hero.png\" width=\"480\" height=\"160\" alt=\"Spring collection\">\n"
        u"<p><a href=\"https://gardenshop.example/spring\">See the spring collection</a></p>\n"
        u"<img src=\"%1/open.gif\" width=\"1\" height=\"1\" alt=\"\">"_s.arg(images));
    email.category = u"Newsletters"_s;
    email.snippet = u"Spring has arrived in the shop: seedlings, tools and a new range of planters."_s;
    showReading(rig, email);
}

// What the phishing check rates high: a brand's name on another domain, a
// link whose text names one site and leads to a look-alike, and a tracking pixel.
void showPhishing(qm::test::TestAppContext& rig)
{
    qm::Email email = readingMessage(
        u"Your account has been suspended"_s, {u"PayPal Security"_s, u"security@paypa1-alerts.example"_s},
        u"<p>Dear customer,</p>\n"
        u"<p>We noticed unusual activity and suspended your account. Confirm your details within 24 hours:</p>\n"
        u"<p><a href=\"http://paypa1-secure.example/login\">https://www.paypal.com/signin</a></p>\n"
        u"<p>PayPal Security Team</p>\n"
        u"<img src=\"http://track.paypa1-alerts.example/open.gif?id=7731\" width=\"1\" height=\"1\" alt=\"\">"_s);
    email.category = u"Other"_s;
    // Scored as a sync scores it.
    email.extractedLinkDomains = qm::LinkExtractionService::extractLinkDomains(email.body);
    const qm::PhishingDetectionService::Analysis analysis = qm::PhishingDetectionService::analyzeEmail(email);
    email.phishingSignals = analysis.signals;
    email.phishingRisk = analysis.risk;
    showReading(rig, email);
}

// A thread of three stored messages: received, the user's reply, and the answer.
void showThread(qm::test::TestAppContext& rig)
{
    qm::Email answer = readingMessage(u"Re: Lunch on Friday?"_s, {u"Ann Lee"_s, u"ann.lee@example.com"_s},
                                      u"Great, see you at noon at the usual place."_s);
    answer.conversationId = u"lunch"_s;
    qm::Email question = answer;
    question.id = u"lunch-1"_s;
    question.subject = u"Lunch on Friday?"_s;
    question.snippet = u"Shall we have lunch on Friday? The new place on the corner is open."_s;
    question.receivedDate = answer.receivedDate.addSecs(-7200);
    qm::Email reply = question;
    reply.id = u"lunch-2"_s;
    reply.subject = u"Re: Lunch on Friday?"_s;
    reply.from = {u"Ada Lovelace"_s, u"ada@contoso.example"_s};
    reply.snippet = u"Yes, noon works for me."_s;
    reply.isSentByUser = true;
    reply.receivedDate = answer.receivedDate.addSecs(-3600);
    answer.snippet = u"Great, see you at noon at the usual place."_s;
    for (const qm::Email& email : {question, reply, answer})
        rig.context().databaseService().saveEmail(email);
    showReading(rig, answer);
}

// Waits until the message window shows its message as a person would see
// it: an HTML body measured, sized and drawn.
// Whether the page in the window's HTML view is drawn: anything on it is
// darker than the white it starts as.
bool pageDrawn(QQuickWindow& window, const QQuickItem& web)
{
    const QRect area = web.mapRectToScene(web.boundingRect())
                           .toRect()
                           .adjusted(2, 2, -2, -2)
                           .intersected(QRect(QPoint(), window.size()));
    // Below the fold, as under a tall warning at a large text size: too
    // little of it is in the picture to hold a line of text to wait for.
    if (area.height() < 64)
        return true;
    const QImage picture = window.grabWindow().copy(area).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        if (std::any_of(line, line + picture.width(), [](QRgb pixel) { return qGray(pixel) < 200; }))
            return true;
    }
    return false;
}

// Whether the window's picture stays the same from one look to the next:
// the web view draws a page at its new size a moment after it is resized.
bool pictureSettled(QQuickWindow& window)
{
    QImage previous = window.grabWindow();
    return QTest::qWaitFor(
        [&window, &previous] {
        QTest::qWait(400);
        QImage current = window.grabWindow();
        const bool same = current == previous;
        previous = std::move(current);
        return same;
        },
        10000);
}

bool messageShown(QQuickWindow& window)
{
    auto* detail = window.findChild<qm::EmailDetailModel*>();
    if (!detail || !detail->found() || detail->bodyKind() != qm::EmailDetailModel::BodyKind::Html)
        return true;
    return QTest::qWaitFor(
               [&window, detail] {
        auto* web = window.findChild<QQuickItem*>(u"messageWebView"_s);
        // Loaded, measured, in a view of its height, and drawn.
        return web && !web->property("loading").toBool()
               && detail->htmlContentHeight() != qm::EmailDetailModel::minimumHtmlHeight
               && web->height() == detail->htmlFrameHeight() && pageDrawn(window, *web);
               },
               30000)
        && pictureSettled(window);
}

// Whether the message's page shows a pixel of the senders' gradient.
bool showsRemoteImage(QQuickWindow& window)
{
    const auto* web = window.findChild<QQuickItem*>(u"messageWebView"_s);
    if (!web)
        return false;
    const QRect area = web->mapRectToScene(web->boundingRect()).toRect().intersected(QRect(QPoint(), window.size()));
    const QImage picture = window.grabWindow().copy(area);
    for (int y = 0; y < picture.height(); y += 4) {
        for (int x = 0; x < picture.width(); x += 4) {
            const QColor color = picture.pixelColor(x, y);
            if (color.red() > 200 && color.green() > 110 && color.green() < 210 && color.blue() > 80
                && color.blue() < 150)
                return true;
        }
    }
    return false;
}

// Brings the message window into the state `step` names: "displayed" (its
// images shown) or "activity" (its thread).
bool prepareMessage(QQuickWindow& window, const QString& step)
{
    if (!messageShown(window))
        return false;
    auto* detail = window.findChild<qm::EmailDetailModel*>();
    if (step == u"displayed"_s) {
        // The newsletter's picture is shorter than the square a blocked one keeps.
        const double blocked = detail->htmlContentHeight();
        detail->displayImages();
        return QTest::qWaitFor([&window, detail,
                                blocked] { return detail->htmlContentHeight() != blocked && showsRemoteImage(window); },
                               30000)
               && messageShown(window);
    }
    if (step == u"activity"_s) {
        detail->setSelectedTab(qm::EmailDetailModel::DetailTab::Activity);
        return QTest::qWaitFor(
            [&window] {
            auto* timeline = window.findChild<qm::ConversationTimelineModel*>();
            return timeline && !timeline->isLoading() && timeline->count() == 3;
            },
            10000);
    }
    return true;
}

// Opens Quick Look on the message (id, account A) as a list would, and returns its panel.
QQuickWindow* quickLookPanel(QQmlEngine& engine, const QString& emailId)
{
    const int type = qmlTypeId("Quillmarsh.Reading", 1, 0, "QuickLookService");
    auto* quickLook = engine.singletonInstance<qm::QuickLookService*>(type);
    if (!quickLook)
        return nullptr;
    quickLook->toggle(emailId, qm::test::sampleAccountId(u"A"_s).toString());
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == u"quickLookPanel"_s)
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

// Opens the window of the message (id, account A) as a list would, and returns it.
QQuickWindow* messageWindow(QQmlEngine& engine, const QString& emailId)
{
    const int type = qmlTypeId("Quillmarsh.Reading", 1, 0, "EmailWindowService");
    auto* windows = engine.singletonInstance<qm::EmailWindowService*>(type);
    if (!windows)
        return nullptr;
    windows->open({emailId, qm::test::sampleAccountId(u"A"_s)});
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == u"emailWindow"_s)
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

// A window holding only the shortcut help of the emails tab, opened.
QQuickWindow* shortcutHelpWindow(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Common\n"
                      "ApplicationWindow { width: 420; height: 520; visible: true; title: \"Help\"\n"
                      "  KeyboardShortcutsHelpButton { id: help; x: 8; y: 8 }\n"
                      "  Component.onCompleted: help.clicked() }",
                      QUrl(u"qrc:/screenshots/Help.qml"_s));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window)
        qWarning() << component.errorString();
    return window;
}

// Three messages selected and the first one focused, in the first list of `window`.
void selectSome(QQuickWindow& window)
{
    auto* list = window.findChild<qm::EmailListViewModel*>();
    if (!list) {
        qWarning("The window has no email list");
        return;
    }
    const QList<qm::Email> emails = list->model()->sortedEmails();
    for (int row : {1, 2, 4})
        list->toggleSelection(emails.at(row).id, emails.at(row).providerAccountId.toString(QUuid::WithoutBraces));
    list->moveFocus(true, false);
}

// Opens the menu `name` of `window` as its button does, and waits until it is open.
bool openMenu(QQuickWindow& window, const QString& name)
{
    QObject* menu = window.findChild<QObject*>(name);
    return menu && QMetaObject::invokeMethod(menu->parent(), "clicked")
           && QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, qm::test::stateWait);
}

// The main window on `tab`, the combo box of that name dropped open.
bool openPicker(QQuickWindow& main, qm::AppTab tab, const QString& name)
{
    auto* shell = main.findChild<qm::MainWindowModel*>();
    if (!shell)
        return false;
    shell->setActiveTab(static_cast<int>(tab));
    QQuickItem* picker = nullptr;
    if (!QTest::qWaitFor(
            [&] {
        picker = qm::test::shownItem(main, [&name](QQuickItem* item) { return item->objectName() == name; });
        return picker != nullptr;
            },
            qm::test::stateWait))
        return false;
    auto* popup = picker->property("popup").value<QObject*>();
    return popup && QMetaObject::invokeMethod(popup, "open")
           && QTest::qWaitFor([&main] { return qm::test::popupsOpened(main, 1); }, qm::test::stateWait);
}

// The emails tab's Add Account, and its sheet open.
bool openAccountSetup(QQuickWindow& main)
{
    auto* tab = main.findChild<qm::EmailsTabModel*>();
    if (!tab)
        return false;
    tab->sheets()->addAccount();
    // The settings window, a child of the main one, has a sheet of its own.
    QObject* sheet = tab->parent()->findChild<QObject*>(u"accountSetupSheet"_s);
    return sheet && QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }, qm::test::stateWait);
}

// A new profile: the main window opens with the first-run window over it.
void startFirstRun(qm::test::TestAppContext& rig)
{
    rig.context().settings().remove(u"hasCompletedOnboarding"_s);
}

// Brings the first-run window over `main` to `step` ("welcome", "systemCheck",
// "llmSetup", "downloading" with the recommended model's download under way,
// "accountSetup", "connected" with a shared mailbox signed in, or "sheet"
// with the add-account sheet open over the account page).
bool showOnboardingStep(QQuickWindow& main, const QString& step, qm::test::TestAppContext& rig)
{
    QObject* window = main.findChild<QObject*>(u"onboardingWindow"_s);
    if (!window || !QTest::qWaitFor([window] { return window->property("opened").toBool(); }, qm::test::stateWait))
        return false;
    auto* flowModel = window->findChild<qm::OnboardingWindowModel*>();
    if (!flowModel)
        return false;
    qm::OnboardingViewModel& flow = *flowModel->viewModel();
    const QStringList steps{u"welcome"_s, u"systemCheck"_s, u"llmSetup"_s, u"accountSetup"_s};
    const qsizetype forward = step == u"downloading"_s ? steps.indexOf(u"llmSetup"_s)
                              : steps.contains(step)   ? steps.indexOf(step)
                                                       : steps.size() - 1;
    for (qsizetype i = 0; i < forward; ++i) {
        flow.nextStep();
        if (!QTest::qWaitFor([&flow] { return !flow.isLoading(); }, qm::test::stateWait))
            return false;
    }
    if (step == u"downloading"_s) {
        auto* setup = window->findChild<qm::LLMSetupStepModel*>();
        if (!setup)
            return false;
        rig.ollama.enqueuePull({R"({"status":"pulling manifest"})",
                                R"({"status":"pulling 6a07","digest":"sha256:6a07","completed":1900000000,)"
                                R"("total":4700000000})",
                                R"({"status":"success"})"},
                               200, {}, std::chrono::minutes(10));
        setup->downloadSelectedModel();
        return QTest::qWaitFor([&flow] { return flow.modelDownloadStatus().startsWith(u"Downloading"_s); });
    }
    if (step == u"connected"_s) {
        qm::EmailAccount shared = qm::test::sampleAccount(u"A"_s);
        shared.email = u"support@contoso.com"_s;
        shared.loginEmail = u"ada@contoso.com"_s;
        flowModel->accountAdded(shared);
    }
    if (step == u"sheet"_s) {
        QObject* sheet = window->findChild<QObject*>(u"accountSetupSheet"_s);
        if (!sheet || !QMetaObject::invokeMethod(sheet, "open"))
            return false;
        return QTest::qWaitFor([sheet] { return sheet->property("opened").toBool(); }, qm::test::stateWait);
    }
    return true;
}

// A window with the email list over the loaded mail of the Work category and,
// below it, two cards of the newsletter feed; with `selected`, three
// messages selected and one focused.
QQuickWindow* emailListWindow(QQmlEngine& engine, bool selected)
{
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport Quillmarsh.State\n"
        "import Quillmarsh.EmailList\n"
        "ApplicationWindow { width: 900; height: 760; visible: true; title: \"Email list\"\n"
        "  ColumnLayout { anchors.fill: parent; spacing: 8\n"
        "    EmailListView { id: list; objectName: \"emailList\"; focus: true\n"
        "      Layout.fillWidth: true; Layout.fillHeight: true\n"
        "      emails: MailState.emails; contextKind: EmailListViewModel.Category\n"
        "      contextName: \"Work\"; contextColor: \"#007aff\" }\n"
        "    EmailCard { Layout.fillWidth: true; Layout.leftMargin: 8; Layout.rightMargin: 8\n"
        "      list: list.viewModel; isNewsletter: true; emailId: \"n1\"; accountId: \"\"\n"
        "      sender: \"The Weekly Digest\"; recipient: \"me@example.com\"; subject: \"Five things worth "
        "reading this week, from compilers to gardening and a long read on trains\"\n"
        "      snippet: \"Plain snippet\"; summary: \"A round-up of five long reads, mostly about software.\"\n"
        "      dateText: \"Mar 9, 2025 7:00 AM\"; category: \"Newsletters\"; isRead: false; hasAttachments: "
        "false }\n"
        "    EmailCard { Layout.fillWidth: true; Layout.leftMargin: 8; Layout.rightMargin: 8; "
        "Layout.bottomMargin: 8\n"
        "      list: list.viewModel; isNewsletter: true; emailId: \"n2\"; accountId: \"\"\n"
        "      sender: \"Shop News\"; recipient: \"\"; subject: \"Spring sale\"\n"
        "      snippet: \"Everything in the garden section is 20% off until Sunday.\"; summary: \"\"\n"
        "      dateText: \"Mar 8, 2025 9:30 AM\"; category: \"\"; isRead: true; hasAttachments: false }\n"
        "  } }",
        QUrl(u"qrc:/screenshots/EmailList.qml"_s));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        qWarning() << component.errorString();
        return nullptr;
    }
    if (selected)
        selectSome(*window);
    return window;
}

// A window with the editors' sheets, over the labelled mail.
QQuickWindow* editorWindow(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Editors\n"
                      "ApplicationWindow { width: 900; height: 1000; visible: true; title: \"Editors\"\n"
                      "  CategoryPicker { objectName: \"picker\" }\n"
                      "  CategoryDescriptionEditor { objectName: \"description\" }\n"
                      "  LabelEditor { objectName: \"labels\" } }",
                      QUrl(u"qrc:/screenshots/Editors.qml"_s));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        qWarning() << component.errorString();
        return nullptr;
    }
    return window;
}

// Opens the editors' sheet that `sheet` names in `window`, once its palette
// is set (a sheet open before keeps the style's colours): the picker for a
// message in "Personal", the description of "Work", the label editor of
// message m2 searching "fin", or the custom label form with a colour picked.
void openEditorSheet(QQuickWindow& window, const QString& sheet)
{
    const qm::AppState& state = qm::uiAppState();
    if (sheet == u"picker"_s) {
        QMetaObject::invokeMethod(window.findChild<QObject*>(u"picker"_s), "openFor", Q_ARG(QVariant, u"Personal"_s));
    } else if (sheet == u"description"_s) {
        const QString id = state.preferences()->categories().constFirst().id.toString(QUuid::WithoutBraces);
        QObject* description = window.findChild<QObject*>(u"description"_s);
        QMetaObject::invokeMethod(description, "openFor", Q_ARG(QVariant, id));
        auto* editor = description->findChild<qm::CategoryDescriptionEditorModel*>();
        editor->setEditedDescription(u"Direct correspondence from colleagues and managers about projects, "
                                     u"meetings and deadlines.\nNot newsletters from work tools."_s);
    } else {
        QObject* labels = window.findChild<QObject*>(u"labels"_s);
        QMetaObject::invokeMethod(labels, "openFor", Q_ARG(QVariant, u"m2"_s),
                                  Q_ARG(QVariant, qm::test::sampleAccountId(u"A"_s).toString(QUuid::WithoutBraces)));
        auto* editor = labels->findChild<qm::LabelEditorModel*>();
        if (sheet == u"labels"_s) {
            editor->setSearchText(u"fin"_s);
        } else {
            qm::CustomLabelFormModel& form = *editor->form();
            form.setName(u"Receipts 2025"_s);
            form.setCategoryIndex(0);
            form.setIcon(u"doc.text"_s);
            form.setColor(QColor(0xD9, 0x4F, 0x00, 0xB3));
            editor->setShowingAddLabel(true);
        }
    }
}

// Opens the colour picker of the custom label form shown in `window`.
bool openColorPicker(QQuickWindow& window)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->property("text").toString().startsWith(u"#D94F00"_s)) {
            QTest::mouseClick(&window, Qt::LeftButton, {},
                              item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
            return true;
        }
        pending.append(item->childItems());
    }
    return false;
}

// Every card's action row has faded to where it is going: shown while it
// takes clicks, gone while it does not.
bool cardActionsSettled(QQuickWindow& window)
{
    // Cards are list delegates, outside the window's QObject tree: look through its items. The
    // name is compared first: a message window holds web engine objects, whose types are not
    // to be asked.
    const QList<QObject*> objects = qm::test::objectsOf(window);
    return std::all_of(objects.cbegin(), objects.cend(), [](const QObject* object) {
        if (object->objectName() != u"cardActions"_s)
            return true;
        const auto* row = qobject_cast<const QQuickItem*>(object);
        return !row || row->opacity() == (row->isEnabled() ? 1.0 : 0.0);
    });
}

// How many message cards the email list shows whole.
int wholeCards(QQuickWindow& window)
{
    auto* list = window.findChild<QQuickItem*>(u"emailRows"_s);
    if (!list)
        return 0;
    const double top = list->property("contentY").toDouble();
    const double bottom = top + list->height();
    const QList<QQuickItem*> cards = list->property("contentItem").value<QQuickItem*>()->childItems();
    return int(std::count_if(cards.cbegin(), cards.cend(), [top, bottom](const QQuickItem* card) {
        return card->isVisible() && card->height() > 0 && card->y() >= top && card->y() + card->height() <= bottom;
    }));
}

// Right-clicks the sidebar's row of the category named `name`.
bool openCategoryMenu(QQuickWindow& window, const QString& name)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->property("hasContextMenu").toBool() && item->property("title").toString() == name) {
            QTest::mouseClick(&window, Qt::RightButton, {},
                              item->mapToScene(QPointF(item->width() / 3, item->height() / 2)).toPoint());
            return true;
        }
        pending.append(item->childItems());
    }
    return false;
}

// The visible items of the window, popups included, that `matches`.
QList<QQuickItem*> visibleItems(QQuickWindow& window, const std::function<bool(QQuickItem*)>& matches)
{
    QList<QQuickItem*> found;
    QList<QQuickItem*> pending{qm::test::sceneRoot(window)};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (!item->isVisible())
            continue;
        if (matches(item))
            found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

void clickCentre(QQuickWindow& window, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(&window, button, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Clicks the first shown menu entry titled `title` and waits until `menus` menus are open.
bool openSubmenu(QQuickWindow& window, const QString& title, int menus)
{
    const QList<QQuickItem*> entries = visibleItems(window, [&title](QQuickItem* item) {
        return item->inherits("QQuickMenuItem") && item->property("text").toString() == title;
    });
    if (entries.isEmpty())
        return false;
    clickCentre(window, entries.constFirst());
    return QTest::qWaitFor([&window, menus] { return qm::test::popupsOpened(window, menus); }, qm::test::stateWait);
}

// Whether the row `item` is a part of has placed it: its parts span the
// row, each centred on it.
bool placedInRow(const QQuickItem& item)
{
    const QQuickItem* row = item.parentItem();
    qreal right = 0;
    for (const QQuickItem* part : row->childItems()) {
        if (std::abs(part->y() + part->height() / 2 - row->height() / 2) > 1)
            return false;
        right = std::max(right, part->x() + part->width());
    }
    return row->width() > 0 && std::abs(right - row->width()) <= 1;
}

// The topmost of the items that `matches`, once the list has laid its rows
// out in the window: delegates are also made below the visible area, and
// laid out after they are made.
QQuickItem* topmostShown(QQuickWindow& window, const std::function<bool(QQuickItem*)>& matches)
{
    QQuickItem* topmost = nullptr;
    (void)QTest::qWaitFor([&] {
        QList<QQuickItem*> items = visibleItems(window, matches);
        if (items.isEmpty())
            return false;
        std::sort(items.begin(), items.end(),
                  [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).y() < b->mapToScene({}).y(); });
        topmost = items.constFirst();
        return !topmost->size().isEmpty() && placedInRow(*topmost)
               && QRectF(0, 0, window.width(), window.height())
                      .contains(topmost->mapToScene(QPointF(topmost->width() / 2, topmost->height() / 2)));
    });
    return topmost;
}

// Right-clicks the first task card of the window's task list and opens the
// row menu's submenu titled `submenu`.
bool openTaskRowSubmenu(QQuickWindow& window, const QString& submenu)
{
    QQuickItem* card = topmostShown(window, [](QQuickItem* item) {
        return item->metaObject()->indexOfSignal("contextMenuRequested(double,double)") >= 0;
    });
    if (!card)
        return false;
    clickCentre(window, card, Qt::RightButton);
    if (!QTest::qWaitFor([&window] { return qm::test::popupsOpened(window, 1); }, qm::test::stateWait))
        return false;
    return openSubmenu(window, submenu, 2);
}

// The context menu of the topmost task row, opened from its selection toggle.
bool openTaskMenuFromToggle(QQuickWindow& window)
{
    QQuickItem* toggle = topmostShown(window, [](QQuickItem* item) {
        return QString::fromLatin1(item->metaObject()->className()).startsWith(u"TaskCheckbox_QMLTYPE"_s);
    });
    if (!toggle)
        return false;
    clickCentre(window, toggle, Qt::RightButton);
    return QTest::qWaitFor([&window] { return qm::test::popupsOpened(window, 1); }, qm::test::stateWait);
}

// The category menu of the email list's card at `point`: from its context
// menu's "Move to Category", or from its hover row.
bool openCardCategoryMenu(QQuickWindow& window, QPoint point, bool fromContextMenu)
{
    if (fromContextMenu) {
        QTest::mouseClick(&window, Qt::RightButton, {}, point);
        return QTest::qWaitFor([&window] { return qm::test::popupsOpened(window, 1); }, qm::test::stateWait)
               && openSubmenu(window, u"Move to Category"_s, 2);
    }
    // The pointer comes onto the card from elsewhere: a move to where the
    // last row's pointer stood shows no hover.
    QTest::mouseMove(&window, QPoint(1, 1));
    QTest::mouseMove(&window, point);
    QList<QQuickItem*> buttons;
    const bool shown = QTest::qWaitFor(
        [&] {
        buttons = visibleItems(window, [](QQuickItem* item) {
            return item->inherits("QQuickAbstractButton") && item->property("text").toString() == u"Move to category"_s
                   && qm::test::shownOnItsCard(item);
        });
        return !buttons.isEmpty();
        },
        qm::test::stateWait);
    if (!shown)
        return false;
    const auto nearest = std::min_element(buttons.cbegin(), buttons.cend(), [point](QQuickItem* a, QQuickItem* b) {
        return std::abs(a->mapToScene({}).y() - point.y()) < std::abs(b->mapToScene({}).y() - point.y());
    });
    clickCentre(window, *nearest);
    return QTest::qWaitFor([&window] { return qm::test::popupsOpened(window, 1); }, qm::test::stateWait);
}

// A point on the third card of the list, 400 pixels from the window's
// left: where a card ends depends on how its texts wrap.
QPoint onThirdCard(const QQuickWindow& window)
{
    QQuickItem* card = nullptr;
    if (!QTest::qWaitFor([&] { return (card = qm::test::placedCard(window.contentItem(), u"m2"_s)) != nullptr; },
                         qm::test::stateWait))
        return {};
    return card->mapToScene(QPointF(400 - card->mapToScene({}).x(), card->height() / 2)).toPoint();
}

// The pointer on the status bar's notice of failing writes, its whole in the tooltip.
bool showNoticeToolTip(QQuickWindow& window)
{
    const auto notice = [&window] {
        return topmostShown(window, [](QQuickItem* item) {
            return item->objectName() == u"statusNotice"_s
                   && item->property("text").toString().contains(u"could not be written"_s);
        });
    };
    QTest::mouseMove(&window, QPoint(1, 1));
    return qm::test::hoverUntil(window, notice, [&window] { return qm::test::popupsOpened(window, 1); });
}

// The pointer on the details button of the list's first card, its tooltip shown.
bool showDetailsToolTip(QQuickWindow& window)
{
    const auto card = [&window] {
        return topmostShown(window, [](QQuickItem* item) {
            return QString::fromLatin1(item->metaObject()->className()).startsWith(u"EmailCard_QMLTYPE"_s);
        });
    };
    if (!card())
        return false;
    QTest::mouseMove(&window, QPoint(1, 1));
    QQuickItem* button = nullptr;
    const bool shown = qm::test::hoverUntil(window, card, [&] {
        button = topmostShown(window, [](QQuickItem* item) {
            return item->inherits("QQuickAbstractButton")
                   && item->property("text").toString() == u"View email details"_s && qm::test::shownOnItsCard(item);
        });
        return button != nullptr;
    });
    if (!shown)
        return false;
    QTest::mouseMove(&window, button->mapToScene({button->width() / 2, button->height() / 2}).toPoint());
    return QTest::qWaitFor([&window] { return qm::test::popupsOpened(window, 1); }, qm::test::stateWait);
}

// Shows the tab of `main` ("emails" or "tasks") and opens its keyboard
// shortcut help.
bool openTabHelp(QQuickWindow& main, const QString& tab)
{
    auto* shell = main.findChild<qm::MainWindowModel*>();
    if (!shell)
        return false;
    shell->setActiveTab(static_cast<int>(tab == u"tasks"_s ? qm::AppTab::tasks : qm::AppTab::emails));
    QList<QQuickItem*> buttons;
    if (!QTest::qWaitFor(
            [&] {
        buttons = visibleItems(main, [](QQuickItem* item) { return item->property("showingHelp").isValid(); });
        return !buttons.isEmpty();
            },
            qm::test::stateWait))
        return false;
    QQuickItem* button = buttons.constFirst();
    return QMetaObject::invokeMethod(button, "clicked")
           && QTest::qWaitFor([button] { return button->property("showingHelp").toBool(); }, qm::test::stateWait);
}

// The sidebar's bulk recategorisation of "Work" open over `main`, with the
// first, third and fourth messages ticked.
bool openBulkRecategorize(QQuickWindow& main)
{
    auto* sidebar = main.findChild<qm::MailSidebarModel*>();
    if (!sidebar)
        return false;
    sidebar->recategorizeAll(qm::uiAppState().preferences()->categories().constFirst().id.toString());
    qm::BulkRecategorizeSheetModel* sheet = sidebar->bulkRecategorizeSheet();
    if (!sheet)
        return false;
    sheet->toggleAll();
    for (int row : {0, 2, 3})
        sheet->toggleEmailSelection(row);
    return true;
}

// Newsletters from five senders in the store and in the loaded mail, their
// links in every state a search leaves, and three preferred senders.
void fillNewsletterSenders(qm::test::TestAppContext& rig)
{
    qm::AppState& state = rig.context().appState();
    state.accounts()->setAccounts(qm::test::sampleAccounts({u"A"_s}));
    const QDateTime now = qm::test::TestAppContext::start;
    struct Sample
    {
        QString name, address;
        qint64 count;
        qint64 hoursAgo;
        std::optional<qm::UnsubscribeLinkResult> result;
    };
    const QList<Sample> samples{
        {u"The Weekly Digest"_s, u"digest@weekly.example"_s, 24, 3, qm::UnsubscribeLinkResult::notSearched()},
        {u"Garden Shop News"_s, u"news@gardenshop.example"_s, 12, 20,
         qm::UnsubscribeLinkResult::found(u"https://gardenshop.example/unsubscribe?u=7"_s, 1.0, u"g1"_s)},
        {u""_s, u"updates@cloudhosting.example"_s, 1, 50,
         qm::UnsubscribeLinkResult::notFound(u"No valid unsubscribe link found in recent emails"_s)},
        {u"Dev Weekly"_s, u"hello@devweekly.example"_s, 9, 80, qm::UnsubscribeLinkResult::unsubscribed()},
        {u"City Theatre: what's on this season and the members' previews"_s, u"members@citytheatre.example"_s, 4, 200,
         std::nullopt},
    };
    QList<qm::Email> emails;
    for (qsizetype s = 0; s < samples.size(); ++s) {
        const Sample& sample = samples.at(s);
        for (int i = 0; i < 2; ++i) {
            qm::Email email = qm::test::sampleMessage(u"n%1-%2@A:Newsletters"_s.arg(s).arg(i));
            email.from = qm::EmailAddress{sample.name, sample.address};
            email.subject = u"Issue %1"_s.arg(i + 1);
            email.body = u"<p>This week's news.</p><p>No longer interested? Write to us.</p>"_s;
            email.receivedDate = now.addSecs(-3600 * (sample.hoursAgo + i * 24));
            emails.append(email);
        }
        rig.context().newsletterSenderDatabaseService().saveSender(
            {QUuid::createUuid(),
             sample.address,
             sample.name.isEmpty() ? sample.address : sample.name,
             sample.count,
             now.addSecs(-3600 * sample.hoursAgo),
             {},
             sample.result});
    }
    state.mail()->setEmails(emails);
    rig.context().newsletterSenderScan().loadNewsletterSenders();
    state.preferences()->setPreferredSenders(
        {qm::PreferredSender{QUuid::createUuid(), u"ann.lee@example.com"_s, u"Ann Lee"_s,
                             u"My sister's family newsletter"_s, now.addDays(-3)},
         qm::PreferredSender{QUuid::createUuid(), u"alerts@bank.example"_s, u""_s, std::nullopt, now.addSecs(-7200)},
         qm::PreferredSender{QUuid::createUuid(), u"club@knitting.example"_s, u"Knitting Club"_s,
                             u"Meeting dates and patterns"_s, now.addSecs(-300)}});
}

// Whether the sender list's link-search spinner has faded in.
bool senderSearchSpinnerShown(QQuickWindow& window)
{
    QList<QQuickItem*> pending{window.contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem* item = pending.takeLast();
        if (item->objectName() == u"senderSearchSpinner"_s && item->isVisible()) {
            const auto* drawn = item->property("contentItem").value<QQuickItem*>();
            return drawn && drawn->opacity() == 1.0;
        }
        pending.append(item->childItems());
    }
    return false;
}

// A window of the Newsletters tab's content size with one of its sender
// modes: "manage" with a link search under way, "senders", "addSender" with
// the add sheet part-filled, or "editNote" open on the first sender.
QQuickWindow* newslettersWindow(QQmlEngine& engine, qm::test::TestAppContext& rig, const QString& kind)
{
    const QByteArray view = kind == u"manage"_s ? "NewsletterManagementView" : "PreferredSendersView";
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Quillmarsh.Newsletters\n"
                      "ApplicationWindow { width: 1000; height: 640; visible: true; title: \"Newsletters\"\n  "
                          + view + " { anchors.fill: parent } }",
                      QUrl(u"qrc:/screenshots/Newsletters.qml"_s));
    auto* window = qobject_cast<QQuickWindow*>(component.create());
    if (!window) {
        qWarning() << component.errorString();
        return nullptr;
    }
    window->QObject::setParent(&engine);
    if (auto* manage = window->findChild<qm::NewsletterManagementModel*>()) {
        rig.ollama.holdGenerate();
        manage->findUnsubscribeLink(u"digest@weekly.example"_s);
    }
    if (auto* senders = window->findChild<qm::PreferredSendersModel*>()) {
        if (kind == u"addSender"_s) {
            senders->setShowingAddSender(true);
            senders->setNewSenderAddress(u"editor@localpaper.example"_s);
            senders->setNewSenderName(u"Local Paper"_s);
        } else if (kind == u"editNote"_s) {
            senders->editNote(senders->index(0).data(qm::PreferredSendersModel::SenderIdRole).toString());
        }
    }
    return window;
}

// Where the hostile texts' images and links point: nothing may ask it for
// anything.
qm::test::FakeHttpServer& hostileServer()
{
    static qm::test::FakeHttpServer server;
    return server;
}

void showHostile(qm::test::TestAppContext& rig)
{
    qm::test::fillHostileState(rig, hostileServer().baseUrl());
}

Arrange showHostileTab(qm::AppTab tab)
{
    return [tab](qm::test::TestAppContext& rig) {
        showHostile(rig);
        rig.context().appState().selection()->setActiveTab(tab);
    };
}

Arrange showHostileSettings(const QString& tab)
{
    return [tab](qm::test::TestAppContext& rig) {
        showHostile(rig);
        rig.context().settings().setString(u"selectedSettingsTab"_s, tab);
    };
}

// Every text item of every window that shows a hostile text shows it as
// written; "" when they all do and there is at least one, else what is wrong.
QString hostileTextProblems()
{
    int shown = 0;
    QStringList rendered;
    for (QWindow* top : QGuiApplication::topLevelWindows()) {
        auto* window = qobject_cast<QQuickWindow*>(top);
        QList<QQuickItem*> pending{window ? window->contentItem() : nullptr};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeLast();
            if (!item)
                continue;
            // A web view's own items are the web engine's, built without type
            // information; the page they draw holds no text item of ours.
            if (!item->inherits("QQuickWebEngineView"))
                pending.append(item->childItems());
            if (!item->inherits("QQuickText") && !item->inherits("QQuickTextEdit"))
                continue;
            const QString text = item->property("text").toString();
            if (!text.contains(qm::test::hostileMarker()))
                continue;
            ++shown;
            if (item->property("textFormat").toInt() != Qt::PlainText)
                rendered.append(u"%1 in %2: %3"_s.arg(
                    QString::fromLatin1(item->metaObject()->className()),
                    QString::fromLatin1(item->parentItem()->metaObject()->className()), text.left(40)));
        }
    }
    if (shown == 0)
        return u"no hostile text is shown"_s;
    return rendered.isEmpty() ? QString() : u"rendered as markup: "_s + rendered.join(u"; "_s);
}

// The tooltip every `ToolTip.text` of `engine` goes through shows plain text.
bool sharedToolTipPlain(QQmlEngine& engine)
{
    QQmlComponent probe(&engine);
    probe.setData("import QtQuick\nimport QtQuick.Controls\n"
                  "Item { readonly property int format: ToolTip.toolTip.contentItem.textFormat }",
                  QUrl(u"qrc:/screenshots/ToolTipProbe.qml"_s));
    const std::unique_ptr<QObject> item(probe.create());
    return item && item->property("format").toInt() == Qt::PlainText;
}

// The row whose picture the AppStream metadata publishes, as its file is named.
const QString appStreamRow = u"emails-mailbox-1.0"_s;

// The share of the pixels of `picture` that differ from `reference` by more
// than `tolerance` in a colour channel: 1 when their sizes differ.
double differingShare(const QImage& picture, const QImage& reference, int tolerance)
{
    if (picture.size() != reference.size())
        return 1;
    const QImage a = picture.convertToFormat(QImage::Format_RGB32);
    const QImage b = reference.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* first = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* second = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int channel =
                std::max({std::abs(qRed(first[x]) - qRed(second[x])), std::abs(qGreen(first[x]) - qGreen(second[x])),
                          std::abs(qBlue(first[x]) - qBlue(second[x]))});
            differing += channel > tolerance ? 1 : 0;
        }
    }
    return double(differing) / (double(a.width()) * a.height());
}

} // namespace

// Renders the program's windows on a real display server and writes them as
// pictures for a person to check: each screen at the normal and a large text
// size.
class TestScreenshots : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A binding loop leaves a screen flipping between two layouts.
    void init() { QTest::failOnWarning(QRegularExpression(u"Binding loop detected"_s)); }

    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("Screenshots are taken on the X11 platform under xvfb-run");
        qm::setUpUserInterface();
        // The desktop font most desktops ship, where a bare X server has none.
        QFont desktop = QGuiApplication::font();
        desktop.setPointSize(10);
        QGuiApplication::setFont(desktop);
        QVERIFY(QDir().mkpath(QStringLiteral(QM_SCREENSHOT_DIR)));
        m_palette = QGuiApplication::palette();
        if (!desktopScheme().isEmpty())
            QVERIFY2(m_palette.color(QPalette::Window).lightness() < 128,
                     "the desktop's colour scheme did not reach the program");
    }

    void cleanup() { QGuiApplication::setPalette(m_palette); }

    void window_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QString>("window");
        const auto shard = qm::test::ScreenshotShard::fromEnvironment();
        int rowIndex = 0;
        // The screens a change of look touches most, also in a dark palette.
        static const QStringList darkRows{u"main-window"_s,
                                          u"emails-sorted"_s,
                                          u"emails-add-account"_s,
                                          u"recovery-screen"_s,
                                          u"history"_s,
                                          u"settings-window"_s,
                                          u"email-list-selection"_s,
                                          u"email-list-empty"_s,
                                          u"category-picker"_s,
                                          u"fetch-options"_s,
                                          u"onboarding-connected"_s,
                                          u"onboarding-downloading"_s,
                                          u"newsletter-manage-searching"_s,
                                          u"model-setup-missing"_s,
                                          u"lock-screen-failed"_s,
                                          u"lock-screen-keyring"_s,
                                          u"emails-sign-in-not-saved"_s,
                                          u"lock-screen-starting"_s,
                                          u"emails-restore-notice"_s,
                                          u"onboarding-accountSetup"_s,
                                          u"emails-mailbox"_s,
                                          u"emails-sync-failed"_s,
                                          u"emails-lasting-notices"_s,
                                          u"emails-lasting-notices-wide"_s,
                                          u"emails-sign-in-ended"_s,
                                          u"emails-quota-reached"_s,
                                          u"emails-quota-reached-wide"_s,
                                          u"tasks-sort-picker"_s,
                                          u"tasks-sort-picker-wide"_s,
                                          u"emails-run-in-progress-wide"_s,
                                          u"message-phishing"_s,
                                          u"quick-look-phishing"_s,
                                          u"task-sheet"_s,
                                          u"email-list-sort-menu"_s,
                                          u"label-form"_s,
                                          u"label-form-color"_s,
                                          u"message-window"_s,
                                          u"task-board-empty-column"_s,
                                          u"tasks-main"_s,
                                          u"tasks-main-wide"_s,
                                          u"emails-mailbox-wide"_s,
                                          u"system-check-passed"_s};
        // Started on a desktop whose scheme is dark, these rows again in its colours.
        static const QStringList desktopRows{u"lock-screen-failed"_s,   u"emails-sorted"_s,   u"tasks-main"_s,
                                             u"emails-quota-reached"_s, u"settings-window"_s, u"message-window"_s};
        const QString desktop = desktopScheme();
        for (const double scale : {1.0, 1.5}) {
            const auto row =
                [scale, shard, &rowIndex, desktop](const char* name, const Arrange& arrange, const QString& window) {
                for (const bool dark : {false, true}) {
                    if (desktop.isEmpty() ? dark && !darkRows.contains(QLatin1String(name))
                                          : !dark || !desktopRows.contains(QLatin1String(name)))
                        continue;
                    if (!shard.takes(rowIndex++))
                        continue;
                    // A dark palette set as a desktop sets it, on the application,
                    // before any window is made; or the desktop's own.
                    const QString look = desktop.isEmpty() ? u"-dark"_s : u"-%1"_s.arg(desktop);
                    QTest::addRow(dark ? "%s %s at %.1f" : "%s%s at %.1f", name, dark ? qPrintable(look.mid(1)) : "",
                                  scale)
                        << u"%1%2-%3"_s.arg(QLatin1String(name), dark ? look : QString()).arg(scale, 0, 'f', 1)
                        << Arrange([arrange, scale, dark, desktop](auto& rig) {
                               if (dark && desktop.isEmpty())
                                   QGuiApplication::setPalette(qm::test::darkPalette());
                               rig.context().appState().preferences()->setTextScaleFactor(scale);
                               arrange(rig);
                           })
                        << window;
                }
            };
            row(
                "main-window", [](auto&) {}, u"main"_s);
            row("main-window-busy", fillMailbox, u"main"_s);
            row("emails-sorted", showSortedMail, u"main"_s);
            row("emails-sorted-wide", showSortedMail, u"main-wide"_s);
            row("emails-mailbox", qm::test::fillSampleMailbox, u"main"_s);
            row("emails-mailbox-wide", qm::test::fillSampleMailbox, u"main-wide"_s);
            row("emails-inbox", showInbox, u"main"_s);
            row("emails-selection", showSortedMail, u"main-selected"_s);
            row("emails-sync-failed", showFailedAccount, u"main"_s);
            row("emails-lasting-notices", showLastingNotices, u"main-noticeTip"_s);
            row("emails-lasting-notices-wide", showLastingNotices, u"main-wide"_s);
            row("emails-sign-in-ended", showSignInEnded, u"main"_s);
            row("emails-quota-reached", showSortedMail, u"main-quotaAlert"_s);
            row("emails-quota-reached-wide", showSortedMail, u"main-wide-quotaAlert"_s);
            row("emails-restore-notice", showRestoreNotice, u"main"_s);
            row("emails-sign-in-not-saved", showSignInNotSaved, u"main"_s);
            row("emails-add-account", showSortedMail, u"main-add-account"_s);
            row("emails-selection-more", showSortedMail, u"main-selected-bulkOverflowMenu"_s);
            row("emails-run-in-progress", showRunInProgress, u"main"_s);
            row("emails-run-in-progress-wide", showRunInProgressWithStatus, u"main-wide"_s);
            row("loading-screen", showLoading, u"main"_s);
            row("message-window", fillMailbox, u"message"_s);
            row("message-plain", showPlainMessage, u"message-reading"_s);
            row("message-newsletter-blocked", showNewsletter, u"message-reading"_s);
            row("message-newsletter-displayed", showNewsletter, u"message-reading-displayed"_s);
            row("message-phishing", showPhishing, u"message-reading"_s);
            row("message-activity", showThread, u"message-reading-activity"_s);
            row("message-placeholder", fillMailbox, u"message-gone"_s);
            row("message-long-subject", showLongSubject, u"message-reading"_s);
            row("message-unknown-sender", showUnknownSender, u"message-reading"_s);
            row("message-long-people", showLongPeople, u"message-reading"_s);
            row("quick-look-long-people", showLongPeople, u"quicklook-reading"_s);
            row("quick-look-unknown-sender", showUnknownSender, u"quicklook-reading"_s);
            row("quick-look", showNewsletter, u"quicklook-reading"_s);
            row("quick-look-phishing", showPhishing, u"quicklook-reading"_s);
            row(
                "shortcut-help", [](auto&) {}, u"help"_s);
            row("emails-shortcut-help", showSortedMail, u"main-help-emails"_s);
            row("tasks-shortcut-help", fillTasks, u"main-help-tasks"_s);
            row("lock-screen", showLockScreen, u"main"_s);
            row("lock-screen-starting", showStartingUp, u"main"_s);
            row("lock-screen-password", showPasswordPrompt, u"main"_s);
            row("lock-screen-failed", showFailedUnlock, u"main"_s);
            row("lock-screen-keyring", showKeyringNotAnswering, u"main"_s);
            row("recovery-screen", showRecoveryScreen, u"main"_s);
            row("history", showHistory, u"main"_s);
            row("history-empty", showEmptyHistory, u"main"_s);
            row(
                "settings-window", [](auto&) {}, u"settings"_s);
            row("email-list", fillEmailList, u"emaillist"_s);
            row("email-list-selection", fillEmailList, u"emaillist-selected"_s);
            row(
                "email-list-empty", [](auto&) {}, u"emaillist"_s);
            row("email-list-menu", fillEmailList, u"emaillist-menu"_s);
            row("email-list-people", fillEmailListPeople, u"emaillist-detailsTip"_s);
            row("email-list-category-submenu", fillEmailList, u"emaillist-categories-context"_s);
            row("email-list-category-menu", fillEmailList, u"emaillist-categories-hover"_s);
            row("category-picker", fillLabels, u"editors-picker"_s);
            row("description-editor", fillLabels, u"editors-description"_s);
            row("label-editor-filtered", fillLabels, u"editors-labels"_s);
            row("label-form", fillLabels, u"editors-form"_s);
            row("label-form-color", fillLabels, u"editors-form-color"_s);
            row("sidebar-category-menu", fillLabels, u"sidebar-menu"_s);
            row("email-list-sort-menu", fillEmailList, u"emaillist-sortMenu"_s);
            row("task-board", fillTasks, u"tasks-board"_s);
            row("tasks-main", showTasksTab, u"main"_s);
            row("tasks-main-wide", showTasksTab, u"main-wide"_s);
            row("task-board-empty-column", showEmptyColumn, u"tasks-board"_s);
            row("task-board-done-open", fillTasks, u"tasks-board-done"_s);
            row("task-board-done-open-narrow", fillTasks, u"tasks-board-done-narrow"_s);
            row("task-list", fillTasks, u"tasks-list"_s);
            row("task-list-row-menu", fillTasks, u"tasklist-rowmenu"_s);
            row("task-list-toggle-menu", fillTasks, u"tasklist-togglemenu"_s);
            row("task-board-toggle-menu", fillTasks, u"tasks-board-togglemenu"_s);
            row("task-sheet", fillTasks, u"tasks-sheet"_s);
            row("tasks-tab-board", fillTasks, u"tasks-tab-board"_s);
            row("tasks-sort-picker", fillTasks, u"main-tasksPicker"_s);
            row("tasks-sort-picker-wide", fillTasks, u"main-wide-tasksPicker"_s);
            row("tasks-tab-list", fillTasks, u"tasks-tab-list"_s);
            row(
                "tasks-tab-empty", [](auto&) {}, u"tasks-tab-list"_s);
            row("fetch-options", showImportProgress, u"main-fetchOptions"_s);
            row("fetch-options-manual", showManualImport, u"main-fetchOptions"_s);
            row("fetch-options-restoring", showImportDuringRestore, u"main-fetchOptions"_s);
            row(
                "fetch-options-no-record", [](auto& rig) { showSortedMail(rig); }, u"main-fetchOptions"_s);
            row("initial-sync", showRunInProgress, u"main-initialSync"_s);
            row(
                "system-check", [](auto&) {}, u"firstrun-SystemCheckStep-7999999999"_s);
            row(
                "system-check-passed", [](auto&) {}, u"firstrun-SystemCheckStep-17179869184-server"_s);
            row(
                "model-setup-install", [](auto&) {}, u"firstrun-LLMSetupStep-16000000000"_s);
            row(
                "model-setup-cloud", [](auto&) {}, u"firstrun-LLMSetupStep-7999999999"_s);
            row(
                "model-setup-download", [](auto&) {}, u"firstrun-LLMSetupStep-17179869184-server"_s);
            row(
                "model-setup-missing", [](auto&) {}, u"firstrun-LLMSetupStep-17179869184-server-missing"_s);
            row(
                "model-setup-ready", [](auto&) {}, u"firstrun-LLMSetupStep-17179869184-server-ready"_s);
            for (const char* step :
                 {"welcome", "systemCheck", "llmSetup", "downloading", "accountSetup", "sheet", "connected"})
                row(qPrintable(u"onboarding-%1"_s.arg(QLatin1String(step))), startFirstRun,
                    u"main-onboarding-%1"_s.arg(QLatin1String(step)));
            // The window keeps its place from step to step on a laptop's screen too.
            for (const char* step : {"welcome", "systemCheck", "llmSetup", "accountSetup"})
                row(qPrintable(u"onboarding-wide-%1"_s.arg(QLatin1String(step))), startFirstRun,
                    u"main-wide-onboarding-%1"_s.arg(QLatin1String(step)));
            row("search-empty", fillSearchableMail, u"search-empty"_s);
            row("search-hits", fillSearchableMail, u"search-hits"_s);
            row("search-hits-tabbed", fillTabbedSearchableMail, u"search-hits"_s);
            row("search-hits-no-sender", fillSearchableMailWithoutSenders, u"search-hits"_s);
            row("search-refining", fillSearchableMail, u"search-refining"_s);
            row("search-refined", fillSearchableMail, u"search-refined"_s);
            row("search-failed", fillSearchableMail, u"search-failed"_s);
            row("search-confirm", fillSearchableMail, u"search-confirm"_s);
            row("search-cut", fillLargeSearchableMail, u"search-cut"_s);
            row("bulk-recategorize", showInbox, u"main-recategorize"_s);
            row("newsletter-feed-selection", fillNewsletters, u"newsletterfeed-selected"_s);
            row("newsletters-tab-selection", fillNewsletters, u"newsletterfeed-tab-selected"_s);
            row(
                "newsletters-tab-empty", [](auto&) {}, u"newsletterfeed-tab"_s);
            row(
                "newsletter-feed-empty", [](auto&) {}, u"newsletterfeed"_s);
            row("newsletter-manage-searching", fillNewsletterSenders, u"newsletters-manage"_s);
            row(
                "newsletter-manage-empty", [](auto&) {}, u"newsletters-manage"_s);
            row("newsletter-senders", fillNewsletterSenders, u"newsletters-senders"_s);
            row(
                "newsletter-senders-empty", [](auto&) {}, u"newsletters-senders"_s);
            row("newsletter-add-sender", fillNewsletterSenders, u"newsletters-addSender"_s);
            row("newsletter-edit-note", fillNewsletterSenders, u"newsletters-editNote"_s);
            row("newsletter-feed-no-match", fillNewsletters, u"newsletterfeed-nomatch"_s);
            // Every text of a message, a provider, the model or the user written
            // as a hostile sender would: shown as written, loading nothing.
            row("hostile-emails", showHostile, u"main"_s);
            row("hostile-tasks", showHostileTab(qm::AppTab::tasks), u"main"_s);
            row("hostile-newsletters", showHostileTab(qm::AppTab::newsletters), u"main"_s);
            row("hostile-history", showHostileTab(qm::AppTab::history), u"main"_s);
            row("hostile-message", showHostile, u"message-hostile"_s);
            row("hostile-message-activity", showHostile, u"message-hostile-activity"_s);
            row("hostile-quick-look", showHostile, u"quicklook-hostile"_s);
            row("hostile-task-sheet", showHostile, u"tasks-sheet"_s);
            row("hostile-search", showHostile, u"search-hits"_s);
            row("hostile-category-picker", showHostile, u"editors-picker"_s);
            row("hostile-description-editor", showHostile, u"editors-description"_s);
            row("hostile-label-editor", showHostile, u"editors-labels"_s);
            row("hostile-label-form", showHostile, u"editors-form"_s);
            row("hostile-newsletter-senders", showHostile, u"newsletters-senders"_s);
            row("hostile-newsletter-manage", showHostile, u"newsletters-manage"_s);
            for (const char* tab : {"accounts", "categories", "llm", "data"})
                row(qPrintable(u"hostile-settings-%1"_s.arg(QLatin1String(tab))),
                    showHostileSettings(QString::fromLatin1(tab)), u"settings"_s);
        }
    }

    void window()
    {
        QFETCH(QString, name);
        QFETCH(Arrange, arrange);
        QFETCH(QString, window);

        qm::test::TestAppContext rig(passwordCheck());
        arrange(rig);
        const qm::UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        qm::prepareEngine(engine);
        engine.load(qm::mainWindowUrl());
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QQuickWindow* shown = main;
        FirstRun firstRun;
        if (window.startsWith(u"firstrun-"_s))
            shown = firstRunWindow(
                engine, rig, firstRun, window.section(u'-', 1, 1),
                Machine{window.section(u'-', 2, 2).toULongLong(), window.section(u'-', 3, 3) == u"server"_s,
                        window.section(u'-', 4, 4).isEmpty() ? u"download"_s : window.section(u'-', 4, 4)});
        else if (window == u"settings"_s)
            shown = settingsWindow(*main);
        else if (window == u"message"_s)
            shown = messageWindow(engine, u"m1"_s);
        else if (window.startsWith(u"message-"_s))
            shown = messageWindow(engine, window.section(u'-', 1, 1));
        else if (window.startsWith(u"quicklook-"_s))
            shown = quickLookPanel(engine, window.section(u'-', 1, 1));
        else if (window == u"help"_s)
            shown = shortcutHelpWindow(engine);
        else if (window.startsWith(u"emaillist"_s))
            shown = emailListWindow(engine, window.endsWith(u"selected"_s));
        else if (window.startsWith(u"editors-"_s))
            shown = editorWindow(engine);
        else if (window == u"tasklist-rowmenu"_s || window == u"tasklist-togglemenu"_s)
            shown = tasksWindow(engine, u"list"_s);
        else if (window.startsWith(u"tasks-"_s))
            shown = tasksWindow(engine, window.mid(6));
        else if (window.startsWith(u"search-"_s))
            shown = searchWindow(*main, rig, window.mid(7));
        else if (window.startsWith(u"newsletterfeed"_s))
            shown = newsletterFeedWindow(engine, window.section(u'-', -1), window.contains(u"-tab"_s));
        else if (window.startsWith(u"newsletters-"_s))
            shown = newslettersWindow(engine, rig, window.mid(12));
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        if (window.startsWith(u"message"_s))
            QVERIFY(prepareMessage(*shown, window.section(u'-', 2, 2)));
        if (window.startsWith(u"main-selected"_s))
            selectSome(*main);
        // A laptop's screen.
        if (window.startsWith(u"main-wide"_s)) {
            main->resize(1366, 768);
            QTRY_COMPARE(qm::test::sceneRoot(*main)->size(), QSizeF(1366, 768));
        }
        if (window == u"main-add-account"_s)
            QVERIFY(openAccountSetup(*main));
        if (window.contains(u"-onboarding-"_s))
            QVERIFY(showOnboardingStep(*main, window.section(u"-onboarding-"_s, 1), rig));
        if (window == u"main-fetchOptions"_s) {
            QVERIFY(QMetaObject::invokeMethod(main->findChild<QObject*>(u"fetchOptions"_s), "open"));
            QTRY_VERIFY(qm::test::popupsOpened(*main, 1));
        }
        if (window == u"main-recategorize"_s) {
            QVERIFY(openBulkRecategorize(*main));
            QTRY_VERIFY(qm::test::popupsOpened(*main, 1));
        }
        // The alerts a row raised open with a short transition.
        if (name.startsWith(u"emails-sign-in-ended"_s) || name.startsWith(u"emails-restore-notice"_s))
            QTRY_VERIFY(qm::test::popupsOpened(*main, 1));
        if (window.endsWith(u"-tasksPicker"_s))
            QVERIFY(openPicker(*main, qm::AppTab::tasks, u"taskSortPicker"_s));
        // The alert with the most buttons.
        if (window.endsWith(u"-quotaAlert"_s)) {
            main->findChild<qm::EmailsTabModel*>()->alerts()->showQuotaAlert();
            QTRY_VERIFY(qm::test::popupsOpened(*main, 1));
        }
        if (window == u"main-initialSync"_s) {
            main->findChild<qm::EmailsTabModel*>()->sheets()->setShowingInitialSync(true);
            QTRY_VERIFY(qm::test::popupsOpened(*main, 1));
        }
        // "<window>-<menu>": the menu of that name opened.
        if (const QString menu = window.section(u'-', -1); menu.endsWith(u"Menu"_s))
            QVERIFY(openMenu(*shown, menu));

        if (window == u"emaillist-detailsTip"_s)
            QVERIFY(showDetailsToolTip(*shown));
        if (window == u"main-noticeTip"_s)
            QVERIFY(showNoticeToolTip(*shown));
        if (window == u"emaillist-menu"_s) {
            QTest::mouseClick(shown, Qt::RightButton, {}, onThirdCard(*shown));
            QTRY_VERIFY(qm::test::popupsOpened(*shown, 1));
        }
        if (window.startsWith(u"editors-"_s))
            openEditorSheet(*shown, window.mid(8).section(u'-', 0, 0));
        if (window == u"editors-form-color"_s)
            QVERIFY(openColorPicker(*shown));
        if (window.startsWith(u"emaillist-categories-"_s))
            QVERIFY(openCardCategoryMenu(*shown, onThirdCard(*shown), window.endsWith(u"-context"_s)));
        if (window.startsWith(u"main-help-"_s))
            QVERIFY(openTabHelp(*main, window.section(u'-', 2)));
        if (window == u"tasklist-rowmenu"_s)
            QVERIFY(openTaskRowSubmenu(*shown, u"Priority"_s));
        if (window.endsWith(u"-togglemenu"_s))
            QVERIFY(openTaskMenuFromToggle(*shown));
        if (window == u"sidebar-menu"_s)
            QVERIFY(openCategoryMenu(*shown, u"Work"_s));
        if (window == u"newsletters-addSender"_s || window == u"newsletters-editNote"_s)
            QTRY_VERIFY(qm::test::popupsOpened(*shown, 1));
        if (window == u"newsletters-manage"_s && rig.context().unsubscribeLinkSearch().isSearching())
            QTRY_VERIFY(senderSearchSpinnerShown(*shown));
        // Sheets and menus open with a short transition.
        if (window.startsWith(u"editors-"_s) || window == u"sidebar-menu"_s || window == u"search-confirm"_s)
            QTRY_VERIFY(qm::test::popupsOpened(*shown, window == u"editors-form-color"_s ? 3 : 1));
        // The cards fade their action rows in and out.
        QTRY_VERIFY(cardActionsSettled(*shown));
        // A list for triage: the main window's first size shows nine whole
        // messages and more at the normal text size, each with its sender's
        // line (these have none, and say so), subject and categories; the
        // list and its cards may still be being made between events.
        if (name == u"emails-sorted-1.0"_s)
            QTRY_VERIFY2(wholeCards(*shown) >= 9, qPrintable(QString::number(wholeCards(*shown))));
        // Grabbing draws a fresh frame of the window as it stands.
        const QImage picture = shown->grabWindow();
        QVERIFY(!picture.isNull());
        const QString saved = u"%1/%2.png"_s.arg(QStringLiteral(QM_SCREENSHOT_DIR), name);
        QVERIFY(picture.save(saved));
        // Every text and symbol reads on a dark desktop.
        if (QGuiApplication::palette().color(QPalette::Window).lightness() < 128) {
            const QStringList unreadable = qm::test::unreadableIn(*shown, picture);
            QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u"; "_s)));
        }
        // What the software centres show is this row as the program draws it
        // now; the software renderer of the sanitizer runs smooths text otherwise.
        if (name == appStreamRow && shown->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
            const double share = differingShare(picture, QImage(QStringLiteral(QM_APPSTREAM_SCREENSHOT)), 24);
            QVERIFY2(share <= 0.002, qPrintable(u"%1 differs from this row in %2 % of its pixels: copy %3 over it"_s
                                                    .arg(QStringLiteral(QM_APPSTREAM_SCREENSHOT))
                                                    .arg(100 * share, 0, 'f', 2)
                                                    .arg(saved)));
        }
        // No screen shows the program's own names for an action or a symbol.
        const QStringList developerText = qm::test::developerTextShown();
        QVERIFY2(developerText.isEmpty(), qPrintable(developerText.join(u"; "_s)));
        if (name.startsWith(u"hostile-"_s)) {
            // Cards still being built in a tab behind the shown one settle first.
            QTRY_VERIFY2(hostileTextProblems().isEmpty(), qPrintable(hostileTextProblems()));
            QVERIFY(sharedToolTipPlain(engine));
            QCOMPARE(hostileServer().requests().size(), 0);
        }
        QVERIFY(firstRun.finish());
        // A download the first-run window started ends before the rig's network goes.
        if (auto* onboarding = main->findChild<qm::OnboardingWindowModel*>()) {
            onboarding->viewModel()->cancelDownload();
            QTRY_VERIFY(!onboarding->viewModel()->isDownloadingModel());
        }
        rig.ollama.releaseGenerate();
        // A link search still under way ends before the services it uses go.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.context().unsubscribeLinkSearch().isSearching(), 10000);
        // A search still under way ends before the services it uses go.
        if (const auto* search = shown->findChild<qm::EmailSearchViewModel*>())
            QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching(), 10000);
        rig.context().manualSyncRun().cancel(false);
        // A run left waiting on its model call would never end: its reply
        // goes with the rig's network access.
        QTRY_VERIFY(!rig.context().manualSyncRun().isRunning());
        QVERIFY(answerWaitingPrompt(rig));
    }

private:
    QPalette m_palette;
};

QM_TEST_GUI_MAIN(TestScreenshots)

} // namespace tst_screenshots

#include "tst_screenshots.moc"
