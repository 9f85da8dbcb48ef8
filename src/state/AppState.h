#pragma once

#include "core/Clock.h"

#include <QObject>
#include <QTimeZone>

#include <memory>

Q_MOC_INCLUDE("state/accounts/AccountsState.h")
Q_MOC_INCLUDE("state/mail/MailCounts.h")
Q_MOC_INCLUDE("state/mail/MailState.h")
Q_MOC_INCLUDE("state/settings/Preferences.h")
Q_MOC_INCLUDE("state/ProcessingState.h")
Q_MOC_INCLUDE("state/SelectionState.h")
Q_MOC_INCLUDE("state/tasks/TaskState.h")

namespace qm {

class AccountsState;
class DatabaseService;
class EncryptionService;
class GeminiQuotaService;
class HttpClient;
class KeychainService;
class MailCounts;
class MailState;
class Preferences;
class ProcessingState;
class SelectionState;
class SettingsStore;
class TaskDatabaseService;
class TaskState;
struct Endpoints;

// The program's one application state: the owner of its parts, each an
// observable object of its own, which screens and services reach through
// the properties below. It holds no field itself; operations that span parts
// are classes of their own that take the parts they need.
//
// Building it reads no setting, writes none, and touches neither the
// keychain nor the store; it only passes on, as the processing state's
// settings warning, why the settings document could not be read when the
// settings store opened it, and takes up what the last run handed over
// across its own restart. Main thread only.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qm::Preferences* preferences READ preferences CONSTANT)
    Q_PROPERTY(qm::AccountsState* accounts READ accounts CONSTANT)
    Q_PROPERTY(qm::MailState* mail READ mail CONSTANT)
    Q_PROPERTY(qm::TaskState* tasks READ tasks CONSTANT)
    Q_PROPERTY(qm::ProcessingState* processing READ processing CONSTANT)
    Q_PROPERTY(qm::SelectionState* selection READ selection CONSTANT)
    Q_PROPERTY(qm::MailCounts* counts READ counts CONSTANT)

public:
    // What the parts work on; each must outlive the state.
    struct Services
    {
        SettingsStore& settings;
        KeychainService& keychain;
        EncryptionService& encryption;
        DatabaseService& database;
        TaskDatabaseService& tasks;
        GeminiQuotaService& quota;
        HttpClient& http;
        const Endpoints& endpoints;
        // Where the settings document lives; the large mail caches are kept
        // beside it in files of their own.
        QString settingsFolder;
        Clock clock;
        QTimeZone timeZone = QTimeZone::systemTimeZone();
    };

    // `autoLoad` says whether the start-up sequence is to run once the state
    // is built; the program passes true, tests that arrange the state
    // themselves false.
    AppState(const Services& services, bool autoLoad, QObject* parent = nullptr);
    ~AppState() override;

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    [[nodiscard]] bool autoLoad() const { return m_autoLoad; }

    [[nodiscard]] Preferences* preferences() const { return m_preferences.get(); }
    [[nodiscard]] AccountsState* accounts() const { return m_accounts.get(); }
    [[nodiscard]] MailState* mail() const { return m_mail.get(); }
    [[nodiscard]] TaskState* tasks() const { return m_tasks.get(); }
    [[nodiscard]] ProcessingState* processing() const { return m_processing.get(); }
    [[nodiscard]] SelectionState* selection() const { return m_selection.get(); }
    // The counts and tab badges, following the mail, tasks, accounts and categories.
    [[nodiscard]] MailCounts* counts() const { return m_counts.get(); }

    // Writes every setting that has no observer of its own: the accounts and
    // the preferences. The mail caches save themselves on every change.
    void saveSettings();

    // Shows `text` as the restore notice now and, when the program starts
    // again before the user could read it, once more at that start.
    void keepRestoreNoticeAcrossRestart(const QString& text);
    // Keeps the fetch window and the messages-per-sync limit, which live in
    // memory only, for the next start, which takes them up once: a restart
    // the program makes itself loses neither.
    void keepFetchWindowAcrossRestart();

private:
    SettingsStore& m_settings;
    const bool m_autoLoad;
    // In the order they depend on each other: mail reloads report through
    // the processing state and follow the accounts.
    std::unique_ptr<ProcessingState> m_processing;
    std::unique_ptr<AccountsState> m_accounts;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<MailState> m_mail;
    std::unique_ptr<TaskState> m_tasks;
    std::unique_ptr<SelectionState> m_selection;
    std::unique_ptr<MailCounts> m_counts;
};

} // namespace qm
