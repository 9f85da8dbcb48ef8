#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace qm {

// The search of the message and task lists: letter case is ignored (full
// case folding), the text is used exactly as typed (a search of spaces looks
// for spaces), and an item matches when one of its fields contains it.
// Fields and search are folded once with `fold` and then compared here.
namespace ListSearch {

[[nodiscard]] QString fold(const QString& text);
[[nodiscard]] bool matches(std::initializer_list<QStringView> foldedFields, QStringView foldedSearch);

} // namespace ListSearch

} // namespace qm
