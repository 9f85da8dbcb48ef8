#pragma once

#include "core/Clock.h"
#include "models/EmailAccount.h"
#include "platform/Sleeper.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace qm {

class AppState;
class CategoryListModel;
class EmailFetchService;
class RefreshTokenPersistence;
struct EmailCategory;

// The categories tab of the settings: the user's categories, where new ones
// are added with a colour and any but "Other" deleted, and, while an Office
// 365 account is connected, "Sync Colors to Office 365", which brings the
// program's master categories of every Office 365 account to their colour
// presets, one account after another. An account that fails because it must
// sign in again raises the sign-in prompt and is synced again, with all the
// others, as soon as the account list gives it a fresh token. The run's
// summary shows for five seconds.
class CategoriesSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ui/editors/CategoryListModel.h")
    Q_PROPERTY(qm::CategoryListModel* categories READ categories CONSTANT)
    Q_PROPERTY(QString newCategoryName READ newCategoryName WRITE setNewCategoryName NOTIFY newCategoryNameChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY newCategoryNameChanged)
    Q_PROPERTY(QColor selectedColor READ selectedColor WRITE setSelectedColor NOTIFY selectedColorChanged)
    Q_PROPERTY(QString selectedColorHex READ selectedColorHex NOTIFY selectedColorChanged)
    Q_PROPERTY(bool hasOffice365Accounts READ hasOffice365Accounts NOTIFY accountsChanged)
    Q_PROPERTY(bool isSyncingColors READ isSyncingColors NOTIFY syncChanged)
    Q_PROPERTY(QString syncResult READ syncResult NOTIFY syncChanged)
    // The summary is green when it reports success, orange otherwise.
    Q_PROPERTY(bool syncSucceeded READ syncSucceeded NOTIFY syncChanged)

public:
    static constexpr std::chrono::seconds resultDuration{5};

    struct Dependencies
    {
        AppState& state;
        EmailFetchService& fetch;
        RefreshTokenPersistence& refreshTokens;
        // Makes the wait before the summary goes.
        Sleeper sleeper;
        // Whether a token is fresh.
        Clock clock;
    };

    // What a colour sync run did: categories updated and failed over all
    // accounts, accounts that failed, and whether any of those had to sign in
    // again, else the first failure's description.
    struct RunTotals
    {
        qint64 updated = 0;
        qint64 failed = 0;
        qint64 failedAccounts = 0;
        bool authenticationFailed = false;
        QString firstFailure;
    };

    // Over the screens' application context.
    explicit CategoriesSettingsModel(QObject* parent = nullptr);
    explicit CategoriesSettingsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~CategoriesSettingsModel() override;

    [[nodiscard]] static QString summaryText(const RunTotals& totals);

    [[nodiscard]] CategoryListModel* categories() const { return m_categories; }
    [[nodiscard]] const QString& newCategoryName() const { return m_newCategoryName; }
    void setNewCategoryName(const QString& name);
    [[nodiscard]] bool canAdd() const { return !m_newCategoryName.isEmpty(); }
    [[nodiscard]] const QColor& selectedColor() const { return m_selectedColor; }
    void setSelectedColor(const QColor& color);
    // "#" and six hexadecimal digits, as a new category gets it.
    [[nodiscard]] QString selectedColorHex() const;
    [[nodiscard]] bool hasOffice365Accounts() const;
    [[nodiscard]] bool isSyncingColors() const { return m_isSyncingColors; }
    [[nodiscard]] QString syncResult() const { return m_syncResult.value_or(QString()); }
    [[nodiscard]] bool syncSucceeded() const;
    [[nodiscard]] const QSet<QUuid>& accountsNeedingReauth() const { return m_accountsNeedingReauth; }

    // Appends a category with the name as typed (blanks kept, no check for
    // another of that name) and the chosen colour, saves, and empties the
    // name; the colour stays for the next one. Nothing for an empty name.
    Q_INVOKABLE void addCategory();
    // Removes the category with this id and saves; messages filed under it
    // keep the name.
    Q_INVOKABLE void deleteCategory(const QString& categoryId);
    // One run over every Office 365 account; refused while one is under way.
    Q_INVOKABLE void syncColorsToOutlook();

Q_SIGNALS:
    void newCategoryNameChanged();
    void selectedColorChanged();
    void accountsChanged();
    void syncChanged();
    // A category was added at this row of `categories`.
    void categoryAdded(int row);

private:
    void accountsListChanged();
    void applyRenewedAccount(const EmailAccount& account);
    void finishRun(const RunTotals& totals);
    void setSyncResult(const std::optional<QString>& text);
    [[nodiscard]] static QCoro::Task<void> runSync(QPointer<CategoriesSettingsModel> self, EmailFetchService& fetch,
                                                   QList<EmailAccount> accounts, QList<EmailCategory> categories);
    // Ends early when the model goes.
    [[nodiscard]] static QCoro::Task<void> clearResultLater(QPointer<CategoriesSettingsModel> self, Sleeper sleeper,
                                                            CancelToken cancel);

    AppState& m_state;
    EmailFetchService& m_fetch;
    RefreshTokenPersistence& m_refreshTokens;
    Sleeper m_sleeper;
    OwnedCancelToken m_lifetime;
    Clock m_clock;
    CategoryListModel* m_categories;

    QString m_newCategoryName;
    QColor m_selectedColor;
    bool m_isSyncingColors = false;
    std::optional<QString> m_syncResult;
    QSet<QUuid> m_accountsNeedingReauth;
};

} // namespace qm
