#pragma once

#include "models/EmailCategory.h"
#include "models/SearchResult.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>

#include <optional>

namespace qm {

// The hits of a search, in the order the search ranked them, one row each
// with what the row shows worked out once per hit: sender, score, date,
// subject, preview. The category chip is looked up once per hit and again
// when the category list changes. A new set of hits is one reset.
class SearchResultListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        ResultIdRole = Qt::UserRole,
        EmailIdRole,
        AccountIdRole,
        SenderRole,
        ScoreTextRole,
        DateTextRole,
        SubjectRole,
        HasPreviewRole,
        PreviewRole,
        HasChipRole,
        ChipNameRole,
        ChipColorRole,
    };

    explicit SearchResultListModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setResults(const QList<SearchResult>& results, const QList<EmailCategory>& categories);
    [[nodiscard]] const QList<SearchResult>& results() const { return m_results; }
    // Looks each hit's chip up again in `categories`.
    void setCategories(const QList<EmailCategory>& categories);

private:
    struct Chip
    {
        QString name;
        QColor color;
    };
    struct Row
    {
        QString sender;
        QString scoreText;
        QString dateText;
        QString preview;
        std::optional<Chip> chip;
    };

    [[nodiscard]] static Row rowFor(const SearchResult& result);
    // The first category named exactly as the message's, if any.
    [[nodiscard]] static std::optional<Chip> chipFor(const Email& email, const QList<EmailCategory>& categories);

    QList<SearchResult> m_results;
    QList<Row> m_rows;
};

} // namespace qm
