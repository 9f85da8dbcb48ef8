#pragma once

#include "StateWait.h"
#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/tasks/TaskState.h"
#include "ui/SceneObjects.h"
#include "ui/common/UiSetup.h"
#include "ui/reading/EmailWindowService.h"

#include <QQmlApplicationEngine>
#include <QTest>
#include <QtQml/qqml.h>

namespace qm::test {

// The Gmail account "C", signed in for an hour from the rig's start: a sync
// reaches the rig's fake Gmail with it.
inline EmailAccount signedInGmailAccount()
{
    EmailAccount account = sampleAccount(QStringLiteral("C"));
    account.provider = EmailProvider::gmail;
    account.isAuthenticated = true;
    account.accessToken = QStringLiteral("access-c");
    account.refreshToken = QStringLiteral("refresh-c");
    account.tokenExpiry = TestAppContext::start.addSecs(3600);
    return account;
}

// What the main window's lists show: a signed-in Gmail account "C" with the
// messages m1 to m3, the newsletters n1 to n3 and a task for each message.
inline void fillScreens(TestAppContext& rig)
{
    AppState& state = rig.context().appState();
    state.accounts()->setAccounts({signedInGmailAccount()});
    state.mail()->setEmails(sampleMessages({QStringLiteral("m1@C:Other"), QStringLiteral("m2@C:Other"),
                                            QStringLiteral("m3@C:Other"), QStringLiteral("n1@C:Newsletters"),
                                            QStringLiteral("n2@C:Newsletters"), QStringLiteral("n3@C:Newsletters")}));
    state.tasks()->setTasks({sampleTask(QStringLiteral("a"), QStringLiteral("m1@C"), TaskStage::inbox),
                             sampleTask(QStringLiteral("b"), QStringLiteral("m2@C"), TaskStage::inbox),
                             sampleTask(QStringLiteral("c"), QStringLiteral("m3@C"), TaskStage::next)});
}

// The main window loaded into `engine` and shown, at `size` when one is
// given, else at its smallest; none when it does not load.
inline QQuickWindow* showMainWindow(QQmlApplicationEngine& engine, QSize size = {})
{
    engine.load(mainWindowUrl());
    if (engine.rootObjects().size() != 1)
        return nullptr;
    auto* main = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!main)
        return nullptr;
    main->resize(size.isValid() ? size : main->minimumSize());
    const QSize shown = main->size();
    const bool laidOut =
        QTest::qWaitForWindowExposed(main)
        && QTest::qWaitFor([main, shown] { return sceneRoot(*main)->size() == QSizeF(shown); }, qm::test::stateWait);
    return laidOut ? main : nullptr;
}

// The message window of `id` ("m1" unless told) of account "C", opened as a
// list opens it.
inline QQuickWindow* openMessageWindow(QQmlEngine& engine, const QString& id = QStringLiteral("m1"))
{
    auto* windows =
        engine.singletonInstance<EmailWindowService*>(qmlTypeId("Quillmarsh.Reading", 1, 0, "EmailWindowService"));
    if (!windows)
        return nullptr;
    windows->open({id, sampleAccountId(QStringLiteral("C"))});
    QQuickWindow* window = nullptr;
    return QTest::qWaitFor([&window] { return (window = shownWindow(QStringLiteral("emailWindow"))) != nullptr; },
                           qm::test::stateWait)
               ? window
               : nullptr;
}

} // namespace qm::test
