#include "state/data/DataExportService.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"
#include "models/EmailAccount.h"
#include "services/data/DataImportError.h"
#include "services/store/AccountDataReassociation.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountRemoval.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void logSkipped(const ExportData::Skipped& skipped)
{
    if (!skipped.isEmpty())
        AppLogger::general().error(u"Import skipped entries that could not be read: %1"_s, pub(skipped.description()));
}

template <typename List, typename Pred>
bool containsIf(const List& list, Pred pred)
{
    return std::any_of(list.cbegin(), list.cend(), pred);
}

} // namespace

DataExportService::DataExportService(AppState& state, AccountDataReassociation& reassociation, AccountRemoval& removal,
                                     QString defaultOllamaBaseURL, Clock clock)
    : m_state(state)
    , m_reassociation(reassociation)
    , m_removal(removal)
    , m_defaultOllamaBaseURL(std::move(defaultOllamaBaseURL))
    , m_clock(clock)
{
}

ExportData DataExportService::currentData() const
{
    const Preferences& preferences = *m_state.preferences();
    const SelectionState& selection = *m_state.selection();
    ExportData data;
    data.exportDate = m_clock.now();
    data.categories = preferences.categories();
    data.categoryLearning = preferences.categoryLearning();
    for (const EmailAccount& account : m_state.accounts()->accounts())
        data.accounts.append({account.id, account.email, account.loginEmail, account.provider, account.displayName,
                              account.customInstructions});
    data.globalCustomInstructions = preferences.customInstructions();
    data.llmSettings.providerType = preferences.llmProviderType() == LLMProviderType::gemini ? u"gemini"_s
                                                                                             : u"ollama"_s;
    data.llmSettings.ollamaModel = preferences.ollamaModel();
    data.llmSettings.ollamaBaseURL = preferences.ollamaBaseURL();
    data.llmSettings.geminiMonthlyQuota = preferences.geminiMonthlyQuota();
    data.llmSettings.geminiCallsThisMonth = preferences.geminiCallsThisMonth();
    data.llmSettings.geminiQuotaResetDate = preferences.geminiQuotaResetDate();
    data.customLabels = preferences.customLabels();
    data.preferredSenders = preferences.preferredSenders();
    data.emailFetchSettings = {selection.maxEmailsToFetch(), selection.startDate(), selection.endDate(),
                               selection.isWindowSetByHand()};
    return data;
}

QByteArray DataExportService::exportData() const
{
    AppLogger::general().info(u"Exporting app data"_s);
    const ExportData data = currentData();
    const QByteArray bytes = data.toBytes();
    AppLogger::general().info(u"Exported %1 bytes: %2 accounts, %3 custom labels, %4 preferred senders"_s, bytes.size(),
                              data.accounts.size(), data.customLabels.size(), data.preferredSenders.size());
    return bytes;
}

ExportData DataExportService::importData(const QByteArray& bytes) const
{
    AppLogger::general().info(u"Importing app data"_s);
    const ExportData::ReadDefaults defaults{m_clock.now(), m_defaultOllamaBaseURL};
    try {
        const ExportData data = ExportData::fromJson(JsonReader::parseObject(bytes), defaults);
        AppLogger::general().info(
            u"Imported data version %1: %2 categories, %3 accounts, %4 custom labels, %5 preferred senders, %6 global custom instructions"_s,
            pub(data.version), data.categories.size(), data.accounts.size(), data.customLabels.size(),
            data.preferredSenders.size(), data.globalCustomInstructions.size());
        logSkipped(data.skipped);
        return data;
    } catch (const JsonDecodeError&) {
        AppLogger::general().error(u"New format failed, attempting legacy v1.1 import"_s);
    }
    const ExportData data = ExportData::fromLegacyJson(JsonReader::parseObject(bytes), defaults);
    AppLogger::general().info(
        u"Legacy import successful - migrated v1.1 data to current format (v1.3): %1 categories, %2 accounts"_s,
        data.categories.size(), data.accounts.size());
    logSkipped(data.skipped);
    return data;
}

ExportData DataExportService::importFile(const QString& path) const
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > maxImportFileBytes)
        throw DataImportError(DataImportError::Code::fileTooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataImportError(DataImportError::Code::fileUnreadable, file.errorString());
    // Read at most one byte past the limit, in case the file grew meanwhile.
    const QByteArray bytes = file.read(maxImportFileBytes + 1);
    if (bytes.size() > maxImportFileBytes)
        throw DataImportError(DataImportError::Code::fileTooLarge);
    return importData(bytes);
}

QCoro::Task<ImportedAccounts> DataExportService::applyImport(ExportData data, ImportMergeMode mode)
{
    // The whole account set is decided before anything changes.
    ImportedAccounts imported = ImportedAccounts::resolve(data, listedAccounts(), mode);
    if (mode == ImportMergeMode::replace) {
        // Noted before the list changes: a start after a quit in between
        // still removes them.
        m_removal.noteRemovals(imported.removed);
        replace(data, imported);
    } else {
        merge(data, imported);
    }
    const bool moved = moveStoredData(imported.moves);
    m_state.saveSettings();
    AppLogger::general().info(u"Applied import with mode: %1 - %2 accounts, %3 labels restored"_s, enumToString(mode),
                              data.accounts.size(), data.customLabels.size());
    if (!imported.removed.isEmpty()) {
        QCoro::Task<void> removing = m_removal.finishNotedRemovals();
        co_await std::move(removing);
    }
    // A replace changes whose mail and tasks are shown; a merge only when it
    // moved stored data between accounts.
    if (mode == ImportMergeMode::replace || moved) {
        m_state.tasks()->loadTasksFromDatabase();
        co_await m_state.mail()->loadEmailsFromDatabase(true);
    }
    co_return imported;
}

// A store that cannot be loaded halts start-up before it brings the accounts
// back, and its recovery restores a backup: the user's accounts are then those
// the settings list, which the damage left readable.
QList<EmailAccount> DataExportService::listedAccounts() const
{
    const AccountsState& accounts = *m_state.accounts();
    if (!accounts.accounts().isEmpty())
        return accounts.accounts();
    return accounts.readStoredAccounts().value_or(QList<EmailAccount>());
}

void DataExportService::replace(const ExportData& data, const ImportedAccounts& imported)
{
    Preferences& preferences = *m_state.preferences();
    preferences.setCategories(data.categories);
    preferences.setCategoryLearning(data.categoryLearning);
    preferences.setCustomInstructions(data.globalCustomInstructions);

    m_state.accounts()->setAccounts(imported.accounts);
    clearSelectionsOutside(imported.accounts);

    applyLLMAndEmailSettings(data);
    preferences.setCustomLabels(data.customLabels);
    preferences.setPreferredSenders(data.preferredSenders);
    AppLogger::general().info(u"Replaced all settings from import"_s);
}

void DataExportService::clearSelectionsOutside(const QList<EmailAccount>& kept)
{
    const auto isKept = [&kept](const QUuid& id) {
        return containsIf(kept, [&id](const EmailAccount& account) { return account.id == id; });
    };
    AccountsState& accounts = *m_state.accounts();
    if (const auto& current = accounts.currentAccount(); current && !isKept(current->id))
        accounts.setCurrentAccount(kept.isEmpty() ? std::nullopt : std::optional(kept.first()));
    ProcessingState& processing = *m_state.processing();
    if (const auto& waiting = processing.pendingReauthAccount(); waiting && !isKept(waiting->id))
        processing.setPendingReauthAccount(std::nullopt);
    TaskState& tasks = *m_state.tasks();
    if (const auto& filter = tasks.taskAccountFilter(); filter && !isKept(*filter))
        tasks.setTaskAccountFilter(std::nullopt);
    if (const auto& filter = tasks.historyAccountFilter(); filter && !isKept(*filter))
        tasks.setHistoryAccountFilter(std::nullopt);
    Preferences& preferences = *m_state.preferences();
    if (const auto& filter = preferences.newsletterAccountFilter(); filter && !isKept(*filter))
        preferences.setNewsletterAccountFilter(std::nullopt);
}

void DataExportService::merge(const ExportData& data, const ImportedAccounts& imported)
{
    mergeCategories(data.categories);
    mergeLearning(data.categoryLearning);
    mergeInstructions(data.globalCustomInstructions);
    // The listed accounts come first and stay as they are.
    AccountsState& accounts = *m_state.accounts();
    for (qsizetype i = accounts.accounts().size(); i < imported.accounts.size(); ++i)
        accounts.appendAccount(imported.accounts.at(i));
    mergeLabels(data.customLabels);
    mergeSenders(data.preferredSenders);
    applyLLMAndEmailSettings(data);
    AppLogger::general().info(u"Merged settings from import"_s);
}

void DataExportService::mergeCategories(const QList<EmailCategory>& categories)
{
    QList<EmailCategory> merged = m_state.preferences()->categories();
    for (EmailCategory category : categories) {
        if (containsIf(merged, [&category](const EmailCategory& c) { return c.name == category.name; }))
            continue;
        // Two categories under one id would make selection and renaming hit both.
        if (containsIf(merged, [&category](const EmailCategory& c) { return c.id == category.id; }))
            category.id = QUuid::createUuid();
        merged.append(category);
    }
    m_state.preferences()->setCategories(merged);
}

void DataExportService::mergeLearning(const CategoryLearning& learning)
{
    CategoryLearning merged = m_state.preferences()->categoryLearning();
    for (auto it = learning.examples.cbegin(); it != learning.examples.cend(); ++it) {
        for (const LearnedExample& example : it.value())
            merged.mergeExample(it.key(), example, CategoryLearning::unlimited);
    }
    m_state.preferences()->setCategoryLearning(merged);
}

void DataExportService::mergeInstructions(const QStringList& instructions)
{
    QStringList merged = m_state.preferences()->customInstructions();
    for (const QString& instruction : instructions) {
        if (!merged.contains(instruction))
            merged.append(instruction);
    }
    m_state.preferences()->setCustomInstructions(merged);
}

bool DataExportService::moveStoredData(const QHash<QUuid, QUuid>& moves)
{
    bool moved = false;
    for (auto move = moves.cbegin(); move != moves.cend(); ++move)
        moved = moveStoredData(move.key(), move.value()) || moved;
    return moved;
}

bool DataExportService::moveStoredData(const QUuid& from, const QUuid& to)
{
    try {
        const AccountDataReassociation::Counts counts = m_reassociation.reassociate(from, to);
        if (counts.emails == 0 && counts.tasks == 0)
            return false;
        AppLogger::general().info(
            u"Import: Reassociated %1 email(s) and %2 task(s) from imported account %3 to existing account %4"_s,
            counts.emails, counts.tasks, json::uuidText(from), json::uuidText(to));
        return true;
    } catch (const std::exception& error) {
        AppLogger::general().error(u"Import: Failed to reassociate data from %1 to %2: %3"_s, json::uuidText(from),
                                   json::uuidText(to), errorDescription(error));
        return false;
    }
}

void DataExportService::mergeLabels(const QList<CustomLabel>& labels)
{
    QList<CustomLabel> merged = m_state.preferences()->customLabels();
    for (const CustomLabel& label : labels) {
        if (containsIf(merged, [&label](const CustomLabel& l) { return sameText(l.name, label.name); }))
            continue;
        if (containsIf(merged, [&label](const CustomLabel& l) { return l.id == label.id; }))
            merged.append(CustomLabel::create(label.name, label.category, label.color.color(), label.icon));
        else
            merged.append(label);
    }
    m_state.preferences()->setCustomLabels(merged);
}

void DataExportService::mergeSenders(const QList<PreferredSender>& senders)
{
    Preferences& preferences = *m_state.preferences();
    for (PreferredSender sender : senders) {
        const QList<PreferredSender>& current = preferences.preferredSenders();
        if (containsIf(current,
                       [&sender](const PreferredSender& s) { return sameText(s.senderAddress, sender.senderAddress); }))
            continue;
        if (containsIf(current, [&sender](const PreferredSender& s) { return s.id == sender.id; }))
            sender.id = QUuid::createUuid();
        QList<PreferredSender> merged = current;
        merged.append(sender);
        preferences.setPreferredSenders(merged);
    }
}

void DataExportService::applyLLMAndEmailSettings(const ExportData& data)
{
    Preferences& preferences = *m_state.preferences();
    const ExportData::LLMSettings& llm = data.llmSettings;
    if (const auto type = enumFromString<LLMProviderType>(llm.providerType))
        preferences.setLlmProviderType(*type);
    else if (!llm.providerType.isEmpty())
        AppLogger::general().error(u"Unknown LLM provider type in import: %1. Keeping existing provider setting."_s,
                                   pub(llm.providerType));
    preferences.setOllamaModel(llm.ollamaModel);
    preferences.setOllamaBaseURL(llm.ollamaBaseURL);
    preferences.setGeminiMonthlyQuota(llm.geminiMonthlyQuota);
    preferences.setGeminiCallsThisMonth(llm.geminiCallsThisMonth);
    preferences.setGeminiQuotaResetDate(llm.geminiQuotaResetDate);

    const ExportData::EmailFetchSettings& fetch = data.emailFetchSettings;
    SelectionState& selection = *m_state.selection();
    selection.setMaxEmailsToFetch(int(fetch.maxEmailsToFetch));
    selection.setFetchWindow(fetch.startDate, fetch.endDate, fetch.windowSetByHand);
}

} // namespace qm
