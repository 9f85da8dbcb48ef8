#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

namespace qm {

// A pending category write-back that has failed often enough in a row for
// the user to hear of it, as the store holds it.
struct FailingCategoryWrite
{
    // The stored message's subject.
    QString subject;
    // What its last failed try met, in words for the user; none when no try
    // since the program started has failed.
    std::optional<QString> reason;

    friend bool operator==(const FailingCategoryWrite&, const FailingCategoryWrite&) = default;
};

} // namespace qm

Q_DECLARE_METATYPE(qm::FailingCategoryWrite)
