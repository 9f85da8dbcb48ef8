#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppState;

// The user's own categorisation rules in the model settings, one row each,
// numbered from 1: add, edit one row at a time in place, remove. Every
// change of the list is saved at once. A row that is gone when its action
// comes (the list changed meanwhile) is left alone. Main thread.
class InstructionSettings : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the model settings")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString newInstruction READ newInstruction WRITE setNewInstruction NOTIFY newInstructionChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newInstructionChanged)
    Q_PROPERTY(int editingIndex READ editingIndex NOTIFY editingChanged)
    Q_PROPERTY(QString editingText READ editingText WRITE setEditingText NOTIFY editingChanged)

public:
    enum Role { NumberRole = Qt::UserRole, TextRole, IsEditingRole };

    explicit InstructionSettings(AppState& state, QObject* parent = nullptr);

    [[nodiscard]] int count() const { return rowCount(); }
    [[nodiscard]] const QString& newInstruction() const { return m_newInstruction; }
    void setNewInstruction(const QString& text);
    [[nodiscard]] bool canAdd() const;
    // -1 while no row is edited.
    [[nodiscard]] int editingIndex() const { return m_editingIndex; }
    [[nodiscard]] const QString& editingText() const { return m_editingText; }
    void setEditingText(const QString& text);

    // The add field's text, trimmed, at the end; the field empties.
    Q_INVOKABLE void add();
    // Edits the row, dropping any other row's unsaved edit.
    Q_INVOKABLE void startEdit(int row);
    Q_INVOKABLE void cancelEdit();
    // The edited text, trimmed, replaces the row; an empty text keeps the old one.
    Q_INVOKABLE void saveEdit(int row);
    // The row goes; a row edited further down keeps its edit.
    Q_INVOKABLE void remove(int row);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    void newInstructionChanged();
    void editingChanged();

private:
    [[nodiscard]] const QStringList& instructions() const;
    void store(const QStringList& instructions);
    void setEditing(int row, const QString& text);
    void followStoredList();
    // The rows from `row` on show new numbers.
    void renumberFrom(int row);

    QPointer<AppState> m_state;
    // The list the rows show, to tell which rows a change touched.
    QStringList m_shown;
    QString m_newInstruction;
    int m_editingIndex = -1;
    QString m_editingText;
};

} // namespace qm
