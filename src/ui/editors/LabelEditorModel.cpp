/*
 * Lets the user tick predefined and custom labels for one email and hands the result on. open()
 * copies the email and its labels into two selection sets, toggle() changes those sets, and
 * apply() sends them out in the `updated` signal without storing them. The labels on offer are
 * filtered by the search text and arranged in groups, which are rebuilt when the text or the
 * custom labels in the preferences change. Adding a custom label is separate: it goes into the
 * preferences and is saved at once.
 */
#include "ui/editors/LabelEditorModel.h"

#include "app/AppContext.h"
#include "core/CountText.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "ui/editors/CustomLabelFormModel.h"
#include "ui/state/UiContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

using Category = CustomLabel::LabelCategory;
using L = SecondaryLabel;

// Ties a group to its predefined labels. Custom labels need no list here, as each carries its own
// category.
struct GroupDefinition
{
    Category category;
    std::initializer_list<SecondaryLabel> labels;
};

// "Completed Task" and the predefined "Other" are in no group: they are
// offered nowhere, and show only in the strip of a message that has them.
const std::array<GroupDefinition, 6>& groupDefinitions()
{
    // The groups are built in the order of this table. A predefined label missing from it is
    // dropped by groupLabelsByCategory(), even when the search finds it.
    static const std::array<GroupDefinition, 6> groups{{
        {Category::financial, {L::finance, L::insurance, L::banking, L::receipts, L::invoices}},
        {Category::lifestyle, {L::entertainment, L::travel, L::shopping, L::food, L::events}},
        {Category::health, {L::health, L::medical, L::fitness}},
        {Category::professional, {L::legal, L::education, L::career, L::networking}},
        {Category::communication,
         {L::newsletter, L::marketing, L::social, L::notification, L::confirmation, L::update, L::report, L::alert}},
        {Category::other, {L::family, L::housing, L::utilities, L::government, L::charity}},
    }};
    return groups;
}

constexpr QStringView predefinedKind = u"predefined";
// Tells how a key is to be read: with this kind it is the text of a UUID, with any other kind it
// is the text of a SecondaryLabel.
constexpr QStringView customKind = u"custom";

// The text form of ids that apply() sends out and sorts by.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

LabelEditorModel::LabelEditorModel(QObject* parent)
    : LabelEditorModel(UiContext::appContext().appState(), parent)
{
}

LabelEditorModel::LabelEditorModel(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_form(new CustomLabelFormModel(this))
{
    // The selection is signalled too, because the chips show custom labels by name and drop those
    // no longer in the preferences. With `this` as context, the connection ends when the editor is
    // destroyed.
    connect(state.preferences(), &Preferences::customLabelsChanged, this, [this] {
        rebuildGroups();
        selectionUpdated();
    });
    // Fills the groups at once, since open() rebuilds them only if it changes the search text.
    rebuildGroups();
}

LabelEditorModel::~LabelEditorModel() = default;

// Starts afresh: ticks not yet applied, form entries and the search text of the previous email are
// dropped. The email and both sets are in place before the first of the editor's own signals, so
// listeners don't see a new email with old ticks.
void LabelEditorModel::open(const Email& email)
{
    m_email = email;
    m_selectedLabels = {email.secondaryLabels.cbegin(), email.secondaryLabels.cend()};
    m_selectedCustomLabelIds = {email.customLabelIds.cbegin(), email.customLabelIds.cend()};
    m_form->reset();
    setShowingAddLabel(false);
    Q_EMIT emailChanged();
    setSearchText(QString());
    // Signalled without comparing, as another email may have another selection while the search
    // text stays empty.
    selectionUpdated();
}

bool LabelEditorModel::open(const QString& emailId, const QString& accountId)
{
    const MailState& mail = *m_state->mail();
    const qsizetype at = mail.indexOf(emailId, QUuid(accountId));
    // When no such email is in the list, the editor keeps what it had open.
    if (at < 0)
        return false;
    open(mail.emails().at(at));
    return true;
}

void LabelEditorModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    rebuildGroups();
}

bool LabelEditorModel::showsEmptyState() const
{
    // Needs a search text: without one, an empty list of groups does not count as a search that
    // found nothing.
    return !m_searchText.isEmpty() && m_groups.rowCount() == 0;
}

// Finds the text anywhere in the display name, in any letter case; an empty search keeps every
// label. The result follows the order of the enumeration.
QList<SecondaryLabel> LabelEditorModel::filteredLabels() const
{
    const QString needle = m_searchText.toLower();
    QList<SecondaryLabel> labels;
    for (const SecondaryLabel label : allCases<SecondaryLabel>()) {
        if (needle.isEmpty() || enumDisplayName(label).toLower().contains(needle))
            labels.append(label);
    }
    return labels;
}

// The predefined labels come in already filtered, while the custom ones are filtered here with the
// current search text, so both must stem from the same text. Within a group the predefined labels
// keep the order of `filtered`, not that of the table. A group without matches is still returned,
// with both its lists empty.
QList<LabelGroup> LabelEditorModel::groupLabelsByCategory(const QList<SecondaryLabel>& filtered) const
{
    const QString needle = m_searchText.toLower();
    QList<CustomLabel> kept;
    for (const CustomLabel& label : m_state->preferences()->customLabels()) {
        if (needle.isEmpty() || label.name.toLower().contains(needle))
            kept.append(label);
    }
    QList<LabelGroup> groups;
    for (const GroupDefinition& definition : groupDefinitions()) {
        LabelGroup group{enumToString(definition.category), {}, {}};
        for (const SecondaryLabel label : filtered) {
            if (std::find(definition.labels.begin(), definition.labels.end(), label) != definition.labels.end())
                group.labels.append(label);
        }
        for (const CustomLabel& label : kept) {
            if (label.category == definition.category)
                group.customLabels.append(label);
        }
        groups.append(group);
    }
    return groups;
}

// Looks the selected ids up in the preferences. An id without a label there gives no entry, but
// stays in the selection and is still sent by apply().
QList<CustomLabel> LabelEditorModel::selectedCustomLabels() const
{
    QList<CustomLabel> selected;
    for (const CustomLabel& label : m_state->preferences()->customLabels()) {
        if (m_selectedCustomLabelIds.contains(label.id))
            selected.append(label);
    }
    // The stable sort leaves labels of the same name in their stored order.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const CustomLabel& a, const CustomLabel& b) { return a.name < b.name; });
    return selected;
}

QVariantList LabelEditorModel::selectedChips() const
{
    QList<SecondaryLabel> labels(m_selectedLabels.cbegin(), m_selectedLabels.cend());
    // Sorted by the name the user sees. The custom labels follow as a block of their own, so a
    // custom "Aardvark" still comes after the predefined chips.
    std::sort(labels.begin(), labels.end(),
              [](SecondaryLabel a, SecondaryLabel b) { return enumDisplayName(a) < enumDisplayName(b); });
    QVariantList chips;
    for (const SecondaryLabel label : labels)
        chips.append(LabelGroupsModel::chip(label));
    for (const CustomLabel& label : selectedCustomLabels())
        chips.append(LabelGroupsModel::chip(label));
    return chips;
}

bool LabelEditorModel::showsSelectedStrip() const
{
    return !m_selectedLabels.empty() || !m_selectedCustomLabelIds.isEmpty();
}

int LabelEditorModel::selectedCount() const
{
    // Counts the ids in both sets without looking up whether a custom label still exists.
    return int(m_selectedLabels.size() + m_selectedCustomLabelIds.size());
}

QString LabelEditorModel::selectedCountText() const
{
    return numberText(selectedCount()) + u" selected"_s;
}

void LabelEditorModel::setShowingAddLabel(bool showing)
{
    if (m_showingAddLabel == showing)
        return;
    m_showingAddLabel = showing;
    Q_EMIT showingAddLabelChanged();
}

bool LabelEditorModel::isSelected(const QString& kind, const QString& key) const
{
    // An unreadable key becomes the null id here, which toggle() never adds; below, a text that
    // names no label answers false.
    if (kind == customKind)
        return m_selectedCustomLabelIds.contains(QUuid(key));
    const std::optional<SecondaryLabel> label = enumFromString<SecondaryLabel>(key);
    return label && m_selectedLabels.count(*label) > 0;
}

void LabelEditorModel::toggle(const QString& kind, const QString& key)
{
    if (kind == customKind) {
        const QUuid id(key);
        // Without this, each unreadable key would tick and untick the same null id.
        if (id.isNull())
            return;
        // Removing reports whether the id was there, so a failed removal means it was not ticked
        // and has to be added. The predefined labels below work alike, with an erase count of 0.
        if (!m_selectedCustomLabelIds.remove(id))
            m_selectedCustomLabelIds.insert(id);
    } else if (const std::optional<SecondaryLabel> label = enumFromString<SecondaryLabel>(key)) {
        if (m_selectedLabels.erase(*label) == 0)
            m_selectedLabels.insert(*label);
    } else {
        // A key that names no label changes nothing, so no signal is sent.
        return;
    }
    selectionUpdated();
}

void LabelEditorModel::apply()
{
    QStringList labels;
    for (const SecondaryLabel label : m_selectedLabels)
        labels.append(enumToString(label));
    QList<QUuid> ids(m_selectedCustomLabelIds.cbegin(), m_selectedCustomLabelIds.cend());
    // Sorting by text makes the same selection give the same list, in whatever order the set holds
    // the ids.
    std::sort(ids.begin(), ids.end(), [](const QUuid& a, const QUuid& b) { return idText(a) < idText(b); });
    QStringList idTexts;
    for (const QUuid& id : ids)
        idTexts.append(idText(id));
    Q_EMIT updated(m_email.id, idText(m_email.providerAccountId), labels, idTexts);
}

void LabelEditorModel::addCustomLabel()
{
    // Whole within the click: a second click then finds the entries reset
    // and adds nothing.
    if (!m_form->canCreate())
        return;
    // Works on a copy of the stored list and sets it back whole. The label must be built before
    // the form is reset, or its name would be empty. It is not ticked for the open email: only
    // toggle() does that.
    Preferences& preferences = *m_state->preferences();
    QList<CustomLabel> labels = preferences.customLabels();
    labels.append(m_form->label());
    preferences.setCustomLabels(labels);
    m_state->saveSettings();
    m_form->reset();
    setShowingAddLabel(false);
}

void LabelEditorModel::rebuildGroups()
{
    // Filters and groups from scratch; the new rows are in place before groupsChanged is sent.
    m_groups.setGroups(groupLabelsByCategory(filteredLabels()));
    Q_EMIT groupsChanged();
}

void LabelEditorModel::selectionUpdated()
{
    // Raised before the signal, so that a listener reading it finds a number that differs from the
    // last one, even if the sets are the same as before.
    ++m_selectionRevision;
    Q_EMIT selectionChanged();
}

} // namespace qm
