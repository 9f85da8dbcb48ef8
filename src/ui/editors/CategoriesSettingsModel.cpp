#include "ui/editors/CategoriesSettingsModel.h"

#include "app/AppContext.h"
#include "core/AppLogger.h"
#include "core/CountText.h"
#include "core/Error.h"
#include "models/EmailCategory.h"
#include "models/NamedColor.h"
#include "services/auth/AuthenticationError.h"
#include "services/mail/EmailFetchService.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/accounts/RefreshTokenPersistence.h"
#include "state/settings/Preferences.h"
#include "ui/editors/CategoryListModel.h"
#include "ui/editors/ColorConversion.h"
#include "ui/state/UiContext.h"

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qm {

CategoriesSettingsModel::CategoriesSettingsModel(QObject* parent)
    : CategoriesSettingsModel({UiContext::appContext().appState(), UiContext::appContext().emailFetchService(),
                               UiContext::appContext().refreshTokenPersistence(), Sleeper(),
                               UiContext::appContext().clock()},
                              parent)
{
}

CategoriesSettingsModel::CategoriesSettingsModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_state(dependencies.state)
    , m_fetch(dependencies.fetch)
    , m_refreshTokens(dependencies.refreshTokens)
    , m_sleeper(std::move(dependencies.sleeper))
    , m_clock(std::move(dependencies.clock))
    , m_categories(new CategoryListModel(this))
    , m_selectedColor(ColorConversion::toQColor(colorValue(NamedColor::blue)))
{
    Preferences* preferences = m_state.preferences();
    m_categories->setCategories(preferences->categories());
    connect(preferences, &Preferences::categoriesChanged, this,
            [this] { m_categories->setCategories(m_state.preferences()->categories()); });
    connect(m_state.accounts(), &AccountsState::accountsChanged, this, &CategoriesSettingsModel::accountsListChanged);
}

CategoriesSettingsModel::~CategoriesSettingsModel() = default;

QString CategoriesSettingsModel::summaryText(const RunTotals& totals)
{
    const QString updated = numberText(totals.updated);
    if (totals.failedAccounts == 0 && totals.failed == 0)
        return u"✅ Updated "_s + countText(totals.updated, u"category", u"categories");
    if (totals.failedAccounts == 0)
        return u"⚠️ Updated "_s + updated + u", failed "_s + numberText(totals.failed);
    if (totals.updated >= 1) {
        return u"⚠️ Updated "_s + updated + u", "_s + countText(totals.failedAccounts, u"account", u"accounts")
               + u" failed"_s;
    }
    // Blaming the sign-in only where it was at fault: a network or server
    // failure says what went wrong instead, in its own words.
    if (totals.authenticationFailed)
        return u"❌ Failed - check account authentication"_s;
    return u"❌ "_s + totals.firstFailure;
}

void CategoriesSettingsModel::setNewCategoryName(const QString& name)
{
    if (name == m_newCategoryName)
        return;
    m_newCategoryName = name;
    Q_EMIT newCategoryNameChanged();
}

void CategoriesSettingsModel::setSelectedColor(const QColor& color)
{
    if (color == m_selectedColor)
        return;
    m_selectedColor = color;
    Q_EMIT selectedColorChanged();
}

QString CategoriesSettingsModel::selectedColorHex() const
{
    return ColorConversion::hexText(m_selectedColor);
}

bool CategoriesSettingsModel::hasOffice365Accounts() const
{
    const QList<EmailAccount>& accounts = m_state.accounts()->accounts();
    return std::any_of(accounts.cbegin(), accounts.cend(),
                       [](const EmailAccount& account) { return account.provider == EmailProvider::office365; });
}

bool CategoriesSettingsModel::syncSucceeded() const
{
    return m_syncResult && m_syncResult->contains(u"✅"_s);
}

void CategoriesSettingsModel::addCategory()
{
    // Applied at once, so that a second click cannot add the name again.
    if (!canAdd())
        return;
    Preferences& preferences = *m_state.preferences();
    QList<EmailCategory> categories = preferences.categories();
    categories.append({.id = QUuid::createUuid(),
                       .name = m_newCategoryName,
                       .description = std::nullopt,
                       .colorHex = selectedColorHex()});
    preferences.setCategories(categories);
    preferences.saveSettings();
    setNewCategoryName(QString());
    Q_EMIT categoryAdded(static_cast<int>(categories.size()) - 1);
}

void CategoriesSettingsModel::deleteCategory(const QString& categoryId)
{
    const QUuid id(categoryId);
    Preferences& preferences = *m_state.preferences();
    QList<EmailCategory> categories = preferences.categories();
    if (categories.removeIf([&id](const EmailCategory& category) { return category.id == id; }) == 0)
        return;
    preferences.setCategories(categories);
    preferences.saveSettings();
}

void CategoriesSettingsModel::syncColorsToOutlook()
{
    if (m_isSyncingColors) {
        AppLogger::ui().debug(u"Color sync already in progress, skipping duplicate request"_s);
        return;
    }
    m_isSyncingColors = true;
    m_syncResult.reset();
    Q_EMIT syncChanged();
    (void)runSync(this, m_fetch, m_state.accounts()->accounts(), m_state.preferences()->categories());
}

QCoro::Task<void> CategoriesSettingsModel::runSync(QPointer<CategoriesSettingsModel> self, EmailFetchService& fetch,
                                                   QList<EmailAccount> accounts, QList<EmailCategory> categories)
{
    RunTotals totals;
    for (const EmailAccount& account : accounts) {
        if (account.provider != EmailProvider::office365)
            continue;
        const AccountUpdate onUpdate = [self](const EmailAccount& renewed) {
            if (self)
                self->applyRenewedAccount(renewed);
        };
        try {
            const CategoryColorSync::Result result =
                co_await fetch.syncCategoryColorsToOffice365(account, categories, onUpdate);
            if (self)
                self->m_accountsNeedingReauth.remove(account.id);
            totals.updated += result.updated;
            totals.failed += result.failed;
        } catch (const std::exception& failure) {
            const QString description = errorDescription(failure);
            AppLogger::ui().error(u"Failed to sync colors for account %1: %2"_s, account.email, description);
            if (AuthenticationError::isAuthError(failure)) {
                totals.authenticationFailed = true;
                if (self) {
                    self->m_state.processing()->setPendingReauthAccount(account);
                    self->m_accountsNeedingReauth.insert(account.id);
                }
            } else if (totals.firstFailure.isEmpty()) {
                totals.firstFailure = description;
            }
            ++totals.failedAccounts;
        }
    }
    if (self)
        self->finishRun(totals);
}

void CategoriesSettingsModel::finishRun(const RunTotals& totals)
{
    m_isSyncingColors = false;
    m_syncResult = summaryText(totals);
    Q_EMIT syncChanged();
    (void)clearResultLater(this, m_sleeper, m_lifetime.token());
}

QCoro::Task<void> CategoriesSettingsModel::clearResultLater(QPointer<CategoriesSettingsModel> self, Sleeper sleeper,
                                                            CancelToken cancel)
{
    try {
        co_await sleeper.sleep(resultDuration, cancel);
    } catch (const std::exception&) {
        // A wait cut short clears the summary as well.
    }
    if (self)
        self->setSyncResult(std::nullopt);
}

void CategoriesSettingsModel::setSyncResult(const std::optional<QString>& text)
{
    if (text == m_syncResult)
        return;
    m_syncResult = text;
    Q_EMIT syncChanged();
}

// The service renewed the account's token: the listed account takes it and
// its refresh token is kept. Applied at once, while the run still counts as
// under way, so that the renewal itself never starts a retry.
void CategoriesSettingsModel::applyRenewedAccount(const EmailAccount& account)
{
    if (m_state.accounts()->indexOf(account.id) < 0)
        return;
    m_state.accounts()->updateAccount(account);
    m_refreshTokens.saveRefreshToken(account);
}

void CategoriesSettingsModel::accountsListChanged()
{
    Q_EMIT accountsChanged();
    if (m_isSyncingColors || m_accountsNeedingReauth.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    QStringList addresses;
    for (const QUuid& id : std::as_const(m_accountsNeedingReauth)) {
        const std::optional<EmailAccount> account = m_state.accounts()->account(id);
        if (account && account->accessToken && account->tokenExpiry && *account->tokenExpiry > now)
            addresses.append(account->email);
    }
    if (addresses.isEmpty())
        return;
    AppLogger::ui().info(u"Accounts re-authenticated successfully, retrying color sync: %1"_s, addresses.join(u", "_s));
    m_accountsNeedingReauth.clear();
    syncColorsToOutlook();
}

} // namespace qm
