#pragma once

#include "models/SecondaryLabel.h"

#include <QCoroTask>
#include <QList>
#include <QStringList>

namespace qm {

class AppState;
class EmailFetchService;
struct EmailAccount;

// Rebuilds categories from the names the program once wrote into a mailbox
// ("Quillmarsh-<category>", "QM-<label>"): every category name not held yet
// becomes a new category, and the label names are matched against the
// secondary labels and reported. Only ever adds. Main thread; the state and
// the provider client must outlive it.
class LabelImportService
{
public:
    struct ImportResult
    {
        qint64 categoriesAdded = 0;
        qint64 categoriesSkipped = 0;
        // Each recognised label once, in order of first appearance.
        QList<SecondaryLabel> secondaryLabelsFound;
        // Label names matching no secondary label, repeats included.
        QStringList unmatchedLabels;

        friend bool operator==(const ImportResult&, const ImportResult&) = default;
    };

    LabelImportService(AppState& state, EmailFetchService& provider);

    // Reads the account's names and adds the missing categories, saving the
    // settings when any prefixed name was found. `mergeMode` has no effect:
    // existing categories always stay as they are. Throws the discovery's
    // errors before changing anything.
    [[nodiscard]] QCoro::Task<ImportResult> importLabels(EmailAccount account, bool mergeMode);

private:
    AppState& m_state;
    EmailFetchService& m_provider;
};

} // namespace qm
