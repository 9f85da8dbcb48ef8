#pragma once

#include "services/data/ImportMergeMode.h"
#include "state/data/LabelImportService.h"

#include <QDateTime>
#include <QString>

namespace qm {

struct ExportData;
struct ImportedAccounts;

// The messages of the Data tab's alert and the labels that carry counts,
// built from plain values. Counts are plain integers.
namespace DataManagementTexts {

// "Data exported successfully to:\n" and the file's name alone.
[[nodiscard]] QString exported(const QString& path);
// What an applied import brought: the sizes of the document's lists,
// whatever the merge kept; then the accounts that must sign in on this
// machine, by address, and what was not taken from the file as it was.
[[nodiscard]] QString importSummary(const ExportData& data, const ImportedAccounts& accounts, ImportMergeMode mode);
// The outcome of a category recovery; a fixed notice when no category name
// was found at all.
[[nodiscard]] QString recoveryMessage(const LabelImportService::ImportResult& result);
// "Remove 1 Duplicate", "Remove 12 Duplicates".
[[nodiscard]] QString removeDuplicatesLabel(qint64 rows);
// "Removed 1 duplicate email.", "Removed 4 duplicate emails.".
[[nodiscard]] QString removedDuplicates(qint64 rows);
[[nodiscard]] QString cacheCleared(qint64 manualCorrections);
// "Quillmarsh-Backup-2025-03-07-0905.json" for 09:05 local time that day.
[[nodiscard]] QString suggestedFileName(const QDateTime& at);

} // namespace DataManagementTexts

} // namespace qm
