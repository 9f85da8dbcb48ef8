/*
 * Holds the label groups as list rows and turns each label into the map of fields that a chip is
 * drawn from. Groups come in whole through setGroups, which drops the empty ones and resets the
 * model only when the rest differ from what is held. Chip maps are not stored: data() builds them
 * from the held labels on each request.
 */
#include "ui/editors/LabelGroupsModel.h"

#include "ui/editors/ColorConversion.h"

using namespace Qt::StringLiterals;

namespace qm {

LabelGroupsModel::LabelGroupsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void LabelGroupsModel::setGroups(const QList<LabelGroup>& groups)
{
    QList<LabelGroup> shown;
    for (const LabelGroup& group : groups) {
        if (!group.isEmpty())
            shown.append(group);
    }
    // Compared after the empty groups are dropped, so a search that leaves the visible groups as
    // they were causes no reset and views keep their rows.
    if (shown == m_groups)
        return;
    beginResetModel();
    m_groups = std::move(shown);
    endResetModel();
}

QVariantMap LabelGroupsModel::chip(SecondaryLabel label)
{
    return {{u"kind"_s, u"predefined"_s},
            {u"key"_s, enumToString(label)},
            {u"name"_s, enumDisplayName(label)},
            {u"symbol"_s, icon(label)},
            {u"color"_s, ColorConversion::labelColor(label)}};
}

QVariantMap LabelGroupsModel::chip(const CustomLabel& label)
{
    // The key is the id in upper case without braces; code that matches keys as text must use the
    // same form.
    return {{u"kind"_s, u"custom"_s},
            {u"key"_s, label.id.toString(QUuid::WithoutBraces).toUpper()},
            {u"name"_s, label.name},
            {u"symbol"_s, label.icon},
            {u"color"_s, ColorConversion::labelColor(label)}};
}

int LabelGroupsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_groups.size());
}

QVariant LabelGroupsModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const LabelGroup& group = m_groups.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return group.title;
    case ChipsRole: {
        QVariantList chips;
        for (const SecondaryLabel label : group.labels)
            chips.append(chip(label));
        for (const CustomLabel& label : group.customLabels)
            chips.append(chip(label));
        return chips;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> LabelGroupsModel::roleNames() const
{
    // Naming only these two roles hides DisplayRole from QML by name, though data() still answers
    // it with the title.
    return {{TitleRole, "title"}, {ChipsRole, "chips"}};
}

} // namespace qm
