/*
 * Loads the main window while the app is unlocking and works the lock screen by key presses. An
 * authentication request is left waiting on a PamOwnerAuthenticator whose password check is a
 * lambda. What is typed goes from the password field through the authenticator's answered signal
 * to that check, and the waiting task ends with the outcome each row expects.
 */
#include "TestMain.h"
#include "WaitForTask.h"
#include "app/TestAppContext.h"

#include "platform/PamOwnerAuthenticator.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "ui/ImportQmlModules.h"
#include "ui/common/UiSetup.h"
#include "ui/state/UiContext.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>

namespace tst_lockscreenkeys {

using namespace qm;
using namespace Qt::StringLiterals;
using Outcome = OwnerAuthenticationOutcome;

namespace {

// The test types this one Latin-1 character at a time, so it must stay within characters a key
// click can send.
const QString ownerPassword = u"s3cret"_s;

std::unique_ptr<PamOwnerAuthenticator> ownerCheck()
{
    return std::make_unique<PamOwnerAuthenticator>(u"owner"_s, [](const QString&, const QString& password) {
        return password == ownerPassword ? OwnerAuthenticationResult::succeeded()
                                         : OwnerAuthenticationResult::failedWith(u"The password is incorrect."_s);
    });
}

} // namespace

// The lock screen as its user drives it: typing into the focused field,
// Return to unlock and Escape to give up.
class TestLockScreenKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<Outcome>("outcome");
        QTest::addRow("Return unlocks") << ownerPassword << Qt::Key_Return << Outcome::success;
        QTest::addRow("Return with a wrong password") << u"guess"_s << Qt::Key_Return << Outcome::failed;
        // The correct password is typed here, so the cancelled outcome can only come from the key
        // and not from a failed check.
        QTest::addRow("Escape cancels") << ownerPassword << Qt::Key_Escape << Outcome::cancelled;
    }

    void keys()
    {
        QFETCH(QString, typed);
        QFETCH(Qt::Key, key);
        QFETCH(Outcome, outcome);

        auto check = ownerCheck();
        // Taken before the pointer is moved into the rig. The object itself stays where it is and
        // only changes owner, so the reference remains valid.
        PamOwnerAuthenticator& owner = *check;
        test::TestAppContext rig(std::move(check));
        rig.context().appState().processing()->setIsUnlocking(true);
        // The task starts at once and stays pending until the lock screen answers; it is kept so
        // that its result can be read at the end.
        QCoro::Task<OwnerAuthenticationResult> unlocking = owner.authenticate(u"unlock"_s);

        // Declared before the engine, so it is destroyed after it and outlives the QML objects.
        const UiContext ui(rig.context());
        QQmlApplicationEngine engine;
        prepareEngine(engine);
        engine.load(mainWindowUrl());
        QCOMPARE(engine.rootObjects().size(), 1);
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
        QVERIFY(window);
        // Key presses go to the focused item, which needs an active window.
        QVERIFY(QTest::qWaitForWindowActive(window));

        QSignalSpy answered(&owner, &PamOwnerAuthenticator::answered);
        // Return on an empty field hands nothing over.
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(answered.size(), 0);

        auto* field = window->findChild<QObject*>(u"passwordField"_s);
        QVERIFY(field);
        for (const char letter : typed.toLatin1())
            QTest::keyClick(window, letter);
        QCOMPARE(field->property("text").toString(), typed);
        QTest::keyClick(window, key);
        // Either key empties the field, so the password does not stay on screen.
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(answered.size(), 1);
        // The second argument of the signal carries the password. Escape passes an empty one
        // although the field had text.
        QCOMPARE(answered.constFirst().at(1).toString(), key == Qt::Key_Return ? typed : QString());
        QCOMPARE(test::waitForTask(std::move(unlocking)).outcome, outcome);
    }
};

QM_TEST_GUI_MAIN(TestLockScreenKeys)

} // namespace tst_lockscreenkeys

#include "tst_lockscreenkeys.moc"
