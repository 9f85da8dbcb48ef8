/*
 * Builds the shortcut help of each tab from fixed tables and serves it as a flat list model. The
 * section tables are flattened into m_rows by setTable, and rowCount and data read only those
 * rows, so the rows always belong to the table last set. The constructor goes through setTable
 * too, which gives a new model its rows at once. keySequences turns the displayed words of a row
 * back into key presses.
 */
#include "ui/common/KeyboardShortcutsHelp.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QString ctrl = u"Ctrl"_s;
const QString shift = u"Shift"_s;
// Both the text shown and the mark by which keySequences recognises a row that stands for two
// keys.
const QString upDown = u"\u2191/\u2193"_s;

// The emails and newsletters tabs share this table and differ only in the archive row's
// description.
QList<KeyboardShortcutSection> listTable(const QString& archiveDescription)
{
    return {
        {u"Navigation"_s,
         {{upDown, {}, u"Move focus up/down"_s},
          {upDown, {shift}, u"Extend selection"_s},
          {u"Space"_s, {}, u"Quick Look preview"_s},
          {u"Return"_s, {}, u"Open in window"_s},
          {u"X"_s, {}, u"Toggle selection"_s}}},
        {u"Actions"_s,
         {{u"E"_s, {ctrl}, archiveDescription},
          {u"L"_s, {ctrl}, u"Edit labels"_s},
          {u"R"_s, {ctrl}, u"Toggle read (or mark all as read)"_s}}},
        {u"Selection"_s,
         {{u"A"_s, {ctrl}, u"Select all"_s}, {u"D"_s, {ctrl}, u"Deselect all"_s}, {u"Esc"_s, {}, u"Deselect all"_s}}},
    };
}

QList<KeyboardShortcutSection> tasksTable()
{
    return {
        {u"Navigation"_s,
         {{upDown, {}, u"Move focus up/down"_s},
          {upDown, {shift}, u"Extend selection"_s},
          {u"Space"_s, {}, u"Toggle selection"_s},
          {u"Return"_s, {}, u"Open details"_s}}},
        {u"Actions"_s, {{u"L"_s, {ctrl}, u"Edit email labels"_s}, {u"R"_s, {ctrl}, u"Toggle email read status"_s}}},
        {u"Selection"_s,
         {{u"A"_s, {ctrl}, u"Select all"_s}, {u"D"_s, {ctrl}, u"Deselect all"_s}, {u"Esc"_s, {}, u"Deselect all"_s}}},
    };
}

} // namespace

QList<QKeySequence> KeyboardShortcutInfo::keySequences() const
{
    // Stays empty without modifiers, since a lone "+" would otherwise lead the sequence.
    const QString prefix = modifiers.isEmpty() ? QString() : modifiers.join(u'+') + u'+';
    const QString name = key == u"Esc"_s ? u"Escape"_s : key;
    // With Shift this gives "Shift+Up" and "Shift+Down"; the arrows' display text never reaches
    // QKeySequence.
    if (key == upDown)
        return {QKeySequence(prefix + u"Up"_s), QKeySequence(prefix + u"Down"_s)};
    return {QKeySequence(prefix + name)};
}

KeyboardShortcutsHelp::KeyboardShortcutsHelp(QObject* parent)
    : QAbstractListModel(parent)
{
    setTable(Table::EmailsTab);
}

QList<KeyboardShortcutSection> KeyboardShortcutsHelp::sections(Table table)
{
    switch (table) {
    case Table::EmailsTab:
        return listTable(u"Archive email (or bulk archive)"_s);
    case Table::TasksTab:
        return tasksTable();
    case Table::NewslettersTab:
        return listTable(u"Archive newsletter (or bulk archive)"_s);
    }
    // Reached only by a value outside the enumeration, which gives a model without rows.
    return {};
}

int KeyboardShortcutsHelp::rowCount(const QModelIndex& parent) const
{
    // The rows of a flat list have no children, so a valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant KeyboardShortcutsHelp::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case SectionRole:
        return row.section;
    case KeyTextRole:
        // Modifiers come first, as in "Shift+↑/↓".
        return (row.shortcut.modifiers + QStringList{row.shortcut.key}).join(u'+');
    case DescriptionRole:
        return row.shortcut.description;
    case StartsSectionRole:
        return row.startsSection;
    case IsFirstRole:
        return index.row() == 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> KeyboardShortcutsHelp::roleNames() const
{
    return {{SectionRole, "section"},
            {KeyTextRole, "keyText"},
            {DescriptionRole, "description"},
            {StartsSectionRole, "startsSection"},
            {IsFirstRole, "isFirst"}};
}

void KeyboardShortcutsHelp::setTable(Table table)
{
    // The rows may change only between the begin and end of the reset, and tableChanged follows it
    // so that its receivers find the new rows.
    beginResetModel();
    m_table = table;
    m_rows.clear();
    for (const KeyboardShortcutSection& section : sections(table)) {
        // Starts afresh for each section, so just its first row gets startsSection.
        bool first = true;
        for (const KeyboardShortcutInfo& shortcut : section.shortcuts) {
            m_rows.append({section.title, shortcut, first});
            first = false;
        }
    }
    endResetModel();
    Q_EMIT tableChanged();
}

} // namespace qm
