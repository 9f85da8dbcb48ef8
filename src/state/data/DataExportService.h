#pragma once

#include "core/Clock.h"
#include "services/data/ExportData.h"
#include "services/data/ImportMergeMode.h"
#include "state/data/ImportedAccounts.h"

#include <QCoroTask>
#include <QHash>
#include <QList>

namespace qm {

class AccountDataReassociation;
class AccountRemoval;
class AppState;

// Carries the user's configuration out of the application state as an export
// document and applies a read document back, merging it into the state or
// putting it in the state's place. Main thread only; the state and the store
// must outlive it.
class DataExportService
{
public:
    // The largest file `importFile` reads.
    static constexpr qint64 maxImportFileBytes = 50 * 1024 * 1024;

    // `defaultOllamaBaseURL`: what a document without model settings stands for.
    DataExportService(AppState& state, AccountDataReassociation& reassociation, AccountRemoval& removal,
                      QString defaultOllamaBaseURL, Clock clock = Clock::system());

    // The document of the state as it is now.
    [[nodiscard]] ExportData currentData() const;
    // `currentData()` as the bytes of the file.
    [[nodiscard]] QByteArray exportData() const;

    // Reads the current layout, else the older layout "1.1"; throws the older
    // layout's JsonDecodeError when neither can be read. Changes nothing.
    [[nodiscard]] ExportData importData(const QByteArray& bytes) const;
    // `importData` of a file's bytes. Throws DataImportError for a file of
    // more than 50 MB (before reading it) or one that cannot be read.
    [[nodiscard]] ExportData importFile(const QString& path) const;

    // Applies `data` and saves the settings, the accounts as ImportedAccounts
    // decides them against the accounts listed now (before start-up has
    // brought them back, those the settings list), and returns that
    // decision. Stored messages and tasks follow the moves it names; the
    // accounts a replace leaves out are removed as the accounts settings
    // remove one, noted first so that a start after a quit half-way finishes
    // it. Where the document moved data between accounts or replaced the
    // accounts, the mail and the tasks are reloaded before it completes.
    // Never throws.
    [[nodiscard]] QCoro::Task<ImportedAccounts> applyImport(ExportData data, ImportMergeMode mode);

    // Moves the stored messages and tasks of each key's id to its value's
    // id, each pair in one transaction; a failure is logged and the other
    // pairs still move. True when anything moved.
    bool moveStoredData(const QHash<QUuid, QUuid>& moves);

private:
    [[nodiscard]] QList<EmailAccount> listedAccounts() const;
    void replace(const ExportData& data, const ImportedAccounts& imported);
    void merge(const ExportData& data, const ImportedAccounts& imported);
    void mergeCategories(const QList<EmailCategory>& categories);
    void mergeLearning(const CategoryLearning& learning);
    void mergeInstructions(const QStringList& instructions);
    bool moveStoredData(const QUuid& from, const QUuid& to);
    void mergeLabels(const QList<CustomLabel>& labels);
    void mergeSenders(const QList<PreferredSender>& senders);
    void applyLLMAndEmailSettings(const ExportData& data);
    void clearSelectionsOutside(const QList<EmailAccount>& kept);

    AppState& m_state;
    AccountDataReassociation& m_reassociation;
    AccountRemoval& m_removal;
    QString m_defaultOllamaBaseURL;
    Clock m_clock;
};

} // namespace qm
