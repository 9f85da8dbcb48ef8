/*
 * Lists the installed Ollama models for a picker, each with a name and a label. entries() builds
 * the rows from the service's answer and the chosen name, setEntries() puts them in place with as
 * little disturbance to the views as possible, and rowOf() turns a name back into a row.
 */
#include "ui/modelsettings/OllamaModelListModel.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

OllamaModelListModel::OllamaModelListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

QString OllamaModelListModel::sizeText(qint64 bytes)
{
    // Units are decimal: 500000000 bytes reads "500 MB", and 4700000000 reads "4.7 GB".
    if (bytes < 1'000'000'000)
        return QString::asprintf("%.0f MB", double(bytes) / 1'000'000.0);
    return QString::asprintf("%.1f GB", double(bytes) / 1'000'000'000.0);
}

QList<OllamaModelListModel::Entry> OllamaModelListModel::entries(const QList<OllamaService::InstalledModel>& installed,
                                                                 const QString& chosen)
{
    QList<Entry> list;
    const bool listed =
        std::any_of(installed.cbegin(), installed.cend(),
                    [&chosen](const OllamaService::InstalledModel& model) { return model.name == chosen; });
    // A chosen model that is not installed still gets a row, placed first, so that rowOf() finds
    // it. An empty choice adds none.
    if (!chosen.isEmpty() && !listed)
        list.append({chosen, chosen + u" (not found)"_s});
    for (const OllamaService::InstalledModel& model : installed)
        list.append({model.name, model.name + u" \u2014 "_s + sizeText(model.sizeBytes)});
    return list;
}

void OllamaModelListModel::setEntries(const QList<Entry>& entries)
{
    // Names are compared in order, and lists of different length count as different.
    const bool sameNames = std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(), m_entries.cend(),
                                      [](const Entry& a, const Entry& b) { return a.name == b.name; });
    if (!sameNames) {
        beginResetModel();
        m_entries = entries;
        endResetModel();
        return;
    }
    // With the same names only labels can differ, so the rows stay. For example, the chosen
    // model's "(not found)" changes to a size once it is installed and comes first in the answer.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i) == m_entries.at(i))
            continue;
        m_entries[i] = entries.at(i);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

int OllamaModelListModel::rowOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).name == name)
            return int(i);
    }
    // -1 means that no row has this name.
    return -1;
}

int OllamaModelListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant OllamaModelListModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Entry& entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
        return entry.name;
    // The display role gives the label; the bare name, which rowOf() looks up, has a role of its
    // own.
    case Qt::DisplayRole:
    case DisplayLabelRole:
        return entry.displayLabel;
    default:
        return {};
    }
}

QHash<int, QByteArray> OllamaModelListModel::roleNames() const
{
    return {{NameRole, "name"}, {DisplayLabelRole, "displayLabel"}};
}

} // namespace qm
