#pragma once

#include <QByteArray>
#include <QHash>

#include <utility>

namespace qm {

// The values that many rows of one read store byte for byte alike (a sender,
// a category, the account, a list of labels or of recipients): each one is
// made once from its stored bytes and handed out again for every row that
// repeats them, so that a read neither decodes such a value once per row nor
// keeps a copy of it per message. `Key` is the stored bytes (QByteArray) or a
// pair of them. Used by one thread at a time.
template <typename Key, typename Value>
class RepeatedValues
{
public:
    // The value of `key`, made by `make(key)` the first time. The key's bytes
    // may be borrowed (`QByteArray::fromRawData`): they are copied only when
    // first met.
    template <typename Make>
    [[nodiscard]] Value value(const Key& key, const Make& make)
    {
        const auto found = m_values.constFind(key);
        if (found != m_values.cend())
            return *found;
        Value made = make(key);
        m_values.insert(owned(key), made);
        return made;
    }

private:
    static QByteArray owned(const QByteArray& key) { return QByteArray(key.constData(), key.size()); }

    template <typename First, typename Second>
    static std::pair<First, Second> owned(const std::pair<First, Second>& key)
    {
        return {owned(key.first), owned(key.second)};
    }

    QHash<Key, Value> m_values;
};

} // namespace qm
