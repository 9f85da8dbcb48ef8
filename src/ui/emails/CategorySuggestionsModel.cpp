/*
 * Presents proposed categories as selectable rows and turns the selected ones into stored
 * categories. setSuggestions replaces the rows and selects them all, toggle and selectAll adjust
 * the selection, and addSelected writes the result to the preferences. The selection is a set of
 * suggestion ids, not rows, so ids must be distinct for the selected count to agree with the
 * number of rows.
 */
#include "ui/emails/CategorySuggestionsModel.h"

#include "core/CountText.h"
#include "models/EmailCategory.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

constexpr qsizetype shownExamples = 3;

bool hasCategoryNamed(const QList<EmailCategory>& categories, const QString& name)
{
    return std::any_of(categories.cbegin(), categories.cend(), [&name](const EmailCategory& category) {
        return category.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

CategorySuggestionsModel::CategorySuggestionsModel(AppState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
}

void CategorySuggestionsModel::setSuggestions(const QList<CategorySuggestion>& suggestions)
{
    // Rows and selection are replaced inside the same reset, so a view that reads again when it
    // ends never pairs new rows with old ticks. The two signals follow once both are in place.
    beginResetModel();
    m_suggestions = suggestions;
    m_selected.clear();
    for (const CategorySuggestion& suggestion : suggestions)
        m_selected.insert(suggestion.id);
    endResetModel();
    Q_EMIT suggestionsReset();
    Q_EMIT selectionChanged();
}

int CategorySuggestionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_suggestions.size());
}

QVariant CategorySuggestionsModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const CategorySuggestion& suggestion = m_suggestions.at(index.row());
    switch (role) {
    case NameRole:
        return suggestion.name;
    case DescriptionRole:
        return suggestion.description;
    case RationaleRole:
        return suggestion.rationale;
    case ExamplesRole:
        return suggestion.examples.mid(0, shownExamples);
    case SelectedRole:
        return m_selected.contains(suggestion.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> CategorySuggestionsModel::roleNames() const
{
    return {{NameRole, "name"},
            {DescriptionRole, "description"},
            {RationaleRole, "rationale"},
            {ExamplesRole, "examples"},
            {SelectedRole, "selected"}};
}

QString CategorySuggestionsModel::subtitle() const
{
    return u"Based on "_s + countText(m_suggestions.size(), u"suggestion", u"suggestions")
           + u" from analyzing your emails"_s;
}

void CategorySuggestionsModel::toggle(int row)
{
    if (row < 0 || row >= m_suggestions.size())
        return;
    const QUuid& id = m_suggestions.at(row).id;
    if (!m_selected.remove(id))
        m_selected.insert(id);
    // Just the one row and the one role are announced, so a view need not rebuild the rest of the
    // card.
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, {SelectedRole});
    Q_EMIT selectionChanged();
}

void CategorySuggestionsModel::selectAll()
{
    for (const CategorySuggestion& suggestion : std::as_const(m_suggestions))
        m_selected.insert(suggestion.id);
    // An empty list has no first or last row to announce, but the selection signal is still sent.
    if (!m_suggestions.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_suggestions.size()) - 1), {SelectedRole});
    Q_EMIT selectionChanged();
}

void CategorySuggestionsModel::addSelected()
{
    Preferences& preferences = *m_state.preferences();
    // New categories gather in this local list and reach the preferences in one step after the
    // loop.
    QList<EmailCategory> categories = preferences.categories();
    for (const CategorySuggestion& suggestion : std::as_const(m_suggestions)) {
        // The check runs against the growing list, so it also covers names added a moment ago:
        // with "Travel" and "travel" both selected, the first is appended and the second is
        // skipped.
        if (!m_selected.contains(suggestion.id) || hasCategoryNamed(categories, suggestion.name))
            continue;
        // The category gets an id of its own; the suggestion's id serves the selection in this
        // model and is not carried over.
        categories.append(EmailCategory{QUuid::createUuid(), suggestion.name, suggestion.description,
                                        colorValue(assignColor(suggestion.name)).toHex()});
    }
    // The list must be set before saving for the additions to be part of what is saved. Both calls
    // are made even when nothing was added.
    preferences.setCategories(categories);
    m_state.saveSettings();
}

NamedColor CategorySuggestionsModel::assignColor(const QString& name)
{
    // The order of the rules decides when several fit. Words match anywhere inside the name, so
    // "Social Network" becomes blue: "network" contains "work", and that rule comes before the one
    // for "social".
    static const std::array<std::pair<std::array<QStringView, 2>, NamedColor>, 7> rules{{
        {{u"work", u"business"}, NamedColor::blue},
        {{u"personal", u"family"}, NamedColor::green},
        {{u"urgent", u"important"}, NamedColor::red},
        {{u"financial", u"money"}, NamedColor::orange},
        {{u"social", u"media"}, NamedColor::purple},
        {{u"newsletter", u"marketing"}, NamedColor::cyan},
        {{u"spam", u"junk"}, NamedColor::gray},
    }};
    const QString lowered = name.toLower();
    for (const auto& [words, color] : rules) {
        if (lowered.contains(words[0]) || lowered.contains(words[1]))
            return color;
    }
    // A name without any of the words, such as "Receipts", ends up here.
    return NamedColor::indigo;
}

} // namespace qm
