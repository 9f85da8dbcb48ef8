#pragma once

#include "models/Email.h"
#include "models/EmailList.h"
#include "models/SecondaryLabel.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace qm {

class AppState;
class MessageActions;
class PaneFilterMaker;
struct PreparedPaneFilter;
struct CustomLabel;

// The emails tab's list pane: the messages of one pane filter, recomputed
// once per event-loop turn after a change that moves them, what the list's
// header says it shows, and the handlers the email list calls back.
class EmailsPane : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the emails tab")
    Q_PROPERTY(int statusCategoryCount READ statusCategoryCount NOTIFY paneChanged)
    Q_PROPERTY(QVariant paneEmails READ paneEmailsVariant NOTIFY paneChanged)
    Q_PROPERTY(int paneEmailCount READ paneEmailCount NOTIFY paneChanged)
    Q_PROPERTY(QString listIdentity READ listIdentity NOTIFY changed)
    Q_PROPERTY(ListContext listContext READ listContext NOTIFY changed)
    Q_PROPERTY(QString listContextName READ listContextName NOTIFY changed)
    Q_PROPERTY(QString listContextSymbol READ listContextSymbol NOTIFY changed)
    Q_PROPERTY(QColor listContextColor READ listContextColor NOTIFY changed)

public:
    enum class ListContext { AllEmails, Category, PredefinedLabel, CustomLabel };
    Q_ENUM(ListContext)

    // `filters`: the pane filter shared with the sidebar.
    EmailsPane(AppState& state, MessageActions& actions, PaneFilterMaker& filters, QObject* parent = nullptr);
    ~EmailsPane() override;

    // The number the status bar shows for the chosen category: what the list
    // shows; negative with no category chosen.
    [[nodiscard]] int statusCategoryCount() const { return m_statusCategoryCount; }
    [[nodiscard]] const EmailList& paneEmails() const { return m_paneEmails; }
    [[nodiscard]] QVariant paneEmailsVariant() const { return QVariant::fromValue(m_paneEmails); }
    [[nodiscard]] int paneEmailCount() const { return int(m_paneEmails.size()); }
    [[nodiscard]] QString listIdentity() const;
    [[nodiscard]] ListContext listContext() const;
    [[nodiscard]] QString listContextName() const;
    [[nodiscard]] QString listContextSymbol() const;
    [[nodiscard]] QColor listContextColor() const;

    // Recomputes the list pane at once rather than on the next turn.
    void refreshPane();

    // The email list's callbacks.
    Q_INVOKABLE void recategorizeEmail(const qm::Email& email, const QString& category);
    void updateSecondaryLabels(const Email& email, const QList<SecondaryLabel>& labels,
                               const QList<QUuid>& customLabelIds);
    // The same for a list that names its message by id and account, and the
    // labels by their raw texts and the custom labels by their ids' text.
    Q_INVOKABLE void updateLabels(const QString& emailId, const QString& accountId, const QStringList& labels,
                                  const QStringList& customLabelIds);
    // The same for a list that names its messages by id and account.
    Q_INVOKABLE void recategorize(const QString& emailId, const QString& accountId, const QString& category);

Q_SIGNALS:
    void changed();
    void paneChanged();

private:
    void connectState();
    void schedulePane();
    // Refreshes at once, or once a large list's filter is made on a worker.
    void refreshWhenFiltered();
    void clearInactiveAccount();
    // The custom label the list shows, if it shows one.
    [[nodiscard]] const CustomLabel* shownCustomLabel() const;

    QPointer<AppState> m_state;
    MessageActions& m_actions;
    PaneFilterMaker& m_filters;
    QTimer m_paneRefresh;
    EmailList m_paneEmails;
    // The pane of a reloaded list, made on the worker that merged it, or of
    // a changed one, made on another.
    std::shared_ptr<const PreparedPaneFilter> m_preparedPane;
    int m_statusCategoryCount = -1;
};

} // namespace qm
