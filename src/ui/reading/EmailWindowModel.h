#pragma once

#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/reading/LoadedMessage.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AppContext;
class AppState;
class MessageActions;
class ReadStatusChange;

// One message window: the message (id, account) it shows, Previous and Next
// over the list it was opened from, marking the message read when shown (as
// the preferences say), and the message's actions: read state, archive (with
// a question when its task is still open, then on to the next message, else
// the previous one, else closing), labels, category and a task. A message no
// longer loaded leaves a placeholder that can only close the window.
class EmailWindowModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(
        qm::EmailWindowService* windowService READ windowService WRITE setWindowService NOTIFY windowServiceChanged)
    Q_PROPERTY(int windowId READ windowId WRITE setWindowId NOTIFY windowIdChanged)
    Q_PROPERTY(QString emailId READ emailId WRITE setEmailId NOTIFY keyChanged)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY keyChanged)

    Q_PROPERTY(bool found READ found NOTIFY messageChanged)
    Q_PROPERTY(QString title READ title NOTIFY messageChanged)
    Q_PROPERTY(bool isRead READ isRead NOTIFY messageChanged)
    Q_PROPERTY(QString category READ category NOTIFY messageChanged)
    Q_PROPERTY(bool hasTask READ hasTask NOTIFY hasTaskChanged)
    Q_PROPERTY(bool canGoPrevious READ canGoPrevious NOTIFY navigationChanged)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY navigationChanged)
    Q_PROPERTY(bool actionsEnabled READ actionsEnabled NOTIFY busyChanged)
    Q_PROPERTY(QVariantList categoryEntries READ categoryEntries NOTIFY categoryEntriesChanged)

    Q_PROPERTY(Alert alert READ alert NOTIFY alertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(QVariantList alertButtons READ alertButtons NOTIFY alertChanged)

public:
    enum class Alert { None, ArchiveTaskConfirm, Error };
    Q_ENUM(Alert)

    struct Services
    {
        ReadStatusChange& readStatus;
        MessageActions& actions;
    };

    [[nodiscard]] static Services servicesOf(const AppContext& context);

    // Over the screens' application context; the window service comes from QML.
    explicit EmailWindowModel(QObject* parent = nullptr);
    // `state`, the services and `windows` must outlive the model.
    EmailWindowModel(AppState& state, Services services, EmailWindowService* windows, QObject* parent = nullptr);
    ~EmailWindowModel() override;

    [[nodiscard]] EmailWindowService* windowService() const { return m_windows; }
    void setWindowService(EmailWindowService* windows);
    [[nodiscard]] int windowId() const { return m_windowId; }
    void setWindowId(int id);
    [[nodiscard]] const QString& emailId() const { return m_message.key().id; }
    void setEmailId(const QString& id);
    [[nodiscard]] QString accountId() const;
    void setAccountId(const QString& accountId);
    [[nodiscard]] const EmailKey& key() const { return m_message.key(); }
    void setKey(const EmailKey& key);

    [[nodiscard]] bool found() const { return m_message.email().has_value(); }
    [[nodiscard]] const std::optional<Email>& email() const { return m_message.email(); }
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool isRead() const;
    [[nodiscard]] QString category() const;
    [[nodiscard]] bool hasTask() const;
    [[nodiscard]] bool canGoPrevious() const;
    [[nodiscard]] bool canGoNext() const;
    [[nodiscard]] bool actionsEnabled() const { return !isUpdatingReadStatus() && !m_isPerformingAction; }
    [[nodiscard]] bool isPerformingAction() const { return m_isPerformingAction; }
    [[nodiscard]] bool isUpdatingReadStatus() const { return m_readStatusChanges > 0; }
    // The category menu's entries, as EmailActionBar::categoryEntries.
    [[nodiscard]] QVariantList categoryEntries() const;

    [[nodiscard]] Alert alert() const { return m_alert; }
    [[nodiscard]] QString alertTitle() const;
    [[nodiscard]] QString alertMessage() const;
    // Each {text, role} in the order shown; role "cancel", "default" or "destructive".
    [[nodiscard]] QVariantList alertButtons() const;
    Q_INVOKABLE void answerAlert(int index);

    // The window came on screen.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void navigatePrevious();
    Q_INVOKABLE void navigateNext();
    Q_INVOKABLE void toggleRead();
    Q_INVOKABLE void archive();
    Q_INVOKABLE void createTask();
    Q_INVOKABLE void moveToCategory(const QString& category);
    Q_INVOKABLE void editLabels();
    // The label editor's Apply for the message (id, account).
    Q_INVOKABLE void updateLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                                  const QStringList& customLabelIds);
    // The window closed.
    Q_INVOKABLE void closed();

Q_SIGNALS:
    void windowServiceChanged();
    void windowIdChanged();
    void keyChanged();
    void messageChanged();
    void hasTaskChanged();
    void navigationChanged();
    void busyChanged();
    void categoryEntriesChanged();
    void alertChanged();
    // Open the label editor for the message (id, account).
    void labelEditorRequested(const QString& emailId, const QString& accountId);
    // The window is to close.
    void closeRequested();
    // An archive ended, whatever its outcome.
    void archiveFinished();

private:
    // Where Previous and Next lead from the message shown.
    [[nodiscard]] std::optional<EmailKey> previousTarget() const;
    [[nodiscard]] std::optional<EmailKey> nextTarget() const;
    void navigateTo(const EmailKey& target);
    void autoMarkAsRead();
    void readStatusChangeStarted();
    void readStatusChangeEnded();
    void setPerformingAction(bool performing);
    void showAlert(Alert alert);
    void showError(const QString& text);
    void performArchive(const Email& email, bool keepTask);
    void moveOnFrom(const EmailKey& archived, const std::optional<EmailKey>& next,
                    const std::optional<EmailKey>& previous);

    QCoro::Task<void> runSetRead(Email email);
    QCoro::Task<void> runToggleRead(Email email);
    QCoro::Task<void> runArchive(Email email, bool keepTask);

    AppState& m_state;
    Services m_services;
    QPointer<EmailWindowService> m_windows;
    LoadedMessage m_message;
    int m_windowId = 0;
    bool m_isShown = false;
    // The message whose reading on view is settled: a reload that drops and
    // brings back the shown message does not read it again.
    EmailKey m_readOnViewSettled;
    // Read-state changes of this window under way.
    int m_readStatusChanges = 0;
    bool m_isPerformingAction = false;
    Alert m_alert = Alert::None;
    QString m_errorText;
    std::optional<Email> m_emailPendingArchive;
    std::optional<EmailTask> m_taskForPendingArchive;
};

} // namespace qm
