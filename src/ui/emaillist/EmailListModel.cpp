#include "ui/emaillist/EmailListModel.h"

#include "core/DateTexts.h"
#include "ui/emaillist/ListSearch.h"
#include "ui/emaillist/RowDiff.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Beyond this many separate row changes a view has little place left to keep,
// and one reset costs it less.
constexpr int maxRowChanges = 1000;

// How many messages' text keys one step between events works out: a few
// milliseconds' work.
constexpr size_t textKeysPerStep = 1000;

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

EmailListModel::Configuration EmailListModel::emailListConfiguration()
{
    return {{{SortKey::newestFirst, u"Date (Newest First)"_s},
             {SortKey::oldestFirst, u"Date (Oldest First)"_s},
             {SortKey::subject, u"Subject"_s},
             {SortKey::sender, u"Sender"_s}},
            {SearchField::senderName, SearchField::senderAddress, SearchField::subject, SearchField::snippet}};
}

EmailListModel::EmailListModel(QObject* parent)
    : EmailListModel(emailListConfiguration(), parent)
{
}

EmailListModel::EmailListModel(Configuration configuration, QObject* parent)
    : QAbstractListModel(parent)
    , m_configuration(std::move(configuration))
{
    Q_ASSERT(!m_configuration.orders.isEmpty());
    for (const Order& order : std::as_const(m_configuration.orders)) {
        m_usesSubject = m_usesSubject || order.key == SortKey::subject;
        m_usesSender = m_usesSender || order.key == SortKey::sender;
        m_usesSenderIgnoringCase = m_usesSenderIgnoringCase || order.key == SortKey::senderIgnoringCase;
    }
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_textSteps.setSingleShot(true);
    m_textSteps.setInterval(0);
    connect(&m_textSteps, &QTimer::timeout, this, &EmailListModel::addTextInSteps);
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

void EmailListModel::setEmails(EmailList emails)
{
    Next next = prepare(std::move(emails));
    if (next.inPlace && next.changed.empty())
        return;
    std::vector<int> rowOfIndex(next.inPlace ? m_keys.size() : next.keys.size(), -1);
    for (int row = 0; row < static_cast<int>(next.rows.size()); ++row)
        rowOfIndex[static_cast<size_t>(next.rows[static_cast<size_t>(row)])] = row;
    std::vector<int> newRowOfOld;
    newRowOfOld.reserve(m_rows.size());
    bool sameRows = next.rows.size() == m_rows.size();
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        const int held = m_rows[static_cast<size_t>(row)];
        const int index = next.inPlace ? held : next.nextIndexOfIndex[static_cast<size_t>(held)];
        newRowOfOld.push_back(index < 0 ? -1 : rowOfIndex[static_cast<size_t>(index)]);
        sameRows = sameRows && newRowOfOld.back() == row;
    }
    if (sameRows) {
        const std::vector<int> changed = std::move(next.changed);
        m_rows = std::move(next.rows);
        adopt(std::move(next));
        rebuildRowIndex();
        announceChanged(changed, nullptr);
        return;
    }
    const RowDiff diff(newRowOfOld, static_cast<int>(next.rows.size()));
    const bool wholeNewList = diff.keptCount() == 0 && !m_rows.empty() && !next.rows.empty();
    if (wholeNewList || diff.changeCount() > maxRowChanges)
        resetTo(std::move(next));
    else
        changeRowsTo(std::move(next), diff);
}

void EmailListModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_foldedSearch = ListSearch::fold(text);
    applyRows(computeRows(m_keys, m_emails));
}

void EmailListModel::setOrder(int order)
{
    if (order == m_order || order < 0 || order >= m_configuration.orders.size())
        return;
    m_order = order;
    applyRows(computeRows(m_keys, m_emails));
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
    // Between the steps of a change the index may lag behind the messages.
    const auto index = static_cast<size_t>(indexOf(key));
    return index < m_rowOfIndex.size() ? m_rowOfIndex[index] : -1;
}

int EmailListModel::indexOf(const EmailKey& key) const
{
    return m_indexOfKey.value(key, -1);
}

QString EmailListModel::sortTitle(SortOrder order)
{
    return emailListConfiguration().orders.value(static_cast<int>(order)).title;
}

EmailListModel::Keys EmailListModel::keysOf(const Email& email)
{
    Keys keys;
    keys.received = email.receivedDate.isValid() ? email.receivedDate.toMSecsSinceEpoch()
                                                 : std::numeric_limits<qint64>::min();
    return keys;
}

void EmailListModel::addText(Keys& keys, const Email& email) const
{
    if (keys.hasText)
        return;
    const QString sender = senderName(email);
    if (m_usesSubject)
        keys.subject = ordinalKey(email.subject);
    if (m_usesSender)
        keys.sender = ordinalKey(sender);
    if (m_usesSenderIgnoringCase)
        // Folded first: not every collation backend can ignore letter case.
        keys.senderIgnoringCase = m_collator.sortKey(sender.toCaseFolded());
    for (const SearchField field : m_configuration.searchFields) {
        QString& folded = keys.folded[static_cast<size_t>(field)];
        switch (field) {
        case SearchField::senderName:
            folded = ListSearch::fold(sender);
            break;
        case SearchField::senderAddress:
            folded = ListSearch::fold(email.from.address);
            break;
        case SearchField::subject:
            folded = ListSearch::fold(email.subject);
            break;
        case SearchField::snippet:
            folded = ListSearch::fold(email.snippet);
            break;
        }
    }
    keys.hasText = true;
}

void EmailListModel::addTextInSteps()
{
    const size_t end = std::min(m_keys.size(), m_textFrom + textKeysPerStep);
    for (; m_textFrom < end; ++m_textFrom)
        addText(m_keys[m_textFrom], m_emails.at(static_cast<qsizetype>(m_textFrom)));
    if (m_textFrom < m_keys.size())
        m_textSteps.start();
}

bool EmailListModel::matches(const Keys& keys) const
{
    return std::any_of(m_configuration.searchFields.cbegin(), m_configuration.searchFields.cend(),
                       [&](SearchField field) {
        return ListSearch::matches({keys.folded[static_cast<size_t>(field)]}, m_foldedSearch);
    });
}

bool EmailListModel::needsText() const
{
    const SortKey key = m_configuration.orders.at(m_order).key;
    return !m_searchText.isEmpty() || (key != SortKey::newestFirst && key != SortKey::oldestFirst);
}

std::vector<int> EmailListModel::computeRows(std::vector<Keys>& keys, const EmailList& emails) const
{
    std::vector<int> rows;
    rows.reserve(keys.size());
    const bool all = m_searchText.isEmpty();
    if (needsText()) {
        for (size_t i = 0; i < keys.size(); ++i)
            addText(keys[i], emails.at(static_cast<qsizetype>(i)));
    }
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        if (all || matches(keys[static_cast<size_t>(i)]))
            rows.push_back(i);
    }
    const auto key = [&keys](int index) -> const Keys& { return keys[static_cast<size_t>(index)]; };
    switch (m_configuration.orders.at(m_order).key) {
    case SortKey::newestFirst:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).received > key(b).received; });
        break;
    case SortKey::oldestFirst:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).received < key(b).received; });
        break;
    case SortKey::subject:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).subject < key(b).subject; });
        break;
    case SortKey::sender:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).sender < key(b).sender; });
        break;
    case SortKey::senderIgnoringCase:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return key(a).senderIgnoringCase->compare(*key(b).senderIgnoringCase) < 0;
        });
        break;
    }
    return rows;
}

EmailListModel::Next EmailListModel::prepare(EmailList emails)
{
    const bool sameKeys = emails.size() == m_emails.size()
                          && std::equal(emails.cbegin(), emails.cend(), m_emails.cbegin(),
                                        [](const Email& a, const Email& b) { return a.key() == b.key(); });
    if (sameKeys)
        return updateInPlace(emails);
    Next next;
    next.emails = std::move(emails);
    const int count = static_cast<int>(next.emails.size());
    next.indexOfKey.reserve(count);
    next.nextIndexOfIndex.assign(m_emails.size(), -1);
    next.keys.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const Email& email = next.emails.at(i);
        int old = m_indexOfKey.value(email.key(), -1);
        next.indexOfKey.insert(email.key(), i);
        // A key handed in twice is one message held and one new one.
        if (old >= 0 && next.nextIndexOfIndex[static_cast<size_t>(old)] >= 0)
            old = -1;
        if (old >= 0)
            next.nextIndexOfIndex[static_cast<size_t>(old)] = i;
        if (old >= 0 && (next.emails.shared(i) == m_emails.shared(old) || email == m_emails.at(old))) {
            next.keys.push_back(std::move(m_keys[static_cast<size_t>(old)]));
            continue;
        }
        next.keys.push_back(keysOf(email));
        next.changed.push_back(i);
    }
    next.rows = computeRows(next.keys, next.emails);
    return next;
}

// The same messages in the same order: the list is taken over, and only the
// messages in new places are compared field by field.
EmailListModel::Next EmailListModel::updateInPlace(const EmailList& emails)
{
    Next next;
    next.inPlace = true;
    for (int i = 0; i < emails.size(); ++i) {
        if (emails.shared(i) == m_emails.shared(i) || emails.at(i) == m_emails.at(i))
            continue;
        m_keys[static_cast<size_t>(i)] = keysOf(emails.at(i));
        next.changed.push_back(i);
    }
    m_emails = emails;
    if (!next.changed.empty())
        next.rows = computeRows(m_keys, m_emails);
    return next;
}

void EmailListModel::adopt(Next&& next)
{
    if (next.inPlace)
        return;
    m_emails = std::move(next.emails);
    m_keys = std::move(next.keys);
    m_indexOfKey = std::move(next.indexOfKey);
    m_textFrom = 0;
    m_textSteps.start();
}

void EmailListModel::resetTo(Next&& next)
{
    beginResetModel();
    m_rows = std::move(next.rows);
    adopt(std::move(next));
    rebuildRowIndex();
    endResetModel();
    Q_EMIT countChanged();
    Q_EMIT rowsRearranged();
}

// Removals first, while the rows still name the messages held; then, over
// the next messages, the moves and the inserts, each from the top, so that
// every step leaves rows a view can read.
void EmailListModel::changeRowsTo(Next&& next, const RowDiff& diff)
{
    const size_t countBefore = m_rows.size();
    const auto& removals = diff.removals();
    for (auto run = removals.crbegin(); run != removals.crend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_rows.erase(m_rows.begin() + run->first, m_rows.begin() + run->second + 1);
        endRemoveRows();
    }
    if (!next.inPlace) {
        for (int& index : m_rows)
            index = next.nextIndexOfIndex[static_cast<size_t>(index)];
    }
    const std::vector<int> rows = std::move(next.rows);
    const std::vector<int> changed = std::move(next.changed);
    adopt(std::move(next));
    moveRowsInto(diff, rows);
    for (const auto& [first, last] : diff.inserts()) {
        beginInsertRows({}, first, last);
        m_rows.insert(m_rows.begin() + first, rows.begin() + first, rows.begin() + last + 1);
        endInsertRows();
    }
    Q_ASSERT(m_rows == rows);
    rebuildRowIndex();
    announceChanged(changed, &diff);
    if (m_rows.size() != countBefore)
        Q_EMIT countChanged();
    Q_EMIT rowsRearranged();
}

// Each row that leaves the longest run in place goes right after the row
// that comes before it in the new order, taken from the top; the kept rows
// then stand in their new order.
void EmailListModel::moveRowsInto(const RowDiff& diff, const std::vector<int>& rows)
{
    if (diff.moveCount() == 0)
        return;
    const auto position = [this](int index) {
        return static_cast<int>(std::find(m_rows.cbegin(), m_rows.cend(), index) - m_rows.cbegin());
    };
    int previous = -1;
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        if (!diff.isKept(row))
            continue;
        const int index = rows[static_cast<size_t>(row)];
        if (!diff.staysInPlace(row)) {
            const int from = position(index);
            const int to = previous < 0 ? 0 : position(previous) + 1;
            if (to != from && to != from + 1) {
                beginMoveRows({}, from, from, {}, to);
                const auto first = m_rows.begin();
                if (from < to)
                    std::rotate(first + from, first + from + 1, first + to);
                else
                    std::rotate(first + to, first + from, first + from + 1);
                endMoveRows();
            }
        }
        previous = index;
    }
}

// The rows whose message changed but stayed, in runs of neighbours.
void EmailListModel::announceChanged(const std::vector<int>& changed, const RowDiff* diff)
{
    std::vector<int> rows;
    rows.reserve(changed.size());
    for (int at : changed) {
        const int row = m_rowOfIndex[static_cast<size_t>(at)];
        if (row >= 0 && (!diff || diff->isKept(row)))
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    for (size_t i = 0; i < rows.size();) {
        size_t last = i;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        Q_EMIT dataChanged(index(rows[i]), index(rows[last]));
        i = last + 1;
    }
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
    m_rowOfIndex.assign(m_keys.size(), -1);
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
        m_rowOfIndex[static_cast<size_t>(m_rows[static_cast<size_t>(row)])] = row;
}

} // namespace qm
