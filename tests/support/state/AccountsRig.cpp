#include "state/AccountsRig.h"

#include "platform/PendingWork.h"

#include "WaitForTask.h"
#include "helpers/TestHelpers.h"
#include "security/KeptRefreshToken.h"
#include "state/MailSamples.h"

#include "core/UuidText.h"
#include "services/sync/SyncStateTable.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"

#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

AuthenticationService::Options signInOptions(const Endpoints& endpoints, FakeBrowser& browser, const Clock& clock)
{
    AuthenticationService::Options options;
    options.endpoints = endpoints;
    options.microsoftClientId = u"7f1e2d3c-0000-4000-8000-123456789abc"_s;
    options.googleClientId = u"1234-abcdef.apps.googleusercontent.com"_s;
    options.browser = browser.opener();
    options.clock = clock;
    return options;
}

Endpoints withGemini(Endpoints endpoints, const std::optional<QUrl>& gemini)
{
    if (gemini)
        endpoints.gemini = *gemini;
    return endpoints;
}

} // namespace

const QDateTime AccountsRig::start(QDate(2025, 6, 15), QTime(12, 0), QTimeZone::utc());

AccountsRig::AccountsRig(bool identityReachable, const std::optional<QUrl>& gemini)
    : settings(folder.filePath(u"preferences.json"_s))
    , passwords(keychain, owner, settings, false)
    , keychainService(keychain, passwords, false)
    , encryption(passwords, false)
    , database(encryption, folder.filePath(u"QuillmarshModel.sqlite"_s), false, clock.clock())
    , taskStore(database, clock.clock())
    , quota(settings, clock.clock())
    , endpoints(withGemini(identity.endpoints(), gemini))
    , authentication(http, router,
                     signInOptions(identityReachable ? identity.endpoints() : unreachable(), browser, clock.clock()))
    , accessTokens(authentication, clock.clock())
    , appState(std::make_unique<AppState>(AppState::Services{settings, keychainService, encryption, database, taskStore,
                                                             quota, http, endpoints, folder.path(), clock.clock()},
                                          false))
    , refreshTokens(keychainService, *appState->processing(), sleeper.sleeper())
    , removal(AccountRemoval::Parts{*appState->accounts(), *appState->mail(), *appState->tasks(),
                                    *appState->preferences(), *appState->processing(), newsletterScan},
              AccountRemoval::Services{keychainService, deletion, settings, [this](const QUuid& accountId) {
                                           SyncStateTable(settings).forget(json::uuidText(accountId));
                                       }})
{
    waitForTask(passwords.setupApplicationPassword());
}

AccountsRig::~AccountsRig()
{
    PendingWork::finishAll();
    appState->mail()->flushCaches();
}

EmailAccount AccountsRig::account(const QString& letter, EmailProvider provider)
{
    EmailAccount account = sampleAccount(letter);
    account.provider = provider;
    account.isAuthenticated = true;
    account.accessToken = u"access-"_s + letter;
    account.refreshToken = u"refresh-"_s + letter;
    account.tokenExpiry = start.addSecs(3600);
    return account;
}

std::optional<QString> AccountsRig::storedRefreshToken(const QUuid& accountId)
{
    const std::optional<KeptRefreshToken> kept = KeptRefreshToken::read(keychain, passwords, accountId);
    return kept ? std::optional(kept->token) : std::nullopt;
}

void AccountsRig::storeRefreshToken(const EmailAccount& account, const QString& token)
{
    waitForTask(keychainService.saveToken(token, account.id, TokenType::refreshToken, account.provider));
}

void AccountsRig::connect(const QList<EmailAccount>& accounts)
{
    appState->accounts()->setAccounts(accounts);
    for (const EmailAccount& account : accounts) {
        if (account.refreshToken)
            storeRefreshToken(account, *account.refreshToken);
    }
    appState->accounts()->saveSettings();
}

} // namespace qm::test
