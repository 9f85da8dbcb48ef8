/*
 * Builds the parts of the application state, connects them and carries a few values over a
 * restart. Construction creates every part first, then takes up the notice and fetch window left
 * in the settings, then wires the mail counts to their sources and passes account changes on to
 * the mail. The two keep functions write what the next construction reads and removes, so both
 * sides must agree on keys and field names.
 */
#include "state/AppState.h"

#include "core/AppLogger.h"
#include "core/Error.h"
#include "core/JsonCoding.h"
#include "platform/SettingsStore.h"
#include "services/content/ConversationService.h"

#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailCounts.h"
#include "state/mail/MailCountsFeed.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/settings/StoredJson.h"
#include "state/tasks/TaskState.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Named before the notice had an alert of its own; it has only ever held a
// restore's notice.
constexpr QStringView keptNoticeKey = u"settingsWarningAfterRestart";
constexpr QStringView keptFetchWindowKey = u"fetchWindowAfterRestart";

// The window a run kept for this start, taken up once.
void takeUpKeptFetchWindow(SettingsStore& settings, SelectionState& selection)
{
    const QString key = keptFetchWindowKey.toString();
    // No entry is the ordinary start, so it is not logged as an error.
    if (!settings.contains(key))
        return;
    try {
        if (const std::optional<QJsonValue> kept = StoredJson::read(settings, key)) {
            const JsonReader r(StoredJson::object(*kept, key));
            // All four fields are read before the first setter runs, so a value that throws leaves
            // the selection untouched instead of half restored.
            const qint64 maxEmails = r.integer(u"maxEmailsToFetch");
            const QDateTime start = r.date(u"startDate");
            const QDateTime end = r.date(u"endDate");
            const bool byHand = r.boolean(u"windowSetByHand");
            // The number is read as 64 bits and must fit an int: where int has 32 bits, 2147483648
            // is rejected here rather than changed by the cast below.
            if (maxEmails < std::numeric_limits<int>::min() || maxEmails > std::numeric_limits<int>::max())
                throw JsonDecodeError(JsonDecodeError::Code::invalidValue, u"maxEmailsToFetch"_s);
            selection.setMaxEmailsToFetch(int(maxEmails));
            selection.setFetchWindow(start, end, byHand);
        }
    } catch (const std::exception& error) {
        AppLogger::general().error(u"The fetch window kept across the restart could not be read: %1"_s,
                                   errorDescription(error));
    }
    // This also runs after a failed read, so an unreadable entry is logged at one start and not at
    // every later one.
    settings.remove(key);
}

} // namespace

// Members are built in the order the header declares them, whatever the order written here, and
// destroyed in reverse. The mail counts therefore go before the parts that feed them, and the mail
// state, as the receiver of the account signal, is disconnected before the accounts are destroyed.
AppState::AppState(const Services& services, bool autoLoad, QObject* parent)
    : QObject(parent)
    , m_settings(services.settings)
    , m_autoLoad(autoLoad)
    , m_processing(std::make_unique<ProcessingState>())
    , m_accounts(std::make_unique<AccountsState>(services.settings, services.database))
    , m_preferences(std::make_unique<Preferences>(services.settings, services.keychain, services.encryption,
                                                  services.quota, services.http, services.endpoints, services.clock,
                                                  services.timeZone))
    , m_mail(std::make_unique<MailState>(
          services.database, services.encryption, services.settings, services.settingsFolder,
          MailStateOptions{.summarizer = &ConversationService::batchConversationSummaries}))
    , m_tasks(std::make_unique<TaskState>(services.tasks, services.settings, services.clock))
    , m_selection(std::make_unique<SelectionState>(services.clock))
    , m_counts(std::make_unique<MailCounts>())
{
    if (!services.settings.loadError().isEmpty())
        m_processing->setSettingsWarning(services.settings.loadError());
    // A notice the last run could not show before it restarted, shown once.
    if (const std::optional<QString> kept = services.settings.string(keptNoticeKey.toString())) {
        m_processing->setRestoreNotice(*kept);
        services.settings.remove(keptNoticeKey.toString());
    }
    takeUpKeptFetchWindow(services.settings, *m_selection);
    // Feeding has to wait for the constructor body, where all the parts it refers to exist.
    feedMailCounts(*m_counts, *m_mail, *m_tasks, *m_accounts, *m_preferences);
    // The reload merge keeps only the mail of connected accounts.
    connect(m_accounts.get(), &AccountsState::accountsChanged, m_mail.get(),
            [this] { m_mail->setActiveAccounts(m_accounts->accounts()); });
}

// Defined here because the header only forward-declares the parts, and a unique_ptr needs the
// complete type to delete what it owns.
AppState::~AppState() = default;

void AppState::saveSettings()
{
    m_accounts->saveSettings();
    m_preferences->saveSettings();
}

void AppState::keepRestoreNoticeAcrossRestart(const QString& text)
{
    m_processing->setRestoreNotice(text);
    // There is one slot, so a later notice replaces an earlier one that has not been taken up.
    m_settings.setString(keptNoticeKey.toString(), text);
}

void AppState::keepFetchWindowAcrossRestart()
{
    const SelectionState& selection = *m_selection;
    // These names are the ones takeUpKeptFetchWindow asks for; renaming one here alone would make
    // the kept window unreadable at the next start.
    const QJsonObject kept = JsonWriter()
                                 .set(u"maxEmailsToFetch", selection.maxEmailsToFetch())
                                 .set(u"startDate", selection.startDate())
                                 .set(u"endDate", selection.endDate())
                                 .set(u"windowSetByHand", selection.isWindowSetByHand())
                                 .object();
    StoredJson::write(m_settings, keptFetchWindowKey.toString(), kept);
}

} // namespace qm
