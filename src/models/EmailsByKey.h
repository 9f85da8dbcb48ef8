#pragma once

#include "models/AccountKeyCounts.h"
#include "models/Email.h"
#include "models/EmailList.h"

#include <QHash>
#include <QList>
#include <QMetaType>

#include <initializer_list>
#include <iterator>
#include <utility>

namespace qm {

// Messages by (message id, account) that share each message instead of
// copying it, as EmailList does: a message put in from a list is the list's
// own, so a cache of every loaded message costs a pointer per message, not a
// second copy of the mail. The messages are read-only; a change puts a new
// message in its place. Reads like a const QHash<EmailKey, Email>.
class EmailsByKey
{
public:
    using Shared = EmailList::Shared;

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Email;
        using difference_type = qsizetype;
        using pointer = const Email*;
        using reference = const Email&;

        const_iterator() = default;
        explicit const_iterator(QHash<EmailKey, Shared>::const_iterator at)
            : m_at(at)
        {
        }

        [[nodiscard]] const EmailKey& key() const { return m_at.key(); }
        [[nodiscard]] const Email& value() const { return **m_at; }
        [[nodiscard]] const Shared& shared() const { return *m_at; }
        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }

    private:
        QHash<EmailKey, Shared>::const_iterator m_at;
    };
    using iterator = const_iterator;

    EmailsByKey() = default;
    // Each message moves into a shared place of its own.
    EmailsByKey(QHash<EmailKey, Email> emails);
    EmailsByKey(std::initializer_list<std::pair<EmailKey, Email>> emails);

    [[nodiscard]] qsizetype size() const { return m_emails.size(); }
    [[nodiscard]] qsizetype count() const { return m_emails.size(); }
    [[nodiscard]] bool isEmpty() const { return m_emails.isEmpty(); }
    [[nodiscard]] bool contains(const EmailKey& key) const { return m_emails.contains(key); }
    // A copy of the message under `key`, or an empty message.
    [[nodiscard]] Email value(const EmailKey& key) const;
    // The shared message under `key`, or null.
    [[nodiscard]] Shared shared(const EmailKey& key) const { return m_emails.value(key); }
    [[nodiscard]] const_iterator constFind(const EmailKey& key) const
    {
        return const_iterator(m_emails.constFind(key));
    }
    [[nodiscard]] const_iterator find(const EmailKey& key) const { return constFind(key); }
    [[nodiscard]] const_iterator begin() const { return const_iterator(m_emails.cbegin()); }
    [[nodiscard]] const_iterator end() const { return const_iterator(m_emails.cend()); }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }
    [[nodiscard]] QList<EmailKey> keys() const { return m_emails.keys(); }
    // Every account with a message here: the messages of one id are its
    // keys under these accounts.
    [[nodiscard]] const QList<QUuid>& accounts() const { return m_accounts.accounts(); }
    // Copies of every message, for code that changes them.
    [[nodiscard]] QList<Email> values() const;

    void reserve(qsizetype size) { m_emails.reserve(size); }
    void insert(const EmailKey& key, Shared email);
    void insert(const EmailKey& key, Email email);
    bool remove(const EmailKey& key);
    void clear();

    // Equal when every key holds the same shared message, or an equal one.
    friend bool operator==(const EmailsByKey& a, const EmailsByKey& b);

private:
    QHash<EmailKey, Shared> m_emails;
    AccountKeyCounts m_accounts;
};

} // namespace qm

Q_DECLARE_METATYPE(qm::EmailsByKey)
