#pragma once

#include "models/BulkEmailAction.h"
#include "models/Email.h"
#include "ui/emaillist/EmailCardDetails.h"
#include "ui/emaillist/EmailCardHost.h"
#include "ui/emaillist/EmailListActions.h"
#include "ui/emaillist/EmailListModel.h"
#include "ui/emaillist/EmailListSelection.h"

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AccountReauthentication;
class AppContext;
class AccountsState;
class BackgroundReassessment;
class MailState;
class MessageActions;
class Preferences;
class PreflightTokenRefresh;
class ProcessingState;
class TaskState;

// The email list of one sidebar selection as its view sees it: its rows
// (search and sort), the header, the selection and keyboard focus and the
// list's keys. The actions, their questions and the sign-in a bulk action may
// need are `actions()`'s; the cards' details are `EmailCardDetails`'s. The
// creator hands in the messages and the context and hears back through the
// signals; a new selection makes a new list.
class EmailListViewModel : public EmailCardHost
{
    Q_OBJECT
    QML_ELEMENT

    // Inputs.
    Q_PROPERTY(QVariant emails READ emailsVariant WRITE setEmailsVariant NOTIFY emailsChanged)
    Q_PROPERTY(ContextKind contextKind READ contextKind WRITE setContextKind NOTIFY contextChanged)
    Q_PROPERTY(QString contextName READ contextName WRITE setContextName NOTIFY contextChanged)
    Q_PROPERTY(QString contextSymbol READ contextSymbol WRITE setContextSymbol NOTIFY contextChanged)
    Q_PROPERTY(QColor contextColor READ contextColor WRITE setContextColor NOTIFY contextChanged)
    Q_PROPERTY(
        bool isQuickLookShowing READ isQuickLookShowing WRITE setIsQuickLookShowing NOTIFY isQuickLookShowingChanged)

    Q_PROPERTY(qm::EmailListModel* model READ model CONSTANT)
    Q_PROPERTY(int emailCount READ emailCount NOTIFY emailsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(qm::EmailListModel::SortOrder sortOrder READ sortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY contextChanged)
    Q_PROPERTY(QString headerSymbol READ headerSymbol NOTIFY contextChanged)
    Q_PROPERTY(QColor headerColor READ headerColor NOTIFY contextChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY countTextChanged)
    Q_PROPERTY(int selectionCount READ selectionCount NOTIFY selectionChanged)
    Q_PROPERTY(QString focusedId READ focusedId NOTIFY selectionChanged)
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusedRowChanged)

    Q_PROPERTY(QString alertTitle READ alertTitle NOTIFY alertChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage NOTIFY alertChanged)
    Q_PROPERTY(QVariantList alertButtons READ alertButtons NOTIFY alertChanged)
    Q_PROPERTY(bool isPerformingAction READ isPerformingAction NOTIFY busyChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY busyChanged)
    Q_PROPERTY(QString authenticatingText READ authenticatingText NOTIFY busyChanged)
    Q_PROPERTY(QString authenticatingAddress READ authenticatingAddress NOTIFY busyChanged)
    Q_PROPERTY(QString reassessmentText READ reassessmentText NOTIFY reassessmentChanged)
    Q_PROPERTY(QString reassessmentTooltip READ reassessmentTooltip NOTIFY reassessmentChanged)

public:
    enum class ContextKind { AllEmails, Category, PredefinedLabel, CustomLabel };
    Q_ENUM(ContextKind)

    using Alert = ActionAlert::Kind;

    struct Parts
    {
        MailState& mail;
        AccountsState& accounts;
        ProcessingState& processing;
        TaskState& tasks;
        Preferences& preferences;
    };
    struct Services
    {
        MessageActions& actions;
        BackgroundReassessment& reassessment;
        PreflightTokenRefresh& preflight;
        AccountReauthentication& reauthentication;
        EmailListSelection::MonotonicClock clock;
    };

    [[nodiscard]] static Parts partsOf(const AppContext& context);
    [[nodiscard]] static Services servicesOf(const AppContext& context);

    // Over the screens' application context.
    explicit EmailListViewModel(QObject* parent = nullptr);
    // Each part and service must outlive the model.
    EmailListViewModel(Parts parts, Services services, QObject* parent = nullptr);
    ~EmailListViewModel() override;

    [[nodiscard]] QVariant emailsVariant() const;
    void setEmailsVariant(const QVariant& emails);
    void setEmails(EmailList emails);
    [[nodiscard]] const EmailList& emails() const { return m_model.emails(); }

    [[nodiscard]] ContextKind contextKind() const { return m_contextKind; }
    void setContextKind(ContextKind kind);
    [[nodiscard]] const QString& contextName() const { return m_contextName; }
    void setContextName(const QString& name);
    [[nodiscard]] const QString& contextSymbol() const { return m_contextSymbol; }
    void setContextSymbol(const QString& symbol);
    [[nodiscard]] QColor contextColor() const { return m_contextColor; }
    void setContextColor(const QColor& color);
    [[nodiscard]] bool isQuickLookShowing() const { return m_isQuickLookShowing; }
    void setIsQuickLookShowing(bool showing);

    [[nodiscard]] EmailListModel* model() { return &m_model; }
    [[nodiscard]] int emailCount() const { return static_cast<int>(emails().size()); }
    [[nodiscard]] const QString& searchText() const { return m_model.searchText(); }
    void setSearchText(const QString& text);
    [[nodiscard]] EmailListModel::SortOrder sortOrder() const { return m_model.sortOrder(); }
    [[nodiscard]] QString headerTitle() const;
    [[nodiscard]] QString headerSymbol() const;
    [[nodiscard]] QColor headerColor() const;
    // Counts the rows shown, which a search narrows.
    [[nodiscard]] QString countText() const;

    [[nodiscard]] const EmailListSelection& selection() const { return m_selection; }
    [[nodiscard]] QList<EmailKey> visibleSelection() const;
    [[nodiscard]] int selectionCount() const { return static_cast<int>(visibleSelection().size()); }
    [[nodiscard]] QString focusedId() const;
    [[nodiscard]] int focusedRow() const;

    [[nodiscard]] EmailListActions& actions() { return m_actions; }
    [[nodiscard]] const EmailListActions& actions() const { return m_actions; }

    // The alert the actions show, one at a time.
    [[nodiscard]] Alert alert() const { return m_actions.alert(); }
    [[nodiscard]] QString alertTitle() const { return m_actions.alertTitle(); }
    [[nodiscard]] QString alertMessage() const { return m_actions.alertMessage(); }
    // Each button as {text, role}, role one of "cancel", "default" and
    // "destructive", in the order shown.
    [[nodiscard]] QVariantList alertButtons() const { return m_actions.alertButtons(); }
    [[nodiscard]] bool isPerformingAction() const { return m_actions.isPerformingAction(); }
    [[nodiscard]] bool isAuthenticating() const { return m_actions.signIn().isAuthenticating(); }
    [[nodiscard]] QString authenticatingText() const { return m_actions.signIn().authenticatingText(); }
    [[nodiscard]] QString authenticatingAddress() const { return m_actions.signIn().authenticatingAddress(); }
    [[nodiscard]] QString reassessmentText() const;
    [[nodiscard]] QString reassessmentTooltip() const;

    // Presses the alert's button at `index` of `alertButtons`.
    Q_INVOKABLE void answerAlert(int index) { m_actions.answerAlert(index); }

    // The bulk bar.
    Q_INVOKABLE void markReadSelected() { m_actions.markReadSelected(); }
    Q_INVOKABLE void archiveSelected() { m_actions.archiveSelected(); }
    Q_INVOKABLE void requestSpam() { m_actions.ask(Alert::SpamConfirm); }
    Q_INVOKABLE void requestDelete() { m_actions.ask(Alert::DeleteConfirm); }
    Q_INVOKABLE void requestReassess() { m_actions.ask(Alert::ReassessConfirm); }
    Q_INVOKABLE QVariantList categoryEntries() const override;
    Q_INVOKABLE void bulkRecategorize(const QString& category) { m_actions.bulkRecategorize(category); }

    // A card's actions on one message.
    void archiveSingleEmail(const QString& id, const QString& accountId) override
    {
        m_actions.archiveSingleEmail(keyOf(id, accountId));
    }
    void toggleReadStatus(const QString& id, const QString& accountId) override
    {
        m_actions.toggleReadStatus(keyOf(id, accountId));
    }
    void createTask(const QString& id, const QString& accountId) override
    {
        m_actions.createTask(keyOf(id, accountId));
    }
    Q_INVOKABLE bool hasTask(const QString& id, const QString& accountId) const;
    CardDetails cardDetails(const QString& id, const QString& accountId) const override;

    // The sort menu: clears the selection, then the new order applies on the
    // next turn of the event loop.
    Q_INVOKABLE void changeSortOrderSafely(qm::EmailListModel::SortOrder order);
    Q_INVOKABLE static QString sortTitle(qm::EmailListModel::SortOrder order);

    // Rows ask by their own key.
    bool isSelected(const QString& id, const QString& accountId) const override;
    bool isFocused(const QString& id, const QString& accountId) const override;

    // Selection.
    Q_INVOKABLE void clearAllSelectionState();
    Q_INVOKABLE void selectAll();
    void toggleSelection(const QString& id, const QString& accountId) override;
    void singleSelection(const QString& id, const QString& accountId) override;
    void rangeSelection(const QString& id, const QString& accountId) override;
    bool handleTap(const QString& id, const QString& accountId) override;
    void resetTapTiming() override;
    Q_INVOKABLE void moveFocus(bool down, bool shift);

    // The list's keys.
    Q_INVOKABLE void escapePressed();
    Q_INVOKABLE void spacePressed();
    Q_INVOKABLE void xPressed();
    Q_INVOKABLE void returnPressed();
    Q_INVOKABLE void archiveShortcut();
    Q_INVOKABLE void editLabelsShortcut();
    Q_INVOKABLE void toggleReadShortcut();
    // Asks to delete the visible selection, as the bulk bar does.
    Q_INVOKABLE void deleteShortcut();

Q_SIGNALS:
    void emailsChanged();
    void contextChanged();
    void isQuickLookShowingChanged();
    void searchTextChanged();
    void countTextChanged();
    void sortOrderChanged();
    // Outputs to the creator, besides the card's.
    void quickLookRequested(const QString& id, const QString& accountId);
    void focusMoved(const QString& id, const QString& accountId);
    // The row to centre in view after the focus moved.
    void scrollToRow(int row);
    // The focus went to another message, or its message to another row.
    void focusedRowChanged();
    void alertChanged();
    void busyChanged();
    void reassessmentChanged();
    // A single archive or a bulk run ended, whatever its outcome.
    void actionFinished();

private:
    [[nodiscard]] static EmailKey keyOf(const QString& id, const QString& accountId);
    [[nodiscard]] std::optional<Email> emailOf(const EmailKey& key) const;
    [[nodiscard]] std::optional<Email> focusedEmail() const;
    [[nodiscard]] std::optional<Email> soleSelectedEmail() const;
    [[nodiscard]] QList<Email> selectedEmailsInListOrder() const;
    // Publishes a change of the selection state, following the focus.
    void selectionUpdated(const std::optional<EmailKey>& focusBefore);
    void pruneSelection();

    Parts m_parts;
    Services m_services;
    EmailListModel m_model;
    EmailListSelection m_selection;
    EmailCardDetails m_cardDetails;
    EmailListActions m_actions;
    ContextKind m_contextKind = ContextKind::AllEmails;
    QString m_contextName;
    QString m_contextSymbol;
    QColor m_contextColor;
    bool m_isQuickLookShowing = false;
};

} // namespace qm
