#pragma once

#include <QString>

namespace qm {

// A category or label the program once wrote into a mailbox, found again.
struct DiscoveredLabel
{
    // The name without its prefix; may be empty.
    QString cleanName;
    // The name exactly as the provider holds it.
    QString fullName;
    // True for a "Quillmarsh-" (category) name, false for a "QM-" (label) name.
    bool isCategory = false;

    friend bool operator==(const DiscoveredLabel&, const DiscoveredLabel&) = default;
};

} // namespace qm
