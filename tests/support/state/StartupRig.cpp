#include "state/StartupRig.h"

#include "platform/PendingWork.h"

#include "WaitForTask.h"
#include "security/KeptRefreshToken.h"

#include "core/JsonCoding.h"
#include "core/UuidText.h"
#include "services/sync/SyncStateTable.h"
#include "state/mail/MailState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace qm::test {

const QDateTime StartupRig::start{QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc()};

StartupRig::StartupRig(const std::function<void(AuthenticationService::Options&)>& adjust)
    : settings(settingsPath())
    , passwords(keychain, owner, settings, false)
    , keys(keychain, passwords, false)
    , encryption(passwords, false)
    , database(encryption, storePath(), false, clock.clock())
    , tasks(database, clock.clock())
    , bulkOperations(database, clock.clock())
    , newsletterSenders(database, clock.clock())
    , migration(database, settings, sleeper.sleeper())
    , backups(database)
    , quota(settings, clock.clock())
{
    AuthenticationService::Options signIn;
    signIn.endpoints = identity.endpoints();
    signIn.clock = clock.clock();
    if (adjust)
        adjust(signIn);
    authentication = std::make_unique<AuthenticationService>(http, router, signIn);
    accessTokens = std::make_unique<AccessTokens>(*authentication, clock.clock());
    const AppState::Services parts{settings, keys, encryption,       database,      tasks,
                                   quota,    http, signIn.endpoints, folder.path(), clock.clock()};
    state = std::make_unique<AppState>(parts, false);
    persistence = std::make_unique<RefreshTokenPersistence>(keys, *state->processing(), sleeper.sleeper());
    recorder = std::make_unique<TokenRenewalRecorder>(*accessTokens, *state->accounts(), *persistence);
    fetch = std::make_unique<EmailFetchService>(http, *accessTokens, keys);
    authErrors = std::make_unique<AuthErrorTriage>(*state->processing());
    bulk = std::make_unique<BulkOperationService>(
        BulkOperationService::Parts{*state->mail(), *state->accounts(), *state->processing()},
        BulkOperationService::Services{bulkOperations, *fetch, *persistence, *authErrors, sleeper.sleeper(),
                                       clock.clock()});
    senderScan = std::make_unique<NewsletterSenderScan>(*state->mail(), *state->preferences(), newsletterSenders);
    removal = std::make_unique<AccountRemoval>(
        AccountRemoval::Parts{*state->accounts(), *state->mail(), *state->tasks(), *state->preferences(),
                              *state->processing(), *senderScan},
        AccountRemoval::Services{keys, deletion, settings, [this](const QUuid& accountId) {
                                     SyncStateTable(settings).forget(json::uuidText(accountId));
                                 }});
    taskService = std::make_unique<TaskService>(tasks, database, *fetch, *persistence, clock.clock());
    bulkResume = std::make_unique<BulkOperationResume>(
        BulkOperationResume::Services{*bulk, bulkOperations, *taskService, database},
        BulkOperationResume::Parts{*state->mail(), *state->tasks(), *state->processing()});
    const StartupSequence::Services services{network,     passwords,      keys,        database,     tasks,
                                             migration,   bulkOperations, *bulkResume, backups,      *accessTokens,
                                             *senderScan, *taskService,   *removal,    clock.clock()};
    sequence = std::make_unique<StartupSequence>(*state, services);
}

StartupRig::~StartupRig()
{
    PendingWork::finishAll();
    // The mail caches are written off the main thread; let them land while
    // the folder still exists.
    if (state)
        state->mail()->flushCaches();
}

void StartupRig::loadSettings()
{
    waitForTask(sequence->loadSettings());
}

void StartupRig::setUpMasterKey()
{
    waitForTask(passwords.setupApplicationPassword());
}

void StartupRig::storeAccounts(const QList<EmailAccount>& accounts)
{
    QJsonArray array;
    for (const EmailAccount& account : accounts)
        array.append(account.toSettingsJson());
    settings.setData(u"accounts"_s, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void StartupRig::storeRefreshToken(const EmailAccount& account, const QString& token)
{
    waitForTask(keys.saveToken(token, account.id, TokenType::refreshToken, account.provider));
}

std::optional<QString> StartupRig::storedRefreshToken(const QUuid& accountId)
{
    const std::optional<KeptRefreshToken> kept = KeptRefreshToken::read(keychain, passwords, accountId);
    return kept ? std::optional(kept->token) : std::nullopt;
}

EmailAccount StartupRig::account(const QString& address, EmailProvider provider,
                                 const std::optional<QString>& loginEmail)
{
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.email = address;
    account.loginEmail = loginEmail;
    account.provider = provider;
    account.displayName = address.section(u'@', 0, 0);
    account.isAuthenticated = true;
    return account;
}

} // namespace qm::test
