#pragma once

#include <QAbstractListModel>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// One row of a help table: the key as shown, the modifiers before it and
// what it does. The modifiers are this desktop's words ("Ctrl", "Shift").
struct KeyboardShortcutInfo
{
    QString key;
    QStringList modifiers;
    QString description;

    // The key presses the row stands for ("↑/↓" stands for two).
    [[nodiscard]] QList<QKeySequence> keySequences() const;
};

struct KeyboardShortcutSection
{
    QString title;
    QList<KeyboardShortcutInfo> shortcuts;
};

// The keyboard shortcuts of one main-window tab, as the help popover lists
// them: one row per shortcut in display order, each knowing its section.
class KeyboardShortcutsHelp : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Table table READ table WRITE setTable NOTIFY tableChanged)

public:
    enum class Table { EmailsTab, TasksTab, NewslettersTab };
    Q_ENUM(Table)

    enum Role { SectionRole = Qt::UserRole, KeyTextRole, DescriptionRole, StartsSectionRole, IsFirstRole };

    explicit KeyboardShortcutsHelp(QObject* parent = nullptr);

    [[nodiscard]] static QList<KeyboardShortcutSection> sections(Table table);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] Table table() const { return m_table; }
    void setTable(Table table);

Q_SIGNALS:
    void tableChanged();

private:
    struct Row
    {
        QString section;
        KeyboardShortcutInfo shortcut;
        bool startsSection = false;
    };

    Table m_table = Table::EmailsTab;
    QList<Row> m_rows;
};

} // namespace qm
