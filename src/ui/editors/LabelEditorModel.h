#pragma once

#include "models/CustomLabel.h"
#include "models/Email.h"
#include "models/SecondaryLabel.h"
#include "ui/editors/LabelGroupsModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <set>

Q_MOC_INCLUDE("ui/editors/CustomLabelFormModel.h")

namespace qm {

class AppState;
class CustomLabelFormModel;

// The sheet in which the user chooses the secondary and custom labels of one
// message: a search over the labels, the groups of chips, the strip of the
// chosen ones, and the custom label form. It never changes the message
// itself: Apply hands the choice to whoever opened it. Its one change of
// shared state is a custom label created in the form, which joins the
// user's labels at once, in the click that creates it.
//
// Chips are named by kind ("predefined" with the label's raw text, or
// "custom" with the label's id) and key, as the sidebar names them.
class LabelEditorModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString subject READ subject NOTIFY emailChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(qm::LabelGroupsModel* groups READ groups CONSTANT)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY groupsChanged)
    // Each chip of the strip: {kind, key, name, symbol, color}.
    Q_PROPERTY(QVariantList selectedChips READ selectedChips NOTIFY selectionChanged)
    Q_PROPERTY(bool showsSelectedStrip READ showsSelectedStrip NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedCountText READ selectedCountText NOTIFY selectionChanged)
    // Rises with every change of the choice, for chips that ask isSelected().
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionChanged)
    Q_PROPERTY(qm::CustomLabelFormModel* form READ form CONSTANT)
    Q_PROPERTY(bool showingAddLabel READ showingAddLabel WRITE setShowingAddLabel NOTIFY showingAddLabelChanged)

public:
    explicit LabelEditorModel(QObject* parent = nullptr);
    explicit LabelEditorModel(AppState& state, QObject* parent = nullptr);
    ~LabelEditorModel() override;

    // Starts an editing of the message: its labels chosen (repeats once),
    // the search and the form's entries empty.
    void open(const Email& email);
    // The same for the loaded message (id, account); false when none is.
    Q_INVOKABLE bool open(const QString& emailId, const QString& accountId);

    [[nodiscard]] const Email& email() const { return m_email; }
    [[nodiscard]] const QString& subject() const { return m_email.subject; }
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] LabelGroupsModel* groups() { return &m_groups; }
    [[nodiscard]] bool showsEmptyState() const;

    // The predefined labels whose display name holds the search text, any
    // letter case, in their declared order; all of them for no text.
    [[nodiscard]] QList<SecondaryLabel> filteredLabels() const;
    // The six groups over `filtered`, each with the user's labels of its kind
    // whose name holds the search text, in their stored order.
    [[nodiscard]] QList<LabelGroup> groupLabelsByCategory(const QList<SecondaryLabel>& filtered) const;
    // The user's labels that are chosen, by name in code-point order, equal
    // names in their stored order.
    [[nodiscard]] QList<CustomLabel> selectedCustomLabels() const;
    [[nodiscard]] const std::set<SecondaryLabel>& selectedLabels() const { return m_selectedLabels; }
    [[nodiscard]] const QSet<QUuid>& selectedCustomLabelIds() const { return m_selectedCustomLabelIds; }

    [[nodiscard]] QVariantList selectedChips() const;
    [[nodiscard]] bool showsSelectedStrip() const;
    // The chosen labels counted with the chosen ids that name no label.
    [[nodiscard]] int selectedCount() const;
    [[nodiscard]] QString selectedCountText() const;
    [[nodiscard]] int selectionRevision() const { return m_selectionRevision; }
    [[nodiscard]] CustomLabelFormModel* form() const { return m_form; }
    [[nodiscard]] bool showingAddLabel() const { return m_showingAddLabel; }
    void setShowingAddLabel(bool showing);

    Q_INVOKABLE bool isSelected(const QString& kind, const QString& key) const;
    Q_INVOKABLE void toggle(const QString& kind, const QString& key);
    // Hands the choice to the opener through `updated`: the labels in their
    // declared order, then the ids, also those that name no label.
    Q_INVOKABLE void apply();
    // Creates the label of the form's entries, when it has a name: appended
    // to the user's labels and saved, the entries reset and the form closed,
    // all before this returns. It is offered unselected.
    Q_INVOKABLE void addCustomLabel();

Q_SIGNALS:
    void emailChanged();
    void searchTextChanged();
    void groupsChanged();
    void selectionChanged();
    void showingAddLabelChanged();
    // Apply's result: the message, the labels' raw texts and the ids' texts.
    void updated(const QString& emailId, const QString& accountId, const QStringList& labels,
                 const QStringList& customLabelIds);

private:
    void rebuildGroups();
    void selectionUpdated();

    QPointer<AppState> m_state;
    LabelGroupsModel m_groups;
    CustomLabelFormModel* m_form = nullptr;
    Email m_email;
    std::set<SecondaryLabel> m_selectedLabels;
    QSet<QUuid> m_selectedCustomLabelIds;
    QString m_searchText;
    bool m_showingAddLabel = false;
    int m_selectionRevision = 0;
};

} // namespace qm
