#pragma once

#include "models/Email.h"
#include "models/EmailKey.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace qm {

// The rows of one email list: the messages handed in, narrowed by the search
// text and put in one of four stable orders. Rows are known by (id, account).
// Replacing the messages with the same ones in the same order changes only
// the rows whose message changed; anything else is one reset. The sort and
// search keys are worked out once per message, so a keystroke costs one pass
// over the messages and one sort of the matches.
class EmailListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the email list's view-model")
    Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)

public:
    enum class SortOrder { DateDescending, DateAscending, Subject, Sender };
    Q_ENUM(SortOrder)

    enum Role {
        IdRole = Qt::UserRole,
        AccountIdRole,
        SenderRole,
        SenderAddressRole,
        RecipientRole,
        SubjectRole,
        SnippetRole,
        SummaryRole,
        DateTextRole,
        CategoryRole,
        IsReadRole,
        HasAttachmentsRole,
    };

    explicit EmailListModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The messages of the list, in their creator's order.
    void setEmails(QList<Email> emails);
    [[nodiscard]] const QList<Email>& emails() const { return m_emails; }

    void setSearchText(const QString& text);
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSortOrder(SortOrder order);
    [[nodiscard]] SortOrder sortOrder() const { return m_sortOrder; }

    // The visible messages, searched and sorted.
    [[nodiscard]] const Email& emailAt(int row) const;
    [[nodiscard]] QList<Email> sortedEmails() const;
    [[nodiscard]] QList<EmailKey> visibleKeys() const;
    // -1 when the message is not visible.
    [[nodiscard]] int rowOf(const EmailKey& key) const;
    [[nodiscard]] bool isVisible(const EmailKey& key) const { return rowOf(key) >= 0; }
    // Where the message is among those handed in; -1 when it is not.
    [[nodiscard]] int indexOf(const EmailKey& key) const;

    // Title of a sort order in the sort menu.
    [[nodiscard]] static QString sortTitle(SortOrder order);

Q_SIGNALS:
    void countChanged();
    // The visible sequence changed (membership or order).
    void rowsRearranged();

private:
    // What search and sort need of one message, worked out once.
    struct Keys
    {
        std::u32string subject;
        std::u32string sender;
        QString foldedName;
        QString foldedAddress;
        QString foldedSubject;
        QString foldedSnippet;
        qint64 received = 0;
    };

    [[nodiscard]] int rowCountProperty() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] static Keys keysOf(const Email& email);
    [[nodiscard]] bool matches(const Keys& keys) const;
    [[nodiscard]] std::vector<int> computeRows() const;
    void applyRows(std::vector<int> rows);
    void rebuildRowIndex();

    QList<Email> m_emails;
    std::vector<Keys> m_keys;
    QHash<EmailKey, int> m_indexOfKey;
    std::vector<int> m_rows;
    QHash<EmailKey, int> m_rowOfKey;
    QString m_searchText;
    QString m_foldedSearch;
    SortOrder m_sortOrder = SortOrder::DateDescending;
};

} // namespace qm
