#pragma once

#include "models/Email.h"

#include <QList>
#include <QMetaType>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>

namespace qm {

// A list of messages that shares each message instead of copying it: a copy
// of the list copies one pointer per message, so the lists, filters and views
// made from one another hold every message once, and a change of one message
// in a list that others share costs a pointer per message, never a copy of
// the mail. The messages are read-only through the list; a change puts a new
// message in its place. Reads like a const QList<Email>.
class EmailList
{
public:
    using Shared = std::shared_ptr<const Email>;
    using value_type = Email;
    using size_type = qsizetype;
    using difference_type = qsizetype;
    using const_reference = const Email&;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Email;
        using difference_type = qsizetype;
        using pointer = const Email*;
        using reference = const Email&;

        const_iterator() = default;
        explicit const_iterator(QList<Shared>::const_iterator at)
            : m_at(at)
        {
        }

        reference operator*() const { return **m_at; }
        pointer operator->() const { return m_at->get(); }
        reference operator[](difference_type n) const { return *m_at[n]; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator& operator--()
        {
            --m_at;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_at--); }
        const_iterator& operator+=(difference_type n)
        {
            m_at += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            m_at -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return (a.m_at - b.m_at) <=> 0; }

    private:
        QList<Shared>::const_iterator m_at;
    };
    using iterator = const_iterator;

    EmailList() = default;
    // Each message moves into a shared place of its own.
    EmailList(QList<Email> emails);
    EmailList(std::initializer_list<Email> emails);

    [[nodiscard]] qsizetype size() const { return m_emails.size(); }
    [[nodiscard]] qsizetype count() const { return m_emails.size(); }
    [[nodiscard]] bool isEmpty() const { return m_emails.isEmpty(); }
    [[nodiscard]] const Email& at(qsizetype i) const { return *m_emails.at(i); }
    [[nodiscard]] const Email& operator[](qsizetype i) const { return *m_emails.at(i); }
    [[nodiscard]] const Email& constFirst() const { return *m_emails.constFirst(); }
    [[nodiscard]] const Email& constLast() const { return *m_emails.constLast(); }
    [[nodiscard]] const Email& first() const { return constFirst(); }
    [[nodiscard]] const Email& last() const { return constLast(); }
    [[nodiscard]] const_iterator begin() const { return const_iterator(m_emails.cbegin()); }
    [[nodiscard]] const_iterator end() const { return const_iterator(m_emails.cend()); }
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }

    // The shared message at `i`: lists that hold the same pointer hold the same message.
    [[nodiscard]] const Shared& shared(qsizetype i) const { return m_emails.at(i); }
    // Whether both lists are the very same list, not merely equal.
    [[nodiscard]] bool isSameListAs(const EmailList& other) const
    {
        return m_emails.constData() == other.m_emails.constData() && m_emails.size() == other.m_emails.size();
    }

    void reserve(qsizetype size) { m_emails.reserve(size); }
    void append(Shared email) { m_emails.append(std::move(email)); }
    void append(Email email);
    void insert(qsizetype i, Shared email) { m_emails.insert(i, std::move(email)); }
    void replace(qsizetype i, Shared email) { m_emails.replace(i, std::move(email)); }
    void removeAt(qsizetype i) { m_emails.removeAt(i); }
    void clear() { m_emails.clear(); }
    template <typename Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        return m_emails.removeIf([&predicate](const Shared& email) { return predicate(*email); });
    }
    template <typename Compare>
    void stableSort(Compare compare)
    {
        std::stable_sort(m_emails.begin(), m_emails.end(),
                         [&compare](const Shared& a, const Shared& b) { return compare(*a, *b); });
    }

    // Whether both lists hold messages of the same keys in the same order; a
    // message in the same shared place is known to at once.
    [[nodiscard]] bool hasSameKeysAs(const EmailList& other) const;
    // The first place of the message, or -1.
    [[nodiscard]] qsizetype indexOf(const EmailKey& key) const;

    // A list of copies of every message, for code that changes them.
    [[nodiscard]] QList<Email> toList() const;

    // Equal when every message is: the same shared message, or an equal one.
    friend bool operator==(const EmailList& a, const EmailList& b);

private:
    QList<Shared> m_emails;
};

} // namespace qm

Q_DECLARE_METATYPE(qm::EmailList)
