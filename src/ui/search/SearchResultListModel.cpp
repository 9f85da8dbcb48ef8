/*
 * Serves search hits to item views by role, from two lists that run in step: the hits themselves
 * and the row texts worked out from them. setResults fills both inside one model reset, so the
 * same index addresses a hit and its row, and data relies on that. The ids, the subject and the
 * preview flag are taken from the hit on each read, the rest from the prepared row. setCategories
 * replaces the chips and leaves the texts alone.
 */
#include "ui/search/SearchResultListModel.h"

#include "core/DateTexts.h"
#include "ui/common/LineText.h"
#include "ui/editors/ColorConversion.h"
#include "ui/search/SearchResultTexts.h"

namespace qm {

SearchResultListModel::SearchResultListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int SearchResultListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_results.size());
}

QVariant SearchResultListModel::data(const QModelIndex& index, int role) const
{
    // Callers must pass a valid top-level index of this model. The check is gone when asserts are
    // compiled out, and both lookups below depend on it.
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const SearchResult& result = m_results.at(index.row());
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case ResultIdRole:
        return result.id.toString(QUuid::WithoutBraces).toUpper();
    case EmailIdRole:
        return result.email.id;
    case AccountIdRole:
        return result.email.providerAccountId.toString(QUuid::WithoutBraces).toUpper();
    case SenderRole:
        return row.sender;
    case ScoreTextRole:
        return row.scoreText;
    case DateTextRole:
        return row.dateText;
    case SubjectRole:
        return LineText::oneLine(result.email.subject);
    case HasPreviewRole:
        return !result.email.body.isEmpty();
    case PreviewRole:
        return row.preview;
    case HasChipRole:
        return row.chip.has_value();
    case ChipNameRole:
        return row.chip ? row.chip->name : QString();
    case ChipColorRole:
        // Without a chip the colour is an invalid QColor, so a view should ask HasChipRole first.
        return row.chip ? row.chip->color : QColor();
    default:
        return {};
    }
}

QHash<int, QByteArray> SearchResultListModel::roleNames() const
{
    return {
        {ResultIdRole, "resultId"}, {EmailIdRole, "emailId"},       {AccountIdRole, "accountId"},
        {SenderRole, "sender"},     {ScoreTextRole, "scoreText"},   {DateTextRole, "dateText"},
        {SubjectRole, "subject"},   {HasPreviewRole, "hasPreview"}, {PreviewRole, "preview"},
        {HasChipRole, "hasChip"},   {ChipNameRole, "chipName"},     {ChipColorRole, "chipColor"},
    };
}

void SearchResultListModel::setResults(const QList<SearchResult>& results, const QList<EmailCategory>& categories)
{
    beginResetModel();
    m_results = results;
    m_rows.clear();
    m_rows.reserve(results.size());
    for (const SearchResult& result : results) {
        Row row = rowFor(result);
        row.chip = chipFor(result.email, categories);
        m_rows.append(std::move(row));
    }
    endResetModel();
}

void SearchResultListModel::setCategories(const QList<EmailCategory>& categories)
{
    // With no rows the last index below would be index(-1), which is invalid.
    if (m_results.isEmpty())
        return;
    for (qsizetype i = 0; i < m_results.size(); ++i)
        m_rows[i].chip = chipFor(m_results.at(i).email, categories);
    // Chips can appear, change or vanish in any row, so the range spans the whole list; naming the
    // three chip roles spares views from reading the texts again.
    Q_EMIT dataChanged(index(0), index(rowCount() - 1), {HasChipRole, ChipNameRole, ChipColorRole});
}

// The chip stays empty here because the categories are not known; setResults fills it in
// afterwards.
SearchResultListModel::Row SearchResultListModel::rowFor(const SearchResult& result)
{
    const Email& email = result.email;
    return {SearchResultTexts::senderText(email.from), SearchResultTexts::relevanceText(result.relevanceScore),
            shownDateTime(email.receivedDate), SearchResultTexts::previewText(email.body, email.bodyFormat),
            std::nullopt};
}

std::optional<SearchResultListModel::Chip> SearchResultListModel::chipFor(const Email& email,
                                                                          const QList<EmailCategory>& categories)
{
    if (!email.category)
        return std::nullopt;
    for (const EmailCategory& category : categories) {
        // The comparison is case-sensitive: a message filed under "work" gets no chip from a
        // category named "Work".
        if (category.name == *email.category)
            return Chip{category.name, ColorConversion::categoryColor(category.colorHex)};
    }
    return std::nullopt;
}

} // namespace qm
