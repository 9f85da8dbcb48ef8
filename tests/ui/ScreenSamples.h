#pragma once

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "state/AccountsState.h"
#include "state/AppState.h"
#include "state/MailState.h"
#include "state/TaskState.h"

namespace qm::test {

// What the main window's lists show: a signed-in Gmail account "C" with the
// messages m1 to m3, the newsletters n1 to n3 and a task for each message.
inline void fillScreens(TestAppContext& rig)
{
    AppState& state = rig.context().appState();
    EmailAccount account = sampleAccount(QStringLiteral("C"));
    account.provider = EmailProvider::gmail;
    account.isAuthenticated = true;
    account.accessToken = QStringLiteral("access-c");
    account.refreshToken = QStringLiteral("refresh-c");
    account.tokenExpiry = TestAppContext::start.addSecs(3600);
    state.accounts()->setAccounts({account});
    state.mail()->setEmails(sampleMessages(
        {QStringLiteral("m1@C:Other"), QStringLiteral("m2@C:Other"), QStringLiteral("m3@C:Other"),
         QStringLiteral("n1@C:Newsletters"), QStringLiteral("n2@C:Newsletters"), QStringLiteral("n3@C:Newsletters")}));
    state.tasks()->setTasks({sampleTask(QStringLiteral("a"), QStringLiteral("m1@C"), TaskStage::inbox),
                             sampleTask(QStringLiteral("b"), QStringLiteral("m2@C"), TaskStage::inbox),
                             sampleTask(QStringLiteral("c"), QStringLiteral("m3@C"), TaskStage::next)});
}

} // namespace qm::test
