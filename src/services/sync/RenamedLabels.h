#pragma once

#include "models/SecondaryLabel.h"
#include "services/store/PendingWriteBackStore.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qm {

// Labels of the program's that another client renamed in a Gmail mailbox,
// by the names they had: every message that carried one lost the name with
// it, and the history tells nothing of them.
class RenamedLabels
{
public:
    // `names`: "Quillmarsh-" + a category, or "QM-" + a secondary label's
    // display name; any other name concerns nothing.
    explicit RenamedLabels(const QStringList& names);

    [[nodiscard]] bool isEmpty() const;
    // The decision was written under one of the names: its category, or one
    // of its secondary labels.
    [[nodiscard]] bool concern(const PendingWriteBackStore::Decision& decision) const;

private:
    QSet<QString> m_categories;
    QList<SecondaryLabel> m_labels;
};

} // namespace qm
