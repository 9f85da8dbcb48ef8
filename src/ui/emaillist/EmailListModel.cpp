#include "ui/emaillist/EmailListModel.h"

#include "core/DateTexts.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Plain ordinal order works on code points of the canonical form: UTF-16
// units would put the characters above U+FFFF before those from U+E000 on.
std::u32string ordinalKey(const QString& text)
{
    const QList<uint> points = text.normalized(QString::NormalizationForm_C).toUcs4();
    return {points.cbegin(), points.cend()};
}

QString senderName(const Email& email)
{
    return email.from.name.value_or(email.from.address);
}

} // namespace

EmailListModel::EmailListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int EmailListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant EmailListModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Email& email = emailAt(index.row());
    switch (role) {
    case IdRole:
        return email.id;
    case AccountIdRole:
        return email.providerAccountId.toString(QUuid::WithoutBraces);
    case SenderRole:
        return senderName(email);
    case SenderAddressRole:
        return email.from.address;
    case RecipientRole:
        return email.to.isEmpty() ? QString() : email.to.constFirst().address;
    case SubjectRole:
        return email.subject;
    case SnippetRole:
        return email.snippet;
    case SummaryRole:
        return email.aiSummary.value_or(QString());
    case DateTextRole:
        return emailDateString(email.receivedDate);
    case CategoryRole:
        return email.category.value_or(QString());
    case IsReadRole:
        return email.isRead;
    case HasAttachmentsRole:
        return email.hasAttachments;
    default:
        return {};
    }
}

QHash<int, QByteArray> EmailListModel::roleNames() const
{
    return {
        {IdRole, "emailId"},          {AccountIdRole, "accountId"},
        {SenderRole, "sender"},       {SenderAddressRole, "senderAddress"},
        {RecipientRole, "recipient"}, {SubjectRole, "subject"},
        {SnippetRole, "snippet"},     {SummaryRole, "summary"},
        {DateTextRole, "dateText"},   {CategoryRole, "category"},
        {IsReadRole, "isRead"},       {HasAttachmentsRole, "hasAttachments"},
    };
}

void EmailListModel::setEmails(QList<Email> emails)
{
    const bool sameMessages = emails.size() == m_emails.size()
                              && std::equal(emails.cbegin(), emails.cend(), m_emails.cbegin(),
                                            [](const Email& a, const Email& b) { return a.key() == b.key(); });
    if (!sameMessages) {
        m_emails = std::move(emails);
        m_keys.clear();
        m_keys.reserve(m_emails.size());
        m_indexOfKey.clear();
        m_indexOfKey.reserve(m_emails.size());
        for (int i = 0; i < m_emails.size(); ++i) {
            m_keys.push_back(keysOf(m_emails.at(i)));
            m_indexOfKey.insert(m_emails.at(i).key(), i);
        }
        beginResetModel();
        m_rows = computeRows();
        rebuildRowIndex();
        endResetModel();
        Q_EMIT countChanged();
        Q_EMIT rowsRearranged();
        return;
    }
    QList<int> changed;
    for (int i = 0; i < emails.size(); ++i) {
        if (emails.at(i) == m_emails.at(i))
            continue;
        m_emails[i] = emails.at(i);
        m_keys[i] = keysOf(m_emails.at(i));
        changed.append(i);
    }
    if (changed.isEmpty())
        return;
    std::vector<int> rows = computeRows();
    if (rows != m_rows) {
        applyRows(std::move(rows));
        return;
    }
    for (int index : std::as_const(changed)) {
        const int row = rowOf(m_emails.at(index).key());
        if (row >= 0)
            Q_EMIT dataChanged(this->index(row), this->index(row));
    }
}

void EmailListModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_foldedSearch = text.toCaseFolded();
    applyRows(computeRows());
}

void EmailListModel::setSortOrder(SortOrder order)
{
    if (order == m_sortOrder)
        return;
    m_sortOrder = order;
    applyRows(computeRows());
}

const Email& EmailListModel::emailAt(int row) const
{
    return m_emails.at(m_rows.at(static_cast<size_t>(row)));
}

QList<Email> EmailListModel::sortedEmails() const
{
    QList<Email> result;
    result.reserve(static_cast<qsizetype>(m_rows.size()));
    for (int index : m_rows)
        result.append(m_emails.at(index));
    return result;
}

QList<EmailKey> EmailListModel::visibleKeys() const
{
    QList<EmailKey> result;
    result.reserve(static_cast<qsizetype>(m_rows.size()));
    for (int index : m_rows)
        result.append(m_emails.at(index).key());
    return result;
}

int EmailListModel::rowOf(const EmailKey& key) const
{
    return m_rowOfKey.value(key, -1);
}

int EmailListModel::indexOf(const EmailKey& key) const
{
    return m_indexOfKey.value(key, -1);
}

QString EmailListModel::sortTitle(SortOrder order)
{
    switch (order) {
    case SortOrder::DateDescending:
        return u"Date (Newest First)"_s;
    case SortOrder::DateAscending:
        return u"Date (Oldest First)"_s;
    case SortOrder::Subject:
        return u"Subject"_s;
    case SortOrder::Sender:
        return u"Sender"_s;
    }
    return {};
}

EmailListModel::Keys EmailListModel::keysOf(const Email& email)
{
    Keys keys;
    keys.subject = ordinalKey(email.subject);
    keys.sender = ordinalKey(senderName(email));
    keys.foldedName = senderName(email).toCaseFolded();
    keys.foldedAddress = email.from.address.toCaseFolded();
    keys.foldedSubject = email.subject.toCaseFolded();
    keys.foldedSnippet = email.snippet.toCaseFolded();
    keys.received = email.receivedDate.isValid() ? email.receivedDate.toMSecsSinceEpoch()
                                                 : std::numeric_limits<qint64>::min();
    return keys;
}

bool EmailListModel::matches(const Keys& keys) const
{
    return keys.foldedName.contains(m_foldedSearch) || keys.foldedAddress.contains(m_foldedSearch)
           || keys.foldedSubject.contains(m_foldedSearch) || keys.foldedSnippet.contains(m_foldedSearch);
}

std::vector<int> EmailListModel::computeRows() const
{
    std::vector<int> rows;
    rows.reserve(m_keys.size());
    const bool all = m_searchText.isEmpty();
    for (int i = 0; i < static_cast<int>(m_keys.size()); ++i) {
        if (all || matches(m_keys[static_cast<size_t>(i)]))
            rows.push_back(i);
    }
    const auto key = [this](int index) -> const Keys& { return m_keys[static_cast<size_t>(index)]; };
    switch (m_sortOrder) {
    case SortOrder::DateDescending:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).received > key(b).received; });
        break;
    case SortOrder::DateAscending:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).received < key(b).received; });
        break;
    case SortOrder::Subject:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).subject < key(b).subject; });
        break;
    case SortOrder::Sender:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).sender < key(b).sender; });
        break;
    }
    return rows;
}

void EmailListModel::applyRows(std::vector<int> rows)
{
    if (rows == m_rows)
        return;
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    rebuildRowIndex();
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
    Q_EMIT rowsRearranged();
}

void EmailListModel::rebuildRowIndex()
{
    m_rowOfKey.clear();
    m_rowOfKey.reserve(static_cast<qsizetype>(m_rows.size()));
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
        m_rowOfKey.insert(m_emails.at(m_rows[static_cast<size_t>(row)]).key(), row);
}

} // namespace qm
