#pragma once

#include "models/EmailCategory.h"

#include <QAbstractListModel>
#include <QList>

namespace qm {

// The user's categories in their own order, one row each: name, colour dot,
// description and whether it may be deleted (all but "Other", compared
// exactly). An appended category is one insert, a deleted one a removal, an
// edited one a change of its row; anything else is a reset.
class CategoryListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        CategoryIdRole = Qt::UserRole,
        NameRole,
        DescriptionRole,
        HasDescriptionRole,
        ColorRole,
        CanDeleteRole,
    };

    explicit CategoryListModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void setCategories(const QList<EmailCategory>& categories);

private:
    [[nodiscard]] bool sameIds(const QList<EmailCategory>& other, qsizetype count, qsizetype skip) const;

    QList<EmailCategory> m_categories;
};

} // namespace qm
