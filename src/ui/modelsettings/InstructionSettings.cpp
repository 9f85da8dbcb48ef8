/*
 * Shows the custom instructions kept in the preferences as an editable list model. An edit copies
 * the stored list, changes the copy and hands it to store(); the rows then follow through the
 * preferences' change signal, which also covers changes made elsewhere. followStoredList()
 * compares the stored list with m_shown, the copy the rows are drawn from, and announces the
 * smallest change it can, so that views keep their other rows. Which row is being edited, and its
 * unsaved text, is kept apart from the list.
 */
#include "ui/modelsettings/InstructionSettings.h"

#include "state/AppState.h"
#include "state/settings/Preferences.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

InstructionSettings::InstructionSettings(AppState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(&state)
    , m_shown(state.preferences()->customInstructions())
{
    connect(state.preferences(), &Preferences::customInstructionsChanged, this, &InstructionSettings::followStoredList);
}

const QStringList& InstructionSettings::instructions() const
{
    return m_state->preferences()->customInstructions();
}

void InstructionSettings::followStoredList()
{
    const QStringList& stored = instructions();
    // One row more or fewer is an insert or a removal at the first row that differs.
    const qsizetype shorter = std::min(stored.size(), m_shown.size());
    qsizetype first = 0;
    // Ends at the first differing row, or at the shorter length when one list begins with the
    // whole of the other.
    while (first < shorter && stored.at(first) == m_shown.at(first))
        ++first;
    // From [A, C] to [A, B, C] the first difference is 1, and the rest after it, [C], equals the
    // shown rest from row 1: B was inserted there.
    if (stored.size() == m_shown.size() + 1 && stored.mid(first + 1) == m_shown.mid(first)) {
        beginInsertRows({}, int(first), int(first));
        // rowCount() and data() read m_shown, so it may change only between the begin and end
        // calls.
        m_shown = stored;
        endInsertRows();
        renumberFrom(int(first) + 1);
        Q_EMIT countChanged();
    } else if (stored.size() + 1 == m_shown.size() && stored.mid(first) == m_shown.mid(first + 1)) {
        // From [A, B, C] to [A, C] row 1 goes. When the first of two equal rows is removed, the
        // second is reported, which leaves the same texts.
        beginRemoveRows({}, int(first), int(first));
        m_shown = stored;
        endRemoveRows();
        renumberFrom(int(first));
        Q_EMIT countChanged();
    } else if (stored.size() != m_shown.size()) {
        // The length differs, but not by a single inserted or removed row, so the views start
        // afresh.
        beginResetModel();
        m_shown = stored;
        endResetModel();
        Q_EMIT countChanged();
    } else {
        // Same length: only rows whose text differs are announced, and the count stays as it was.
        for (qsizetype i = first; i < stored.size(); ++i) {
            if (stored.at(i) == m_shown.at(i))
                continue;
            m_shown[i] = stored.at(i);
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
}

void InstructionSettings::renumberFrom(int row)
{
    // After an insert at the end, row equals the row count and there is nothing to renumber.
    if (row < rowCount())
        Q_EMIT dataChanged(index(row), index(rowCount() - 1), {NumberRole});
}

void InstructionSettings::store(const QStringList& list)
{
    // m_shown is not touched here; it is updated in followStoredList().
    m_state->preferences()->setCustomInstructions(list);
    m_state->saveSettings();
}

void InstructionSettings::setNewInstruction(const QString& text)
{
    if (m_newInstruction == text)
        return;
    m_newInstruction = text;
    Q_EMIT newInstructionChanged();
}

bool InstructionSettings::canAdd() const
{
    return !m_newInstruction.trimmed().isEmpty();
}

void InstructionSettings::setEditingText(const QString& text)
{
    if (m_editingText == text)
        return;
    m_editingText = text;
    // No row is announced, since data() does not expose the unsaved text.
    Q_EMIT editingChanged();
}

void InstructionSettings::setEditing(int row, const QString& text)
{
    const int before = m_editingIndex;
    m_editingIndex = row;
    m_editingText = text;
    // The row left and the row entered both change their editing state. -1 and rows past the end
    // are skipped, as they have no index.
    for (const int changed : {before, row}) {
        if (changed >= 0 && changed < rowCount())
            Q_EMIT dataChanged(index(changed), index(changed), {IsEditingRole});
    }
    Q_EMIT editingChanged();
}

void InstructionSettings::add()
{
    const QString rule = m_newInstruction.trimmed();
    if (rule.isEmpty())
        return;
    setNewInstruction(QString());
    QStringList list = instructions();
    list.append(rule);
    store(list);
}

void InstructionSettings::startEdit(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    setEditing(row, instructions().at(row));
}

void InstructionSettings::cancelEdit()
{
    setEditing(-1, QString());
}

void InstructionSettings::saveEdit(int row)
{
    const QString rule = m_editingText.trimmed();
    // A row out of range or a blank text stores nothing, yet still ends edit mode.
    if (row < 0 || row >= rowCount() || rule.isEmpty()) {
        cancelEdit();
        return;
    }
    QStringList list = instructions();
    list[row] = rule;
    store(list);
    // Comes after the store; rule is a copy of its own, so clearing the edit text does not affect
    // it.
    cancelEdit();
}

void InstructionSettings::remove(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    QStringList list = instructions();
    list.removeAt(row);
    const int editing = m_editingIndex;
    const QString unsaved = m_editingText;
    // Out of edit mode first: the rows below move up with the removal.
    m_editingIndex = -1;
    store(list);
    // With row 2 removed, an edit on row 4 continues on row 3 with its unsaved text, and one on
    // row 1 stays there. If no row was being edited, the last branch puts -1 back.
    if (editing == row)
        setEditing(-1, QString());
    else if (editing > row)
        setEditing(editing - 1, unsaved);
    else
        setEditing(editing, unsaved);
}

int InstructionSettings::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant InstructionSettings::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    switch (role) {
    case NumberRole:
        return QString::number(index.row() + 1) + u'.';
    case Qt::DisplayRole:
    case TextRole:
        return m_shown.at(index.row());
    case IsEditingRole:
        return index.row() == m_editingIndex;
    default:
        return {};
    }
}

QHash<int, QByteArray> InstructionSettings::roleNames() const
{
    return {{NumberRole, "number"}, {TextRole, "text"}, {IsEditingRole, "isEditing"}};
}

} // namespace qm
