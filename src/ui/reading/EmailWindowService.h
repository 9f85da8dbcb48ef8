#pragma once

#include "models/EmailKey.h"
#include "ui/reading/EmailNavigationList.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace qm {

// The message windows and the lists they walk. Each row is one open window
// and the message (id, account) it shows now; the main window makes a window
// per row. Each opener with a list (the emails tab, the newsletter feed, the
// search) keeps its navigation context here, the messages of its list in
// order, which it replaces whole (the emails tab whenever its messages
// change). A window's Previous and Next walk the context of the opener it was
// opened from, so another list's changes never reach it; a window opened
// without a list walks the context of the latest opener. Opening a message
// that has a window brings that window forward; opened from a list, it walks
// that list from then on.
class EmailWindowService : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList openEmailIds READ openEmailIds NOTIFY openEmailsChanged)

public:
    enum Role { WindowIdRole = Qt::UserRole, EmailIdRole, AccountIdRole };
    enum class Opener { EmailsTab, Newsletters, Search };
    Q_ENUM(Opener)

    explicit EmailWindowService(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Opens a window for the message, or raises the one that shows it; a new
    // window walks the context of `opener`, else of the latest opener.
    void open(const EmailKey& key, std::optional<Opener> opener = std::nullopt);
    Q_INVOKABLE void open(const QString& emailId, const QString& accountId);
    Q_INVOKABLE void openFrom(const QString& emailId, const QString& accountId, qm::EmailWindowService::Opener opener);

    // The messages each window shows, in the order the windows opened.
    [[nodiscard]] QList<EmailKey> openEmails() const;
    [[nodiscard]] QStringList openEmailIds() const;

    // Replaces the opener's context; the same list again changes nothing.
    void setNavigationContext(Opener opener, const QList<EmailKey>& keys);
    void setNavigationContext(Opener opener, const EmailList& emails);
    // The same from QML: a list of Email records, or of {id, accountId}.
    Q_INVOKABLE void setNavigationEmails(qm::EmailWindowService::Opener opener, const QVariant& emails);
    [[nodiscard]] QList<EmailKey> navigationContext(Opener opener) const;

    // In the context the window `windowId` walks: whether it lists `key`,
    // and the message after, or before, the first place of `key`; none at
    // either end, for a message the context lacks and for no such window.
    [[nodiscard]] bool isInNavigationContext(int windowId, const EmailKey& key) const;
    [[nodiscard]] std::optional<EmailKey> nextEmail(int windowId, const EmailKey& key) const;
    [[nodiscard]] std::optional<EmailKey> previousEmail(int windowId, const EmailKey& key) const;

    // The window `windowId` shows another message now.
    void windowSwitched(int windowId, const EmailKey& key);
    // The window `windowId` closed.
    Q_INVOKABLE void windowClosed(int windowId);

Q_SIGNALS:
    void openEmailsChanged();
    // A context, or the context a window walks, changed.
    void navigationContextChanged();
    // The window is to come to the front.
    void raiseRequested(int windowId);

private:
    struct Window
    {
        int id = 0;
        EmailKey key;
        Opener opener = Opener::EmailsTab;
    };

    [[nodiscard]] qsizetype rowOf(int windowId) const;
    [[nodiscard]] const EmailNavigationList* contextOf(int windowId) const;
    [[nodiscard]] EmailNavigationList& context(Opener opener);
    void reopen(qsizetype row, Opener opener);

    QList<Window> m_windows;
    int m_nextWindowId = 1;
    std::array<EmailNavigationList, 3> m_contexts;
    Opener m_latestOpener = Opener::EmailsTab;
};

} // namespace qm
