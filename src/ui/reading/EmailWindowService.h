#pragma once

#include "models/EmailKey.h"
#include "models/EmailList.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The message windows and the list they walk. Each row is one open window
// and the message (id, account) it shows now; the main window makes a window
// per row. A window's Previous and Next follow the navigation context: the
// messages, in order, of the list a window was last opened from, which every
// opener with a list replaces whole (the emails tab whenever its messages
// change). Opening a message that has a window brings that window forward.
// A shared list of messages is kept as it is handed in, never copied.
class EmailWindowService : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList openEmailIds READ openEmailIds NOTIFY openEmailsChanged)
    Q_PROPERTY(int navigationRevision READ navigationRevision NOTIFY navigationContextChanged)

public:
    enum Role { WindowIdRole = Qt::UserRole, EmailIdRole, AccountIdRole };

    explicit EmailWindowService(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // Opens a window for the message, or raises the one that shows it.
    void open(const EmailKey& key);
    Q_INVOKABLE void open(const QString& emailId, const QString& accountId);

    // The messages each window shows, in the order the windows opened.
    [[nodiscard]] QList<EmailKey> openEmails() const;
    [[nodiscard]] QStringList openEmailIds() const;

    // Replaces the list Previous and Next walk; the same list again changes nothing.
    void setNavigationContext(const QList<EmailKey>& keys);
    void setNavigationContext(const EmailList& emails);
    // The same from QML: a list of Email records, or of {id, accountId}.
    Q_INVOKABLE void setNavigationEmails(const QVariant& emails);
    [[nodiscard]] QList<EmailKey> navigationContext() const;
    [[nodiscard]] bool isInNavigationContext(const EmailKey& key) const { return navigationIndexOf(key) >= 0; }
    [[nodiscard]] int navigationRevision() const { return m_navigationRevision; }

    // The message after, or before, the first place of `key` in the
    // context; none at either end and for a message the context lacks.
    [[nodiscard]] std::optional<EmailKey> nextEmail(const EmailKey& key) const;
    [[nodiscard]] std::optional<EmailKey> previousEmail(const EmailKey& key) const;

    // The window `windowId` shows another message now.
    void windowSwitched(int windowId, const EmailKey& key);
    // The window `windowId` closed.
    Q_INVOKABLE void windowClosed(int windowId);

Q_SIGNALS:
    void openEmailsChanged();
    void navigationContextChanged();
    // The window is to come to the front.
    void raiseRequested(int windowId);

private:
    struct Window
    {
        int id = 0;
        EmailKey key;
    };

    [[nodiscard]] qsizetype rowOf(int windowId) const;
    [[nodiscard]] qsizetype navigationIndexOf(const EmailKey& key) const;
    [[nodiscard]] qsizetype navigationCount() const;
    [[nodiscard]] EmailKey navigationKeyAt(qsizetype at) const;
    void navigationContextReplaced();

    QList<Window> m_windows;
    int m_nextWindowId = 1;
    // The context as keys, or as the shared list handed in.
    QList<EmailKey> m_navigationKeys;
    std::optional<EmailList> m_navigationEmails;
    int m_navigationRevision = 0;
};

} // namespace qm
