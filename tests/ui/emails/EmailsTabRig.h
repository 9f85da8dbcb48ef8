/*
 * Builds the emails tab for tests on top of the fake program graph, in a plain form and in one
 * whose sign-in can succeed. Both rely on member order: the graph comes first, each later member
 * is built from those above it, and destruction runs the other way.
 */
#pragma once

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "services/auth/AccessTokens.h"
#include "services/auth/AuthenticationService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountReauthentication.h"
#include "state/accounts/AccountsState.h"
#include "state/settings/Preferences.h"
#include "ui/emails/EmailsTabModel.h"
#include "ui/state/UiContext.h"

namespace qm::test {

// The emails tab over the program's graph of fakes.
struct EmailsTabRig
{
    TestAppContext rig;
    UiContext ui{rig.context()};
    EmailsTabModel model;

    AppState& state() { return rig.context().appState(); }
    QList<EmailCategory> categories() { return state().preferences()->categories(); }
};

// Sets the provider on a sample account, so a test can choose which sign-in service the account
// belongs to.
inline EmailAccount tabAccount(const QString& letter, EmailProvider provider = EmailProvider::office365)
{
    EmailAccount account = sampleAccount(letter);
    account.provider = provider;
    return account;
}

// The tab over the program's graph, with a sign-in that has client
// identifiers (the test host's has none), so that a renewal can succeed.
struct SigningInEmailsTabRig
{
    // Static, with the graph passed in, because it runs while the members are still being built.
    // The endpoints, the browser and the clock all come from the fakes.
    static AuthenticationService::Options signInOptions(TestAppContext& rig)
    {
        using namespace Qt::StringLiterals;
        AuthenticationService::Options options;
        options.endpoints = rig.identity.endpoints();
        options.microsoftClientId = u"7f1e2d3c-0000-4000-8000-123456789abc"_s;
        options.googleClientId = u"1234-abcdef.apps.googleusercontent.com"_s;
        options.browser = rig.browser().opener();
        options.clock = rig.clock.clock();
        return options;
    }

    // Also called by the initialisers below; that works because it touches only rig, which is
    // built first.
    AppState& state() { return rig.context().appState(); }

    TestAppContext rig;
    UiContext ui{rig.context()};
    AuthenticationService signIn{rig.context().httpClient(), rig.context().authCallbackRouter(), signInOptions(rig)};
    // Shares the clock with signIn, so both judge time by the same source.
    AccessTokens tokens{signIn, rig.clock.clock()};
    AccountReauthentication reauthentication{*state().accounts(),
                                             *state().processing(),
                                             signIn,
                                             tokens,
                                             rig.context().keychainService(),
                                             rig.context().refreshTokenPersistence()};
    // Takes the local reauthentication, and with it the sign-in above; the other dependencies come
    // from the graph.
    EmailsTabModel model{EmailsTabModel::Dependencies{
        state(), rig.context().emailProcessor(), rig.context().manualSyncRun(), rig.context().networkMonitor(),
        rig.context().settings(), reauthentication, rig.context().refreshTokenPersistence(),
        rig.context().messageActions(), rig.context().paneFilterMaker(), rig.context().ollamaServiceFactory(),
        rig.clock.clock()}};
};

} // namespace qm::test
