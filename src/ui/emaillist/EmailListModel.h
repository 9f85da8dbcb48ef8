#pragma once

#include "models/Email.h"
#include "models/EmailKey.h"
#include "models/EmailList.h"
#include "ui/emaillist/CardPreviews.h"

#include <QAbstractListModel>
#include <QCollator>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qm {

class RowDiff;

// The rows of one email list: the messages handed in, narrowed by the search
// text and put in one of the stable orders its creator offers (the email
// list's four by default). Rows are known by (id, account).
// New messages change the rows as removals, moves and inserts, so that a view
// keeps its place and its items; only a wholly new list (or a change so large
// that no place is left to keep) is a reset, as are a new search and a new
// order. The sort and search keys are worked out once per message, so a
// keystroke costs one pass over the messages and one sort of the matches.
// A new list needs only the dates at once; the text keys follow in small
// steps between events, or all at once when a search or order needs them.
// A long list may be prepared on a worker thread and taken over later in one
// short step, so that the main thread never waits on a pass over it.
class EmailListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the email list's view-model")
    Q_PROPERTY(int count READ rowCountProperty NOTIFY countChanged)

public:
    // The email list's orders, by their place in its configuration.
    enum class SortOrder { DateDescending, DateAscending, Subject, Sender };
    Q_ENUM(SortOrder)

    // What an order compares; every order is stable, so ties keep the order
    // the messages were handed in. `sender` compares code points of the
    // sender name; `senderIgnoringCase` compares it under the user's locale
    // without regard to letter case.
    enum class SortKey { newestFirst, oldestFirst, subject, sender, senderIgnoringCase };
    // A message field the search looks in; the sender name is the name, or
    // the address when the message has no name.
    enum class SearchField { senderName, senderAddress, subject, snippet };

    struct Order
    {
        SortKey key;
        QString title;
    };
    // The orders a list offers, in the order of its menu, and the fields its
    // search tests. The first order applies at the start.
    struct Configuration
    {
        QList<Order> orders;
        QList<SearchField> searchFields;
    };
    [[nodiscard]] static Configuration emailListConfiguration();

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

    // The email list's configuration.
    explicit EmailListModel(QObject* parent = nullptr);
    EmailListModel(Configuration configuration, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The messages of the list, in their creator's order. A message the list
    // already holds in the same shared place is known unchanged at once.
    void setEmails(EmailList emails);
    // The same, with the next rows worked out on a worker thread and taken
    // over on a later turn of the event loop; a list of a few thousand
    // messages or fewer is taken at once. A later list, search or order
    // supersedes a preparation still running.
    void setEmailsInBackground(EmailList emails);
    // The messages held now: those of the last list taken over.
    [[nodiscard]] const EmailList& emails() const { return m_emails; }

    void setSearchText(const QString& text);
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    // An order by its place among the configuration's orders.
    void setOrder(int order);
    [[nodiscard]] int order() const { return m_sorting.order; }
    [[nodiscard]] const Configuration& configuration() const { return m_sorting.configuration; }
    // The same for the email list's configuration.
    void setSortOrder(SortOrder order) { setOrder(static_cast<int>(order)); }
    [[nodiscard]] SortOrder sortOrder() const { return static_cast<SortOrder>(m_sorting.order); }

    // The visible messages, searched and sorted.
    [[nodiscard]] const Email& emailAt(int row) const;
    [[nodiscard]] QList<Email> sortedEmails() const;
    [[nodiscard]] QList<EmailKey> visibleKeys() const;
    // -1 when the message is not visible.
    [[nodiscard]] int rowOf(const EmailKey& key) const;
    [[nodiscard]] bool isVisible(const EmailKey& key) const { return rowOf(key) >= 0; }
    // Where the message is among those handed in; -1 when it is not.
    [[nodiscard]] int indexOf(const EmailKey& key) const;

    // Title of an email list's sort order in the sort menu.
    [[nodiscard]] static QString sortTitle(SortOrder order);

Q_SIGNALS:
    void countChanged();
    // The visible sequence changed (membership or order).
    void rowsRearranged();
    // A list was taken over whose messages differ in keys or order from
    // those held before.
    void emailsReplaced();
    // The list last given is the one held now: at once, or for a long list
    // given to `setEmailsInBackground`, on the turn its rows are taken over.
    void listTaken();

private:
    // What search and sort need of one message's texts, worked out once and
    // shared by the keys of every list that holds the message unchanged.
    struct TextKeys
    {
        std::u32string subject;
        std::u32string sender;
        std::optional<QCollatorSortKey> senderIgnoringCase;
        // Per search field, only those the search tests.
        std::array<QString, 4> folded;
    };

    // What search and sort need of one message; the text keys come later.
    struct Keys
    {
        std::shared_ptr<const TextKeys> text;
        qint64 received = 0;
    };
    // Implicitly shared: a worker preparing the next list takes the keys
    // held without the main thread copying one per message.
    using KeyList = QList<Keys>;

    // How the rows are chosen and ordered, apart from the model, so that a
    // worker thread can choose them too.
    struct Sorting
    {
        Configuration configuration;
        // Which text keys the orders and the search need.
        bool usesSubject = false;
        bool usesSender = false;
        bool usesSenderIgnoringCase = false;
        QString foldedSearch;
        int order = 0;

        [[nodiscard]] bool needsText() const;
        [[nodiscard]] bool matches(const Keys& keys) const;
        void addText(Keys& keys, const Email& email, const QCollator& collator) const;
        // Works out the text keys the search and the order need first.
        [[nodiscard]] std::vector<int> computeRows(KeyList& keys, const EmailList& emails,
                                                   const QCollator& collator) const;
    };

    // The messages and rows to come, worked out before any row changes.
    struct Next
    {
        // The messages held were updated where they stand; the fields up to
        // `changed` are then unused.
        bool inPlace = false;
        // The same keys in the same order as the messages held.
        bool sameKeys = false;
        EmailList emails;
        KeyList keys;
        QHash<EmailKey, int> indexOfKey;
        // Per message now held: where it is among the next ones, or -1.
        std::vector<int> nextIndexOfIndex;
        // Per next message: where it is among those held when it is the
        // same message there, or -1.
        std::vector<int> heldIndexOfIndex;
        // Messages (next indexes) that are new or differ from the ones held.
        std::vector<int> changed;
        std::vector<int> rows;
    };

    [[nodiscard]] int rowCountProperty() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] static Keys keysOf(const Email& email);
    [[nodiscard]] static QCollator sortCollator();
    // Works out the next few missing text keys of the messages held; those
    // already there are skipped without counting.
    void addTextInSteps();
    // Matches the messages to those held, all but their rows; reads nothing
    // but its arguments, so it may run on any thread.
    [[nodiscard]] static Next prepare(const EmailList& held, const QHash<EmailKey, int>& heldIndexOfKey,
                                      EmailList emails);
    [[nodiscard]] Next updateInPlace(const EmailList& emails);
    // Gives the unchanged messages the text keys already worked out for
    // them in `heldKeys`, the keys of the messages held; may run on any thread.
    static void takeTextKeys(Next& next, const KeyList& heldKeys);
    void startPreparing();
    void takePrepared();
    void apply(Next&& next);
    void adopt(Next&& next);
    void resetTo(Next&& next);
    void changeRowsTo(Next&& next, const RowDiff& diff);
    void moveRowsInto(const RowDiff& diff, const std::vector<int>& rows);
    void announceChanged(const std::vector<int>& changed, const RowDiff* diff);
    void applyRows(std::vector<int> rows);
    void rebuildRowIndex();

    Sorting m_sorting;
    QCollator m_collator;
    EmailList m_emails;
    KeyList m_keys;
    QHash<EmailKey, int> m_indexOfKey;
    std::vector<int> m_rows;
    // Per message: its row, or -1 when it is not visible.
    std::vector<int> m_rowOfIndex;
    // From where addTextInSteps looks for missing text keys.
    size_t m_textFrom = 0;
    QTimer m_textSteps;
    QString m_searchText;
    mutable CardPreviews m_previews;
    // The list being prepared on a worker, none once a later list was taken
    // at once; and the preparation for the latest list, search and order.
    std::optional<EmailList> m_pending;
    QFutureWatcher<std::shared_ptr<Next>> m_preparing;
};

} // namespace qm
