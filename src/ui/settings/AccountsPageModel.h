#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace qm {

class AccountReauthentication;
class AccountRemoval;
class AccountsState;
struct EmailAccount;

// The accounts page: its header line, the renewal of one account's sign-in
// (one at a time, given up after a minute, its outcome shown under the list),
// and the removal of an account once the user has confirmed it.
//
// Giving up (Cancel or the time-out) only stops the waiting: the sign-in
// stays open in the browser, and its outcome is shown when it arrives. An
// outcome ends whatever renewal the page is waiting for. Main thread only.
class AccountsPageModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString accountCountText READ accountCountText NOTIFY accountsChanged)
    Q_PROPERTY(bool hasAccounts READ hasAccounts NOTIFY accountsChanged)
    Q_PROPERTY(QString reauthenticatingAccountId READ reauthenticatingAccountId NOTIFY reauthenticationChanged)
    Q_PROPERTY(bool isReauthenticating READ isReauthenticating NOTIFY reauthenticationChanged)
    Q_PROPERTY(QString reauthError READ reauthError NOTIFY reauthErrorChanged)
    Q_PROPERTY(bool showReauthSuccess READ showReauthSuccess NOTIFY showReauthSuccessChanged)
    Q_PROPERTY(QUrl reauthButtonImage READ reauthButtonImage CONSTANT)

public:
    struct Options
    {
        std::chrono::milliseconds reauthTimeout = std::chrono::seconds(60);
        std::chrono::milliseconds successDuration = std::chrono::seconds(3);
        // Where the program's own images are ("images" inside it); none: the
        // installed data folder.
        std::optional<QString> resourcesFolder;
    };

    // Over the screens' application context.
    explicit AccountsPageModel(QObject* parent = nullptr);
    // Everything must outlive the model.
    AccountsPageModel(AccountsState& accounts, AccountReauthentication& reauthentication, AccountRemoval& removal,
                      const Options& options, QObject* parent = nullptr);

    static constexpr QStringView timedOutText = u"Re-authentication timed out. Please try again.";
    static constexpr QStringView cancelledText = u"Re-authentication cancelled.";

    // "1 account connected", "0 accounts connected", "3 accounts connected".
    [[nodiscard]] static QString accountCountText(qsizetype count);
    // The error line for a failed renewal: a cancel in the browser reads as
    // the user's, anything else is named.
    [[nodiscard]] static QString failureText(const QString& description, const QString& domain);
    // The first of "<name>.pdf", ".png", ".svg" and the bare name in the
    // folder's "images" that is a readable image; empty for none.
    [[nodiscard]] static QUrl customImage(const QString& resourcesFolder, const QString& name);

    [[nodiscard]] QString accountCountText() const;
    [[nodiscard]] bool hasAccounts() const;
    [[nodiscard]] QString reauthenticatingAccountId() const;
    [[nodiscard]] bool isReauthenticating() const { return m_reauthenticating.has_value(); }
    [[nodiscard]] const QString& reauthError() const { return m_reauthError; }
    [[nodiscard]] bool showReauthSuccess() const { return m_showReauthSuccess; }
    [[nodiscard]] QUrl reauthButtonImage() const { return m_reauthButtonImage; }

    // Ignored while one runs or for an id that names no account.
    Q_INVOKABLE void startReauth(const QString& accountId);
    Q_INVOKABLE void cancelReauth();
    Q_INVOKABLE void dismissError();
    // The confirmation a removal asks for, naming the account's address.
    Q_INVOKABLE QString removalQuestion(const QString& accountId) const;
    // Removes the account with its token, mail and tasks; the page has
    // already asked. Ignored while a renewal runs.
    Q_INVOKABLE void removeAccount(const QString& accountId);

Q_SIGNALS:
    void accountsChanged();
    void reauthenticationChanged();
    void reauthErrorChanged();
    void showReauthSuccessChanged();

private:
    [[nodiscard]] std::optional<EmailAccount> account(const QString& accountId) const;
    [[nodiscard]] QCoro::Task<void> reauthenticate(EmailAccount account);
    void finishReauth(const std::optional<QString>& failure);
    void timeOut();
    void stopWaiting();
    void setReauthError(const QString& text);
    void setShowReauthSuccess(bool show);

    AccountsState& m_accounts;
    AccountReauthentication& m_reauthentication;
    AccountRemoval& m_removal;
    std::chrono::milliseconds m_successDuration;
    QUrl m_reauthButtonImage;
    QTimer m_timeout;
    std::optional<QUuid> m_reauthenticating;
    QString m_reauthError;
    bool m_showReauthSuccess = false;
};

} // namespace qm
