#pragma once

#include "core/Clock.h"
#include "models/NewsletterSender.h"
#include "ui/newsletters/NewsletterSenderSortOrder.h"
#include "ui/newsletters/SenderListModel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace qm {

class MailState;
class NewsletterSenderScan;
class Preferences;
class SenderLists;
class UnsubscribeLinkSearch;

// The Manage mode of the Newsletters tab: the newsletter senders found in the
// stored mail, searched and sorted, each with the state of its unsubscribe
// link and what can be done about it. Preferred senders are left out (in any
// letter case): a sender made preferred elsewhere keeps its stored row, which
// scans never delete. The list, the scan flag and the mail live in the state;
// this keeps only the search text and the order, so a new showing starts with
// both fresh. Rows are the shown senders, known by the sender's id: a change
// of the list's members is one reset, a change within rows is `dataChanged`.
// Main thread.
class NewsletterManagementModel : public SenderListModel
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(int sortOrderIndex READ sortOrderIndex WRITE setSortOrderIndex NOTIFY sortOrderIndexChanged)
    Q_PROPERTY(QStringList sortOrderLabels READ sortOrderLabels CONSTANT)
    Q_PROPERTY(bool hasSenders READ hasSenders NOTIFY stateChanged)
    Q_PROPERTY(bool hasEmails READ hasEmails NOTIFY stateChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY stateChanged)
    Q_PROPERTY(QString infoText READ infoText NOTIFY stateChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY stateChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY stateChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY stateChanged)

public:
    using UrlOpener = std::function<void(const QUrl&)>;

    enum Role {
        SenderIdRole = Qt::UserRole,
        SenderAddressRole,
        DisplayNameRole,
        EmailCountTextRole,
        LastEmailTextRole,
        // The result's case by name; "notSearched" when none was recorded.
        ResultStateRole,
        StatusSymbolRole,
        // "green", "yellow", "orange", "red", "blue", "secondary" or "primary".
        StatusToneRole,
    };

    struct Dependencies
    {
        NewsletterSenderScan& senders;
        UnsubscribeLinkSearch& linkSearch;
        MailState& mail;
        Preferences& preferences;
        SenderLists& senderLists;
        Clock clock;
        // Where an unsubscribe link goes: the user's browser.
        UrlOpener openUrl;
    };

    // Over the screens' application context; links open in the desktop's browser.
    explicit NewsletterManagementModel(QObject* parent = nullptr);
    explicit NewsletterManagementModel(Dependencies dependencies, QObject* parent = nullptr);

    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int sortOrderIndex() const;
    void setSortOrderIndex(int index);
    [[nodiscard]] NewsletterSenderSortOrder::Order sortOrder() const { return m_sortOrder; }
    void setSortOrder(NewsletterSenderSortOrder::Order order);
    [[nodiscard]] static QStringList sortOrderLabels() { return NewsletterSenderSortOrder::labels(); }

    // The shown rows, in order.
    [[nodiscard]] const QList<NewsletterSender>& shownSenders() const { return m_rows; }
    // The known senders that are not preferred, whatever the search.
    [[nodiscard]] bool hasSenders() const { return !m_known.isEmpty(); }
    [[nodiscard]] bool hasEmails() const;
    [[nodiscard]] bool isScanning() const;
    // "Found 2 newsletter senders across 240 emails"; empty without senders.
    [[nodiscard]] QString infoText() const;
    [[nodiscard]] QString emptySymbol() const;
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString emptyMessage() const;

    // The mode came on screen: scans when there is mail but no known sender.
    Q_INVOKABLE void shown();
    // Dropped while a scan runs.
    Q_INVOKABLE void scanForNewsletters();
    // Dropped while a link search runs, for this sender or another.
    Q_INVOKABLE void findUnsubscribeLink(const QString& senderAddress);
    Q_INVOKABLE void markUnsubscribed(const QString& senderAddress);
    // Keeps the sender as a preferred one and takes it off the list.
    Q_INVOKABLE void addToPreferred(const QString& senderAddress);
    // Opens the sender's found link when it is a web address; anything else
    // (a file, a program's scheme, text that is no URL) is logged and left.
    Q_INVOKABLE void openUnsubscribeLink(const QString& senderAddress);
    // Puts the found link on the clipboard as it is.
    Q_INVOKABLE void copyUnsubscribeLink(const QString& senderAddress);

    // The link as a URL the browser may be handed: it parses strictly, its
    // scheme is http or https, and it names a host.
    [[nodiscard]] static std::optional<QUrl> openableUrl(const QString& link);

Q_SIGNALS:
    void sortOrderIndexChanged();
    void stateChanged();

private:
    void refresh() override;
    [[nodiscard]] qsizetype shownCount() const override { return m_rows.size(); }
    [[nodiscard]] std::optional<NewsletterSender> knownSender(const QString& senderAddress) const;
    [[nodiscard]] std::optional<QString> foundLink(const QString& senderAddress) const;

    QPointer<NewsletterSenderScan> m_senders;
    QPointer<UnsubscribeLinkSearch> m_linkSearch;
    QPointer<MailState> m_mail;
    QPointer<Preferences> m_preferences;
    SenderLists& m_senderLists;
    Clock m_clock;
    UrlOpener m_openUrl;
    NewsletterSenderSortOrder::Order m_sortOrder = NewsletterSenderSortOrder::Order::emailCountDescending;
    // The known senders less the preferred ones, in the state's order.
    QList<NewsletterSender> m_known;
    QList<NewsletterSender> m_rows;
};

} // namespace qm
