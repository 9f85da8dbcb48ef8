#include "TestMain.h"
#include "app/TestAppContext.h"
#include "state/AccountsRig.h"
#include "state/MailSamples.h"

#include "platform/SettingsStore.h"
#include "services/llm/SystemInfoSource.h"
#include "state/accounts/AccountAddition.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "ui/onboarding/OnboardingProgressModel.h"
#include "ui/onboarding/OnboardingViewModel.h"
#include "ui/onboarding/OnboardingWindowModel.h"
#include "ui/settings/AccountSetupModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace tst_onboardingwindow {

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

const QString completedKey = u"hasCompletedOnboarding"_s;
const QString initialSyncKey = u"needsInitialSync"_s;

// A first run on a new profile: nothing recorded yet.
struct FirstRunWindow
{
    FirstRunWindow()
    {
        rig.context().settings().remove(completedKey);
        window = std::make_unique<OnboardingWindowModel>(OnboardingWindowModel::Dependencies{
            rig.context().onboardingServices(), rig.context().appState(), rig.context().accountAddition()});
    }

    OnboardingViewModel& flow() { return *window->viewModel(); }
    Preferences& preferences() { return *rig.context().appState().preferences(); }
    [[nodiscard]] std::optional<bool> completed() { return rig.context().settings().boolValue(completedKey); }
    // What the settings document on disk holds under `key`.
    [[nodiscard]] std::optional<bool> saved(const QString& key)
    {
        return SettingsStore(rig.context().settings().filePath()).boolValue(key);
    }

    // Forward to `step`, the system check finished on the way.
    void walkTo(OnboardingStep step)
    {
        while (flow().currentStep() != step) {
            flow().nextStep();
            QTRY_VERIFY(!flow().isLoading());
        }
    }

    void addAccountEarlier() { rig.context().accountAddition().addAccount(sampleAccount(u"A"_s)); }

    TestAppContext rig;
    std::unique_ptr<OnboardingWindowModel> window;
};

// The first run's account page over the add-account sheet, signing in
// against the fake identity platform through the fake browser.
struct SignInRig
{
    SignInRig()
        : addition(*accounts.state().accounts(), *accounts.state().tasks(), *accounts.state().preferences(),
                   accounts.refreshTokens)
        , source(
              accounts.http, [] { return u"http://127.0.0.1:9"_s; },
              [] {
        return MachineFacts{16'000'000'000ULL, 0, 100'000'000'000ULL, u"Debian GNU/Linux 12"_s};
              })
    , window({{source, *accounts.state().preferences(), accounts.settings, accounts.http, {}, accounts.clock.clock()},
              accounts.state(),
              addition})
    , sheet(accounts.authentication, addition)
    {
        QObject::connect(&sheet, &AccountSetupModel::accountAdded, &window, &OnboardingWindowModel::accountAdded);
    }

    AccountsRig accounts;
    AccountAddition addition;
    SystemInfoSource source;
    OnboardingWindowModel window;
    AccountSetupModel sheet;
};

QString stateName(OnboardingProgressModel::State state)
{
    switch (state) {
    case OnboardingProgressModel::State::Complete:
        return u"done"_s;
    case OnboardingProgressModel::State::Current:
        return u"current"_s;
    case OnboardingProgressModel::State::Upcoming:
        return u"upcoming"_s;
    }
    return {};
}

// The bar as one line: each item's state, number and title, "-" for a line after it.
QString barText(const OnboardingProgressModel& bar)
{
    QStringList items;
    for (int row = 0; row < bar.rowCount(); ++row) {
        const QModelIndex index = bar.index(row);
        const auto state = OnboardingProgressModel::State(bar.data(index, OnboardingProgressModel::StateRole).toInt());
        items.append(
            u"%1 %2 %3%4"_s.arg(stateName(state), bar.data(index, OnboardingProgressModel::NumberRole).toString(),
                                bar.data(index, OnboardingProgressModel::TitleRole).toString(),
                                bar.data(index, OnboardingProgressModel::IsLastRole).toBool() ? u""_s : u" -"_s));
    }
    return items.join(u" "_s);
}

} // namespace

class TestOnboardingWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void progressBar_data()
    {
        QTest::addColumn<OnboardingStep>("step");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("bar");

        const QString allUpcoming = u"upcoming 1 System Check - upcoming 2 AI Setup - upcoming 3 Email Account"_s;
        QTest::addRow("welcome") << OnboardingStep::welcome << false << allUpcoming;
        QTest::addRow("system check") << OnboardingStep::systemCheck << true
                                      << u"current 1 System Check - upcoming 2 AI Setup - upcoming 3 Email Account"_s;
        QTest::addRow("model set-up") << OnboardingStep::llmSetup << true
                                      << u"done 1 System Check - current 2 AI Setup - upcoming 3 Email Account"_s;
        QTest::addRow("account") << OnboardingStep::accountSetup << true
                                 << u"done 1 System Check - done 2 AI Setup - current 3 Email Account"_s;
    }

    void progressBar()
    {
        QFETCH(OnboardingStep, step);
        QFETCH(bool, shown);
        QFETCH(QString, bar);

        FirstRunWindow w;
        OnboardingProgressModel progress;
        QAbstractItemModelTester tester(&progress);
        progress.setViewModel(&w.flow());
        w.walkTo(step);
        QCOMPARE(w.window->showsProgressBar(), shown);
        QCOMPARE(barText(progress), bar);
        QCOMPARE(OnboardingProgressModel::title(OnboardingStep::welcome), u"Welcome"_s);
        QCOMPARE(OnboardingProgressModel::title(OnboardingStep::complete), u"Complete"_s);
    }

    // Going back to the welcome hides the bar again.
    void backToTheWelcomeHidesTheBar()
    {
        FirstRunWindow w;
        w.walkTo(OnboardingStep::systemCheck);
        QSignalSpy shown(w.window.get(), &OnboardingWindowModel::showsProgressBarChanged);
        w.flow().previousStep();
        QVERIFY(!w.window->showsProgressBar());
        QCOMPARE(shown.size(), 1);
    }

    void finish_data()
    {
        QTest::addColumn<bool>("withAccount");
        QTest::addRow("an account") << true;
        QTest::addRow("no account") << false;
    }

    // Leaving the account page: with an account the first sync is asked for
    // and saved before completion is recorded and the window ends.
    void finish()
    {
        QFETCH(bool, withAccount);
        FirstRunWindow w;
        if (withAccount)
            w.addAccountEarlier();
        const std::optional<bool> savedBefore = w.saved(initialSyncKey);
        QStringList events;
        connect(&w.preferences(), &Preferences::needsInitialSyncChanged, this, [&] {
            events.append(u"needsInitialSync %1, completed %2"_s.arg(w.preferences().needsInitialSync())
                              .arg(w.completed().value_or(false)));
        });
        connect(w.window.get(), &OnboardingWindowModel::ended, this, [&] {
            events.append(u"ended: saved sync %1, completed %2"_s.arg(w.saved(initialSyncKey).value_or(false))
                              .arg(w.completed().value_or(false)));
        });
        w.walkTo(OnboardingStep::accountSetup);

        w.flow().nextStep();

        const QStringList expected =
            withAccount ? QStringList{u"needsInitialSync 1, completed 0"_s, u"ended: saved sync 1, completed 1"_s}
                        : QStringList{u"ended: saved sync 0, completed 1"_s};
        QCOMPARE(events, expected);
        QVERIFY(w.window->hasEnded());
        QCOMPARE(w.saved(completedKey), true);
        if (!withAccount)
            QCOMPARE(w.saved(initialSyncKey), savedBefore);
    }

    // The shell clears the flag after the window closes; a second arrival
    // at the end neither sets it again nor ends the window twice.
    void oneFinishWhenTheStepIsSetTwice()
    {
        FirstRunWindow w;
        w.addAccountEarlier();
        QSignalSpy ended(w.window.get(), &OnboardingWindowModel::ended);
        w.walkTo(OnboardingStep::complete);
        QCOMPARE(ended.size(), 1);
        w.preferences().setNeedsInitialSync(false);

        w.flow().previousStep();
        w.flow().nextStep();
        QCOMPARE(w.flow().currentStep(), OnboardingStep::complete);
        QCOMPARE(ended.size(), 1);
        QVERIFY(!w.preferences().needsInitialSync());
    }

    void closeButton_data()
    {
        QTest::addColumn<OnboardingStep>("step");
        QTest::addRow("welcome") << OnboardingStep::welcome;
        QTest::addRow("system check") << OnboardingStep::systemCheck;
        QTest::addRow("model set-up") << OnboardingStep::llmSetup;
        QTest::addRow("account") << OnboardingStep::accountSetup;
    }

    // The close button records completion only: no first sync, even with an
    // account connected in this flow, and a later arrival at the end is no
    // second exit.
    void closeButton()
    {
        QFETCH(OnboardingStep, step);
        FirstRunWindow w;
        w.walkTo(step);
        w.window->accountAdded(sampleAccount(u"B"_s));
        QSignalSpy ended(w.window.get(), &OnboardingWindowModel::ended);

        w.window->close();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(w.completed(), true);
        QVERIFY(!w.preferences().needsInitialSync());
        QCOMPARE(w.flow().currentStep(), step);

        w.window->close();
        w.walkTo(OnboardingStep::complete);
        QCOMPARE(ended.size(), 1);
        QVERIFY(!w.preferences().needsInitialSync());
    }

    void signedInAccountShowsOnTheCard_data()
    {
        QTest::addColumn<EmailProvider>("provider");
        QTest::addColumn<QString>("sharedMailbox");
        QTest::addColumn<QString>("shownAddress");
        QTest::addColumn<QString>("shownProvider");

        QTest::addRow("Office 365") << EmailProvider::office365 << QString() << u"ada@contoso.com"_s << u"Office 365"_s;
        QTest::addRow("Gmail") << EmailProvider::gmail << QString() << u"ada@gmail.com"_s << u"Gmail"_s;
        QTest::addRow("shared mailbox") << EmailProvider::office365 << u"support@contoso.com"_s
                                        << u"support@contoso.com"_s << u"Office 365"_s;
    }

    // The sheet's sign-in reaches the card: the mailbox address, a shared
    // mailbox's own, and the provider's name.
    void signedInAccountShowsOnTheCard()
    {
        QFETCH(EmailProvider, provider);
        QFETCH(QString, sharedMailbox);
        QFETCH(QString, shownAddress);
        QFETCH(QString, shownProvider);

        SignInRig rig;
        rig.sheet.setSelectedProvider(provider);
        rig.sheet.setShowSharedMailboxField(!sharedMailbox.isEmpty());
        rig.sheet.setSharedMailboxEmail(sharedMailbox);
        QSignalSpy finished(&rig.sheet, &AccountSetupModel::finished);
        rig.sheet.authenticate();
        QVERIFY(finished.wait());

        const OnboardingViewModel& flow = *rig.window.viewModel();
        QVERIFY(flow.hasConnectedAccount());
        QCOMPARE(flow.connectedAccountEmail(), shownAddress);
        QCOMPARE(flow.connectedAccountProvider(), shownProvider);
        QCOMPARE(rig.accounts.state().accounts()->accounts().size(), 1);
        QCOMPARE(rig.accounts.state().accounts()->accounts().constFirst().email, shownAddress);
    }

    // A failed sign-in leaves the page as it was.
    void failedSignInChangesNothing()
    {
        SignInRig rig;
        rig.accounts.identity.denyAuthorization(u"access_denied"_s, u"The user declined."_s);
        QSignalSpy errors(&rig.sheet, &AccountSetupModel::errorMessageChanged);
        rig.sheet.authenticate();
        QVERIFY(errors.wait());
        QVERIFY(!rig.window.viewModel()->hasConnectedAccount());
        QVERIFY(rig.accounts.state().accounts()->accounts().isEmpty());
    }

    // The account the sheet connected is shown and kept; a duplicate of a
    // known one is shown all the same but kept once.
    void accountAddedIsShownAndKept()
    {
        FirstRunWindow w;
        w.walkTo(OnboardingStep::accountSetup);
        QVERIFY(!w.flow().hasConnectedAccount());
        EmailAccount shared = sampleAccount(u"A"_s);
        shared.email = u"support@contoso.com"_s;
        shared.loginEmail = u"ada@contoso.com"_s;
        w.window->accountAdded(shared);
        w.window->accountAdded(shared);
        QVERIFY(w.flow().hasConnectedAccount());
        QCOMPARE(w.flow().connectedAccountEmail(), u"support@contoso.com"_s);
        QCOMPARE(w.flow().connectedAccountProvider(), u"Office 365"_s);
        QCOMPARE(w.rig.context().appState().accounts()->accounts().size(), 1);

        EmailAccount gmail = sampleAccount(u"G"_s);
        gmail.provider = EmailProvider::gmail;
        w.window->accountAdded(gmail);
        QCOMPARE(w.flow().connectedAccountProvider(), u"Gmail"_s);
    }
};

QM_TEST_MAIN(TestOnboardingWindow)

} // namespace tst_onboardingwindow
#include "tst_onboardingwindow.moc"
