#include "ui/emails/MailSidebarModel.h"

#include "app/AppContext.h"
#include "core/CountText.h"
#include "models/Color.h"
#include "models/NamedColor.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/SelectionState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/EmailPaneFilter.h"
#include "state/mail/MailState.h"
#include "state/mail/PaneFilterMaker.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"
#include "ui/common/AccountAttention.h"
#include "ui/editors/ColorConversion.h"
#include "ui/emails/BulkRecategorizeSheetModel.h"
#include "ui/state/UiContext.h"

#include <QColor>
#include <QVariantMap>

#include <utility>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QColor toQColor(const Color& color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.opacity));
}

} // namespace

MailSidebarModel::MailSidebarModel(QObject* parent)
    : MailSidebarModel(UiContext::appContext().appState(), UiContext::appContext().bulkRecategorisation(),
                       UiContext::appContext().paneFilterMaker(), {}, parent)
{
}

MailSidebarModel::MailSidebarModel(AppState& state, BulkRecategorisation& recategorisation, PaneFilterMaker& filters,
                                   Sleeper sleeper, QObject* parent)
    : QObject(parent)
    , m_state(&state)
    , m_recategorisation(&recategorisation)
    , m_filters(&filters)
    , m_sleeper(std::move(sleeper))
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &MailSidebarModel::refreshWhenFiltered);
    filters.deliverTo(this, m_prepared, [this] { refresh(); });

    MailState* mail = state.mail();
    AccountsState* accounts = state.accounts();
    Preferences* preferences = state.preferences();
    SelectionState* selection = state.selection();
    for (const auto signal : {&MailState::emailsChanged, &MailState::temporarilyExcludedEmailIdsChanged})
        connect(mail, signal, this, &MailSidebarModel::scheduleRefresh);
    for (const auto signal : {&AccountsState::accountsChanged, &AccountsState::currentAccountChanged})
        connect(accounts, signal, this, &MailSidebarModel::scheduleRefresh);
    for (const auto signal : {&Preferences::categoriesChanged, &Preferences::customLabelsChanged,
                              &Preferences::hideNewslettersFromEmailsTabChanged})
        connect(preferences, signal, this, &MailSidebarModel::scheduleRefresh);
    for (const auto signal : {&SelectionState::selectedCategoryChanged, &SelectionState::emailSelectedLabelChanged}) {
        connect(selection, signal, this, &MailSidebarModel::scheduleRefresh);
        connect(selection, signal, this, &MailSidebarModel::selectionChanged);
    }
    connect(selection, &SelectionState::selectedCategoryChanged, this, &MailSidebarModel::clearLabelOnCategoryChoice);
    connect(selection, &SelectionState::activeTabChanged, this, &MailSidebarModel::activeTabChanged);

    for (const auto signal : {&AccountsState::accountsChanged, &AccountsState::currentAccountChanged})
        connect(accounts, signal, this, &MailSidebarModel::accountsChanged);
    connect(selection, &SelectionState::activeTabChanged, this, &MailSidebarModel::accountsChanged);
    connect(preferences, &Preferences::newsletterAccountFilterChanged, this, &MailSidebarModel::accountsChanged);
    connect(state.tasks(), &TaskState::taskAccountFilterChanged, this, &MailSidebarModel::accountsChanged);
    connect(state.tasks(), &TaskState::historyAccountFilterChanged, this, &MailSidebarModel::accountsChanged);
    for (const auto signal :
         {&ProcessingState::accountsNeedingSignInChanged, &ProcessingState::accountsFailingSyncChanged})
        connect(state.processing(), signal, this, &MailSidebarModel::accountsChanged);
    refresh();
}

MailSidebarModel::~MailSidebarModel() = default;

void MailSidebarModel::scheduleRefresh()
{
    m_refresh.start();
}

void MailSidebarModel::refreshWhenFiltered()
{
    if (m_filters->readyOrMake(m_prepared.get()))
        refresh();
}

void MailSidebarModel::refresh()
{
    m_refresh.stop();
    if (!m_state)
        return;
    EmailPaneFilter::Inputs inputs = EmailPaneFilter::inputsOf(*m_state);
    const std::shared_ptr<const PreparedPaneFilter> prepared = std::exchange(m_prepared, nullptr);
    std::optional<EmailPaneFilter> own;
    if (!prepared || !prepared->filter->isFor(inputs))
        own.emplace(std::move(inputs));
    const EmailPaneFilter& filter = own ? *own : *prepared->filter;
    m_allEmailsCount = int(filter.labelFilteredCount());
    m_categories = categoryRows(filter);
    m_labels = labelRows(filter);
    Q_EMIT countsChanged();
}

QVariantList MailSidebarModel::categoryRows(const EmailPaneFilter& filter) const
{
    const std::optional<EmailCategory>& selected = m_state->selection()->selectedCategory();
    QVariantList rows;
    for (const EmailCategory& category : m_state->preferences()->categories()) {
        const int count = filter.categoryCounts().value(category.id);
        const bool isSelected = selected && selected->id == category.id;
        if (!isSelected && count <= 0)
            continue;
        const QString description = category.description.value_or(QString());
        rows.append(QVariantMap{
            {u"id"_s, idText(category.id)},
            {u"name"_s, category.name},
            {u"description"_s, description},
            {u"hasDescription"_s, !description.isEmpty()},
            {u"tooltip"_s, category.description ? description : u"No description set. Right-click to edit."_s},
            {u"color"_s, ColorConversion::categoryColor(category.colorHex)},
            {u"count"_s, count},
            {u"selected"_s, isSelected},
            {u"recategorizeTitle"_s,
             count >= 1 ? u"Recategorize All "_s + countText(count, u"Email", u"Emails") : QString()},
        });
    }
    return rows;
}

QVariantList MailSidebarModel::labelRows(const EmailPaneFilter& filter) const
{
    const std::optional<EmailSelectedLabel>& selected = m_state->selection()->emailSelectedLabel();
    QVariantList rows;
    for (const SecondaryLabel label : filter.usedPredefinedLabels()) {
        rows.append(QVariantMap{
            {u"kind"_s, u"predefined"_s},
            {u"key"_s, enumToString(label)},
            {u"name"_s, enumDisplayName(label)},
            {u"symbol"_s, icon(label)},
            {u"color"_s, toQColor(colorValue(color(label)))},
            {u"count"_s, filter.count(label)},
            {u"selected"_s, selected == EmailSelectedLabel::predefined(label)},
        });
    }
    for (const CustomLabel& label : filter.usedCustomLabels()) {
        rows.append(QVariantMap{
            {u"kind"_s, u"custom"_s},
            {u"key"_s, idText(label.id)},
            {u"name"_s, label.name},
            {u"symbol"_s, label.icon},
            {u"color"_s, QColor::fromRgbF(float(label.color.red), float(label.color.green), float(label.color.blue),
                                          float(label.color.opacity))},
            {u"count"_s, filter.count(label.id)},
            {u"selected"_s, selected == EmailSelectedLabel::custom(label.id)},
        });
    }
    return rows;
}

bool MailSidebarModel::showsMailSections() const
{
    return m_state && m_state->selection()->activeTab() == AppTab::emails;
}

bool MailSidebarModel::allEmailsSelected() const
{
    const SelectionState* selection = m_state->selection();
    return !selection->selectedCategory() && !selection->emailSelectedLabel();
}

void MailSidebarModel::clearLabelOnCategoryChoice()
{
    SelectionState* selection = m_state->selection();
    if (selection->selectedCategory() && selection->emailSelectedLabel())
        selection->setEmailSelectedLabel(std::nullopt);
}

void MailSidebarModel::selectAllEmails()
{
    SelectionState* selection = m_state->selection();
    selection->setSelectedCategory(std::nullopt);
    selection->setEmailSelectedLabel(std::nullopt);
}

void MailSidebarModel::toggleCategory(const QString& id)
{
    SelectionState* selection = m_state->selection();
    if (selection->selectedCategory() && selection->selectedCategory()->id == QUuid(id)) {
        selection->setSelectedCategory(std::nullopt);
        return;
    }
    if (const std::optional<EmailCategory> category = categoryWithId(id))
        selection->setSelectedCategory(*category);
}

std::optional<EmailCategory> MailSidebarModel::categoryWithId(const QString& id) const
{
    const QUuid categoryId(id);
    for (const EmailCategory& category : m_state->preferences()->categories()) {
        if (category.id == categoryId)
            return category;
    }
    return std::nullopt;
}

QString MailSidebarModel::editingCategoryId() const
{
    return m_editingCategory ? idText(m_editingCategory->id) : QString();
}

QString MailSidebarModel::bulkRecategorizeCategory() const
{
    return m_bulkRecategorizeSource ? m_bulkRecategorizeSource->categoryName : QString();
}

void MailSidebarModel::editDescription(const QString& categoryId)
{
    const std::optional<EmailCategory> category = categoryWithId(categoryId);
    if (!category)
        return;
    m_editingCategory = category;
    Q_EMIT sheetsChanged();
}

void MailSidebarModel::recategorizeAll(const QString& categoryId)
{
    const std::optional<EmailCategory> category = categoryWithId(categoryId);
    if (!category)
        return;
    dropBulkRecategorizeSheet();
    m_bulkRecategorizeSource = BulkRecategorizeTarget{QUuid::createUuid(), category->name};
    m_bulkRecategorizeSheet = new BulkRecategorizeSheetModel(*m_recategorisation, m_sleeper, category->name,
                                                             EmailPaneFilter(*m_state).paneEmails(category),
                                                             m_state->preferences()->categories(), this);
    Q_EMIT sheetsChanged();
}

void MailSidebarModel::dropBulkRecategorizeSheet()
{
    // The sheet may still be drawing its model while it closes.
    if (m_bulkRecategorizeSheet)
        m_bulkRecategorizeSheet->deleteLater();
    m_bulkRecategorizeSheet = nullptr;
}

void MailSidebarModel::closeDescriptionEditor()
{
    if (!m_editingCategory)
        return;
    m_editingCategory.reset();
    Q_EMIT sheetsChanged();
}

void MailSidebarModel::closeBulkRecategorize()
{
    if (!m_bulkRecategorizeSource)
        return;
    m_bulkRecategorizeSource.reset();
    dropBulkRecategorizeSheet();
    Q_EMIT sheetsChanged();
}

void MailSidebarModel::toggleLabel(const QString& kind, const QString& key)
{
    std::optional<EmailSelectedLabel> label;
    if (kind == u"custom"_s) {
        label = EmailSelectedLabel::custom(QUuid(key));
    } else if (const std::optional<SecondaryLabel> predefined = enumFromString<SecondaryLabel>(key)) {
        label = EmailSelectedLabel::predefined(*predefined);
    }
    if (!label)
        return;
    SelectionState* selection = m_state->selection();
    if (selection->emailSelectedLabel() == label) {
        selection->setEmailSelectedLabel(std::nullopt);
        return;
    }
    selection->setSelectedCategory(std::nullopt);
    selection->setEmailSelectedLabel(label);
}

std::optional<QUuid> MailSidebarModel::activeAccountId() const
{
    switch (m_state->selection()->activeTab()) {
    case AppTab::emails: {
        const std::optional<EmailAccount>& current = m_state->accounts()->currentAccount();
        return current ? std::optional(current->id) : std::nullopt;
    }
    case AppTab::tasks:
        return m_state->tasks()->taskAccountFilter();
    case AppTab::newsletters:
        return m_state->preferences()->newsletterAccountFilter();
    case AppTab::history:
        return m_state->tasks()->historyAccountFilter();
    }
    return std::nullopt;
}

QVariantList MailSidebarModel::accounts() const
{
    const std::optional<QUuid> active = activeAccountId();
    QVariantList rows;
    for (const EmailAccount& account : m_state->accounts()->accounts()) {
        rows.append(QVariantMap{
            {u"id"_s, idText(account.id)},
            {u"displayName"_s, account.displayName},
            {u"email"_s, account.email},
            {u"symbol"_s, account.provider == EmailProvider::gmail ? u"envelope"_s : u"envelope.badge"_s},
            {u"selected"_s, active == account.id},
            {u"attention"_s, AccountAttention::forAccount(account, *m_state->processing())},
        });
    }
    return rows;
}

bool MailSidebarModel::allAccountsSelected() const
{
    return !activeAccountId();
}

bool MailSidebarModel::allAccountsChecked() const
{
    return allAccountsSelected() && !m_state->accounts()->accounts().isEmpty();
}

QString MailSidebarModel::accountsSummary() const
{
    const qsizetype count = m_state->accounts()->accounts().size();
    if (count == 0)
        return u"No accounts"_s;
    return numberText(count) + u" of "_s + countText(count, u"account", u"accounts");
}

QString MailSidebarModel::allAccountsAttention() const
{
    return AccountAttention::text(AccountAttention::of(*m_state->accounts(), *m_state->processing()));
}

void MailSidebarModel::selectAllAccounts()
{
    switch (m_state->selection()->activeTab()) {
    case AppTab::emails:
        m_state->accounts()->setCurrentAccount(std::nullopt);
        return;
    case AppTab::tasks:
        m_state->tasks()->setTaskAccountFilter(std::nullopt);
        return;
    case AppTab::newsletters:
        m_state->preferences()->setNewsletterAccountFilter(std::nullopt);
        return;
    case AppTab::history:
        m_state->tasks()->setHistoryAccountFilter(std::nullopt);
        return;
    }
}

void MailSidebarModel::selectAccount(const QString& id)
{
    const AccountsState& accounts = *m_state->accounts();
    const qsizetype at = accounts.indexOf(QUuid(id));
    if (at < 0)
        return;
    const EmailAccount& account = accounts.accounts().at(at);
    switch (m_state->selection()->activeTab()) {
    case AppTab::emails:
        m_state->accounts()->setCurrentAccount(account);
        return;
    case AppTab::tasks:
        m_state->tasks()->setTaskAccountFilter(account.id);
        return;
    case AppTab::newsletters:
        m_state->preferences()->setNewsletterAccountFilter(account.id);
        return;
    case AppTab::history:
        m_state->tasks()->setHistoryAccountFilter(account.id);
        return;
    }
}

} // namespace qm
