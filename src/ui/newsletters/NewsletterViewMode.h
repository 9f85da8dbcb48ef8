#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace qm {

// The three modes of the Newsletters tab, in the order of its mode picker.
namespace NewsletterViewMode {
Q_NAMESPACE

enum class Mode { feed, management, senders };
Q_ENUM_NS(Mode)

// The segment's title ("Feed", "Manage", "Senders"), which is also the mode's
// stored name.
[[nodiscard]] QString title(Mode mode);
[[nodiscard]] QString symbol(Mode mode);
[[nodiscard]] QString subtitle(Mode mode);
// Exactly the three titles; anything else is no mode.
[[nodiscard]] std::optional<Mode> fromTitle(const QString& title);

} // namespace NewsletterViewMode

} // namespace qm
