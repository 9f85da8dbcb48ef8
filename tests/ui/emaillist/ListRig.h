#pragma once

#include "WaitForTask.h"
#include "app/TestAppContext.h"
#include "log/LogCapture.h"
#include "state/BulkOperationRig.h"
#include "state/MailSamples.h"

#include "models/EmailCategory.h"
#include "models/EmailTask.h"
#include "services/store/DatabaseService.h"
#include "services/store/TaskDatabaseService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/EmailRecategorisation.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/emaillist/EmailListActions.h"
#include "ui/emaillist/EmailListViewModel.h"

#include <QSignalSpy>

namespace qm::test {

using namespace Qt::StringLiterals;

// The list over the program's graph on fakes: an Office 365 and a Gmail
// account, each with messages loaded and stored.
struct ListRig
{
    ListRig()
    {
        QList<EmailAccount> accounts{office, gmail};
        state().accounts()->setAccounts(accounts);
        QList<Email> emails =
            BulkOperationRig::messages(u"o"_s, 3, office) + BulkOperationRig::messages(u"g"_s, 2, gmail);
        for (const Email& email : std::as_const(emails))
            app.context().databaseService().saveEmail(email);
        state().mail()->setEmails(emails);
        list.setEmails(emails);
    }

    [[nodiscard]] AppState& state() { return app.context().appState(); }

    void select(const QStringList& ids)
    {
        for (const Email& email : list.emails()) {
            if (ids.contains(email.id))
                list.toggleSelection(email.id, email.providerAccountId.toString(QUuid::WithoutBraces));
        }
    }

    // Whether the Office 365 message `id` is hidden until the next manual run.
    [[nodiscard]] bool hidden(const QString& id)
    {
        return state().mail()->temporarilyExcludedEmailIds().contains({id, office.id});
    }

    [[nodiscard]] QSet<QString> stored()
    {
        return app.context().databaseService().fetchEmailIds(office.id)
               + app.context().databaseService().fetchEmailIds(gmail.id);
    }

    void addTask(const QString& id, const EmailAccount& account, TaskStage stage)
    {
        EmailTask task = EmailTask::create({id, account.id}, app.clock.clock());
        task.stage = stage;
        task.emailSubject = u"Subject of "_s + id;
        app.context().taskDatabaseService().saveTask(task);
        QList<EmailTask> tasks = state().tasks()->tasks();
        tasks.append(task);
        state().tasks()->setTasks(tasks);
    }

    TestAppContext app;
    EmailAccount office = MailServiceRig().office365Account();
    EmailAccount gmail = MailServiceRig().gmailAccount();
    double now = 100;
    EmailListViewModel list{EmailListViewModel::partsOf(app.context()), [this] {
                                EmailListViewModel::Services services = EmailListViewModel::servicesOf(app.context());
                                services.clock = [this] { return now; };
                                return services;
                            }()};
    QSignalSpy removed{&list.actions(), &EmailListActions::emailsRemoved};
    QSignalSpy finished{&list, &EmailListViewModel::actionFinished};
};

} // namespace qm::test
