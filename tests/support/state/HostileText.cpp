#include "state/HostileText.h"

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "core/UuidText.h"
#include "models/BulkOperation.h"
#include "models/CustomLabel.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailTask.h"
#include "models/NewsletterSender.h"
#include "models/PreferredSender.h"
#include "services/store/BulkOperationDatabaseService.h"
#include "services/store/DatabaseService.h"
#include "services/store/NewsletterSenderDatabaseService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/newsletters/NewsletterSenderScan.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskService.h"
#include "state/tasks/TaskState.h"

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

constexpr int messageCount = 16;

EmailAddress hostileAddress(const QUrl& server, const QString& field, const QString& address)
{
    return {hostileText(server, field), address};
}

Email hostileMessage(const QUrl& server, const QString& key, const QString& category, int hoursAgo)
{
    Email email = sampleMessage(key);
    email.category = category;
    email.subject = hostileText(server, u"subject"_s);
    email.from = hostileAddress(server, u"sender"_s, u"sender@hostile.example"_s);
    email.to = {hostileAddress(server, u"recipient"_s, u"me@example.com"_s)};
    email.cc = {hostileAddress(server, u"copy"_s, u"cc@example.com"_s)};
    email.snippet = hostileText(server, u"snippet"_s);
    email.body = u"<p>"_s + hostileText(server, u"body"_s) + u"</p>"_s;
    email.aiSummary = hostileText(server, u"summary"_s);
    email.receivedDate = TestAppContext::start.addSecs(-3600 * hoursAgo);
    return email;
}

QList<Email> hostileThread(const QUrl& server, const QString& category)
{
    Email answer = hostileMessage(server, u"hostile@A"_s, category, 1);
    answer.conversationId = u"hostile-thread"_s;
    Email question = answer;
    question.id = u"hostile-1"_s;
    question.receivedDate = answer.receivedDate.addSecs(-7200);
    Email reply = question;
    reply.id = u"hostile-2"_s;
    reply.isSentByUser = true;
    reply.receivedDate = answer.receivedDate.addSecs(-3600);
    return {question, reply, answer};
}

void addTasks(TestAppContext& rig, const QList<Email>& emails, const QUrl& server)
{
    TaskService& service = rig.context().taskService();
    TaskState& tasks = *rig.context().appState().tasks();
    const QList<TaskStage> stages{TaskStage::inbox, TaskStage::next, TaskStage::waiting, TaskStage::done};
    for (qsizetype i = 0; i < stages.size(); ++i) {
        const EmailTask task =
            service.createTask(emails.at(i), false, true, hostileText(server, u"task summary"_s), tasks);
        service.moveTask(task.id, stages.at(i), hostileText(server, u"waiting for"_s), u"waiting@hostile.example"_s,
                         tasks);
    }
}

void addSenders(TestAppContext& rig, const QUrl& server)
{
    const QDateTime now = TestAppContext::start;
    rig.context().newsletterSenderDatabaseService().saveSender(
        {QUuid::createUuid(),
         u"sender@hostile.example"_s,
         hostileText(server, u"newsletter sender"_s),
         12,
         now.addSecs(-3600),
         {hostileText(server, u"sample subject"_s)},
         UnsubscribeLinkResult::notFound(hostileText(server, u"search outcome"_s))});
    rig.context().newsletterSenderScan().loadNewsletterSenders();
    rig.context().appState().preferences()->setPreferredSenders(
        {PreferredSender{QUuid::createUuid(), u"friend@hostile.example"_s, hostileText(server, u"preferred sender"_s),
                         hostileText(server, u"note"_s), now.addDays(-3)}});
}

void addHistory(TestAppContext& rig, const QList<EmailAccount>& accounts)
{
    BulkOperation operation;
    operation.id = QUuid::createUuid();
    operation.actionType = BulkEmailAction::archive;
    operation.status = BulkOperationStatus::partiallyFailed;
    operation.completedEmailIds = {u"m1"_s, u"m2"_s};
    operation.failedEmailIds = {u"m3"_s};
    operation.totalCount = 3;
    for (const EmailAccount& account : accounts)
        operation.accountIds.append(json::uuidText(account.id));
    operation.createdDate = TestAppContext::start.addSecs(-600);
    operation.lastUpdatedDate = operation.createdDate;
    rig.context().bulkOperationDatabaseService().saveOperation(operation);
}

} // namespace

QString hostileMarker()
{
    return u"<img src="_s;
}

QString hostileText(const QUrl& server, const QString& field)
{
    const QString base = server.toString();
    return u"%1 <img src=\"%2/%3.gif\"> <a href=\"%2/%3\">link</a> <b>bold</b> <font size=7>big</font> &amp; "_s.arg(
               field, base, QString(field).replace(u' ', u'-'))
           + u"Long"_s.repeated(500);
}

void fillHostileState(TestAppContext& rig, const QUrl& server)
{
    AppState& state = rig.context().appState();
    QList<EmailAccount> accounts = sampleAccounts({u"A"_s, u"B"_s});
    accounts[0].displayName = hostileText(server, u"account"_s);
    accounts[1].displayName = hostileText(server, u"account"_s);
    accounts[1].provider = EmailProvider::gmail;
    state.accounts()->setAccounts(accounts);

    QList<EmailCategory> categories = sampleCategories({hostileText(server, u"category"_s), u"Newsletters"_s});
    categories[0].description = hostileText(server, u"description"_s);
    categories[0].colorHex = u"#007AFF"_s;
    state.preferences()->setCategories(categories);
    const QString category = categories.constFirst().name;
    state.preferences()->setCustomLabels(
        {{QUuid::createUuid(), hostileText(server, u"label"_s), CustomLabel::LabelCategory::professional,
          CodableColor{0.35, 0.34, 0.84, 1.0}, u"person.2"_s}});

    const QList<Email> thread = hostileThread(server, category);
    for (const Email& email : thread)
        rig.context().databaseService().saveEmail(email);
    QList<Email> emails{thread.constLast()};
    for (int i = 0; i < messageCount; ++i) {
        Email email = hostileMessage(server, u"m%1@%2"_s.arg(i).arg(i % 3 ? u"A"_s : u"B"_s),
                                     i % 4 == 3 ? u"Newsletters"_s : category, 2 + i * 5);
        email.customLabelIds = {state.preferences()->customLabels().constFirst().id};
        emails.append(email);
    }
    state.mail()->setEmails(emails);
    addTasks(rig, emails, server);
    addSenders(rig, server);
    addHistory(rig, accounts);
    rig.ollama.setModels({{hostileText(server, u"model"_s), 1}});
}

} // namespace qm::test
