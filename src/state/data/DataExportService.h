#pragma once

#include "core/Clock.h"
#include "services/data/ExportData.h"
#include "services/data/ImportMergeMode.h"

#include <QCoroTask>
#include <QList>

namespace qm {

class AccountDataReassociation;
class AppState;
struct EmailAccount;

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
    DataExportService(AppState& state, AccountDataReassociation& reassociation, QString defaultOllamaBaseURL,
                      Clock clock = Clock::system());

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

    // Applies `data` and saves the settings. Where the document moves data
    // between accounts (merge) or replaces the accounts, the mail and the
    // tasks are reloaded before it completes. A replace keeps each current
    // account that an unreadable account entry of the document may stand for
    // (same id, or same address and provider, or an entry or list that tells
    // neither). Never throws.
    [[nodiscard]] QCoro::Task<void> applyImport(ExportData data, ImportMergeMode mode);

private:
    void replace(const ExportData& data);
    [[nodiscard]] QList<EmailAccount> replacedAccounts(const ExportData& data) const;
    // True when stored data moved from one account to another.
    bool merge(const ExportData& data);
    void mergeCategories(const QList<EmailCategory>& categories);
    void mergeLearning(const CategoryLearning& learning);
    void mergeInstructions(const QStringList& instructions);
    bool mergeAccounts(const QList<ExportData::AccountExport>& accounts);
    bool mergeAccount(const ExportData::AccountExport& imported);
    bool moveStoredData(const QUuid& from, const QUuid& to);
    void mergeLabels(const QList<CustomLabel>& labels);
    void mergeSenders(const QList<PreferredSender>& senders);
    void applyLLMAndEmailSettings(const ExportData& data);
    void clearSelectionsOutside(const QList<EmailAccount>& kept);

    AppState& m_state;
    AccountDataReassociation& m_reassociation;
    QString m_defaultOllamaBaseURL;
    Clock m_clock;
};

} // namespace qm
