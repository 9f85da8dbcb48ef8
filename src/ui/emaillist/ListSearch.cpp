/*
 * Folds text for caseless comparison and looks for the search as a substring of a field; an empty
 * search matches once there is a field.
 */
#include "ui/emaillist/ListSearch.h"

#include <algorithm>

namespace qm::ListSearch {

QString fold(const QString& text)
{
    return text.toCaseFolded();
}

bool matches(std::initializer_list<QStringView> foldedFields, QStringView foldedSearch)
{
    return std::any_of(foldedFields.begin(), foldedFields.end(),
                       [foldedSearch](QStringView field) { return field.contains(foldedSearch); });
}

} // namespace qm::ListSearch
