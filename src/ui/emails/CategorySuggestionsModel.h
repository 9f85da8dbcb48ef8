#pragma once

#include "models/CategorySuggestion.h"
#include "models/NamedColor.h"

#include <QAbstractListModel>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AppState;

// The suggestions sheet: one card per category the model proposed, all
// selected at first, and the chosen ones added to the user's categories.
// Names that differ only in letter case are one category (the reply parser
// and both providers match them so): such a suggestion is never added twice.
class CategorySuggestionsModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the emails tab with the analysis' result")
    Q_PROPERTY(int count READ count NOTIFY suggestionsReset)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY selectionChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY suggestionsReset)

public:
    enum Role {
        NameRole = Qt::UserRole,
        DescriptionRole,
        RationaleRole,
        // At most the first three.
        ExamplesRole,
        SelectedRole,
    };

    explicit CategorySuggestionsModel(AppState& state, QObject* parent = nullptr);

    // Shows a new analysis' result, every suggestion selected.
    void setSuggestions(const QList<CategorySuggestion>& suggestions);
    [[nodiscard]] const QList<CategorySuggestion>& suggestions() const { return m_suggestions; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_suggestions.size()); }
    [[nodiscard]] int selectedCount() const { return int(m_selected.size()); }
    [[nodiscard]] bool allSelected() const { return m_selected.size() == m_suggestions.size(); }
    [[nodiscard]] QString subtitle() const;

    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void selectAll();
    // Appends the selected suggestions, in list order, as new categories and
    // saves the settings once.
    Q_INVOKABLE void addSelected();

    // The colour a new category takes from words in its name.
    [[nodiscard]] static NamedColor assignColor(const QString& name);

Q_SIGNALS:
    void suggestionsReset();
    void selectionChanged();

private:
    AppState& m_state;
    QList<CategorySuggestion> m_suggestions;
    QSet<QUuid> m_selected;
};

} // namespace qm
