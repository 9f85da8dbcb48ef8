#pragma once

#include "ui/shell/FailingWritesNotice.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

class AppState;

// The one-line strip above the email list. During a manual run it shows the
// run's progress; otherwise the single most important state of the program,
// chosen by a fixed priority chain, and how many messages are shown. It only
// reads the state.
//
// A state that lasts until the user acts or for days (an account to sign in
// again, an account whose last sync failed, a model that failed, a category
// write that keeps failing, mail that could not be downloaded) takes no
// place in the chain, where it would hide the program's passing states for
// as long as it lasts: the bar shows it on a line of its own beneath them,
// short, with the whole of it beside.
class StatusBarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // What the emails tab passes in.
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setIsProcessing NOTIFY changed)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    // Negative: none given, the bar counts by itself.
    Q_PROPERTY(int categoryCount READ categoryCount WRITE setCategoryCount NOTIFY changed)

    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(Status status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    // The lasting notices, each {text, detail}: the line shown, and the whole.
    Q_PROPERTY(QVariantList notices READ noticeList NOTIFY changed)

public:
    enum class Status {
        BackgroundSync,
        SyncSkipped,
        GeminiQuotaWarning,
        BackgroundSyncing,
        CategorySelected,
        LearningProgress,
        EmptyStateNoAccounts,
        EmptyStateNeedsSync,
        Ready
    };
    Q_ENUM(Status)

    static constexpr int minCorrectionsToShow = 5;
    static constexpr qint64 quotaWarningBelow = 500;

    // A lasting notice: the line the bar shows, short enough for the bar at
    // a large text size, and the whole of it.
    struct Notice
    {
        QString text;
        QString detail;
    };

    // The state the chain and the notices read, gathered.
    struct Inputs
    {
        QString backgroundSyncStatus;
        // The addresses of the listed accounts whose sign-in was refused, in
        // list order.
        QStringList accountsNeedingSignIn;
        // The same for the listed accounts whose last sync failed otherwise.
        QStringList accountsFailingSync;
        // The listed accounts with category writes that keep failing, in
        // list order.
        QList<FailingWritesNotice::Account> failingWrites;
        // What kept the model from categorising in the last sync.
        std::optional<QString> modelProblem;
        // Which listed messages the syncs could not download.
        std::optional<QString> undownloadableEmails;
        std::optional<QString> syncSkipMessage;
        bool usesGemini = false;
        qint64 geminiMonthlyQuota = 0;
        qint64 geminiCallsThisMonth = 0;
        std::optional<QString> syncingAccountName;
        int syncingAccountIndex = 0;
        int syncingTotalAccounts = 0;
        std::optional<QString> selectedCategoryName;
        int selectedCategoryCount = 0;
        qint64 manualCorrections = 0;
        bool hasEmails = false;
        bool hasAccounts = false;
        int displayableCount = 0;
        // Of those, the newsletters the emails tab leaves to their own tab.
        int hiddenNewsletterCount = 0;
        int accountCount = 0;
    };

    // Over the screens' application state.
    explicit StatusBarModel(QObject* parent = nullptr);
    // `state` must outlive the model.
    explicit StatusBarModel(AppState& state, QObject* parent = nullptr);

    [[nodiscard]] static Status currentStatus(const Inputs& inputs);
    [[nodiscard]] static QString statusText(Status status, const Inputs& inputs);
    [[nodiscard]] static QString symbol(Status status);
    // "60 emails in 2 inboxes, 12 in Newsletters", "10 emails in the inbox".
    [[nodiscard]] static QString emailCountSummary(const Inputs& inputs);
    // The lasting notices, in the order of what they ask of the user: an
    // account to sign in again first, mail not downloaded last.
    [[nodiscard]] static QList<Notice> notices(const Inputs& inputs);
    // Whole per cent, truncated: 0.999 gives "99%".
    [[nodiscard]] static QString percent(double progress);

    [[nodiscard]] bool isProcessing() const { return m_isProcessing; }
    void setIsProcessing(bool processing);
    [[nodiscard]] double progress() const { return m_progress; }
    void setProgress(double progress);
    [[nodiscard]] const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    [[nodiscard]] int categoryCount() const { return m_categoryCount; }
    void setCategoryCount(int count);

    [[nodiscard]] QString percentText() const { return percent(m_progress); }
    [[nodiscard]] Status status() const { return currentStatus(inputs()); }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString statusSymbol() const { return symbol(status()); }
    // Empty while hidden: no message shown, or a sync phase running.
    [[nodiscard]] QString summaryText() const;
    [[nodiscard]] QVariantList noticeList() const;

    [[nodiscard]] Inputs inputs() const;

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] int selectedCategoryCount() const;
    [[nodiscard]] int hiddenNewsletterCount() const;

    QPointer<AppState> m_state;
    bool m_isProcessing = false;
    double m_progress = 0;
    QString m_message;
    int m_categoryCount = -1;
};

} // namespace qm
