#pragma once

#include "models/CustomLabel.h"
#include "models/SecondaryLabel.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// One group of the label editor: its predefined labels and the user's
// labels of its kind.
struct LabelGroup
{
    QString title;
    QList<SecondaryLabel> labels;
    QList<CustomLabel> customLabels;

    [[nodiscard]] bool isEmpty() const { return labels.isEmpty() && customLabels.isEmpty(); }
    friend bool operator==(const LabelGroup&, const LabelGroup&) = default;
};

// The groups of the label editor that hold at least one label, in the
// editor's group order. Each row gives its title and its chips, predefined
// ones first, each chip as {kind ("predefined" or "custom"), key (the raw
// text or the id), name, symbol, color}. A new search or a new custom label
// is one reset.
class LabelGroupsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The label editor makes its groups")

public:
    enum Role { TitleRole = Qt::UserRole + 1, ChipsRole };
    Q_ENUM(Role)

    explicit LabelGroupsModel(QObject* parent = nullptr);

    // Keeps the groups that are not empty.
    void setGroups(const QList<LabelGroup>& groups);
    [[nodiscard]] const QList<LabelGroup>& groups() const { return m_groups; }

    // A chip as the rows and the selected strip give it.
    [[nodiscard]] static QVariantMap chip(SecondaryLabel label);
    [[nodiscard]] static QVariantMap chip(const CustomLabel& label);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<LabelGroup> m_groups;
};

} // namespace qm
