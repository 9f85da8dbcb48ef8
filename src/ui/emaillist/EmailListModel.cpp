#include "ui/emaillist/EmailListModel.h"

#include "core/DateTexts.h"
#include "core/WorkerPool.h"
#include "ui/common/LineText.h"
#include "ui/common/PreviewText.h"
#include "ui/emaillist/ListSearch.h"
#include "ui/emaillist/RowDiff.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Beyond this many separate row changes a view has little place left to keep,
// and one reset costs it less.
constexpr int maxRowChanges = 1000;

// How many messages' text keys one step between events works out: a
// millisecond or two of work, well within a frame on a busy machine.
constexpr size_t textKeysPerStep = 200;

// Up to this many messages a list is prepared on the main thread: a worker
// would cost more than it saves.
constexpr qsizetype preparedAtOnce = 2000;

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

// Lets the last reference to a large value go on a worker thread.
template <typename T>
void releaseOnWorker(T value)
{
    if (static_cast<qsizetype>(value.size()) <= preparedAtOnce)
        return;
    (void)QtConcurrent::run(&workerPool(), [held = std::move(value)]() mutable { T released = std::move(held); });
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
    , m_collator(sortCollator())
{
    m_sorting.configuration = std::move(configuration);
    Q_ASSERT(!m_sorting.configuration.orders.isEmpty());
    for (const Order& order : std::as_const(m_sorting.configuration.orders)) {
        m_sorting.usesSubject = m_sorting.usesSubject || order.key == SortKey::subject;
        m_sorting.usesSender = m_sorting.usesSender || order.key == SortKey::sender;
        m_sorting.usesSenderIgnoringCase = m_sorting.usesSenderIgnoringCase || order.key == SortKey::senderIgnoringCase;
    }
    m_textSteps.setSingleShot(true);
    m_textSteps.setInterval(0);
    connect(&m_textSteps, &QTimer::timeout, this, &EmailListModel::addTextInSteps);
    connect(&m_preparing, &QFutureWatcherBase::finished, this, &EmailListModel::takePrepared);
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
        return LineText::personName(email.from);
    case SenderAddressRole:
        return email.from.address;
    case RecipientRole:
        return email.to.isEmpty() ? QString() : LineText::oneLine(email.to.constFirst().address);
    case SubjectRole:
        return LineText::oneLine(email.subject);
    case SnippetRole:
        return m_previews.of(email);
    case SummaryRole:
        return PreviewText::collapsed(email.aiSummary.value_or(QString()));
    case DateTextRole:
        return shownDateTime(email.receivedDate);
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
    m_pending.reset();
    if (emails.hasSameKeysAs(m_emails)) {
        apply(updateInPlace(emails));
        // Text steps left off while a list was being prepared go on.
        m_textSteps.start();
    } else {
        Next next = prepare(m_emails, m_indexOfKey, std::move(emails));
        takeTextKeys(next, m_keys);
        next.rows = m_sorting.computeRows(next.keys, next.emails, m_collator);
        apply(std::move(next));
    }
    Q_EMIT listTaken();
}

void EmailListModel::setEmailsInBackground(EmailList emails)
{
    if (emails.size() <= preparedAtOnce) {
        setEmails(std::move(emails));
        return;
    }
    m_pending = std::move(emails);
    startPreparing();
}

// The worker reads only shared lists and copies of the keys and the sorting;
// it works out every text key the held messages do not have yet, so that
// none is left for the main thread. The result is taken over when no later
// list, search or order came in the meantime. It comes back through a
// watcher, never a continuation: Qt 6.4 runs a continuation attached to a
// task that has just finished twice, the second time with its promise spent.
void EmailListModel::startPreparing()
{
    auto work =
        [sorting = m_sorting, held = m_emails, heldIndexOfKey = m_indexOfKey, heldKeys = m_keys, emails = *m_pending] {
        auto next = std::make_shared<Next>(prepare(held, heldIndexOfKey, emails));
        takeTextKeys(*next, heldKeys);
        const QCollator collator = sortCollator();
        for (qsizetype i = 0; i < next->keys.size(); ++i)
            sorting.addText(next->keys[i], next->emails.at(i), collator);
        next->rows = sorting.computeRows(next->keys, next->emails, collator);
        return next;
    };
    m_preparing.setFuture(QtConcurrent::run(&workerPool(), std::move(work)));
}

void EmailListModel::takePrepared()
{
    // A list taken at once meanwhile supersedes the one prepared.
    if (!m_pending)
        return;
    const std::shared_ptr<Next> next = m_preparing.result();
    m_pending.reset();
    apply(std::move(*next));
    Q_EMIT listTaken();
}

void EmailListModel::apply(Next&& next)
{
    const bool replaced = !next.inPlace && !next.sameKeys;
    if (next.inPlace && next.changed.empty())
        return;
    std::vector<int> rowOfIndex(static_cast<size_t>(next.inPlace ? m_keys.size() : next.keys.size()), -1);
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
    } else {
        const RowDiff diff(newRowOfOld, static_cast<int>(next.rows.size()));
        const bool wholeNewList = diff.keptCount() == 0 && !m_rows.empty() && !next.rows.empty();
        if (wholeNewList || diff.changeCount() > maxRowChanges)
            resetTo(std::move(next));
        else
            changeRowsTo(std::move(next), diff);
    }
    if (replaced)
        Q_EMIT emailsReplaced();
}

void EmailListModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    m_sorting.foldedSearch = ListSearch::fold(text);
    applyRows(m_sorting.computeRows(m_keys, m_emails, m_collator));
    if (m_pending)
        startPreparing();
}

void EmailListModel::setOrder(int order)
{
    if (order == m_sorting.order || order < 0 || order >= m_sorting.configuration.orders.size())
        return;
    m_sorting.order = order;
    applyRows(m_sorting.computeRows(m_keys, m_emails, m_collator));
    if (m_pending)
        startPreparing();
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

QCollator EmailListModel::sortCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void EmailListModel::Sorting::addText(Keys& keys, const Email& email, const QCollator& collator) const
{
    if (keys.text)
        return;
    auto text = std::make_shared<TextKeys>();
    const QString sender = senderName(email);
    if (usesSubject)
        text->subject = ordinalKey(email.subject);
    if (usesSender)
        text->sender = ordinalKey(sender);
    if (usesSenderIgnoringCase)
        // Folded first: not every collation backend can ignore letter case.
        text->senderIgnoringCase = collator.sortKey(sender.toCaseFolded());
    for (const SearchField field : configuration.searchFields) {
        QString& folded = text->folded[static_cast<size_t>(field)];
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
    keys.text = std::move(text);
}

void EmailListModel::addTextInSteps()
{
    // The list being prepared brings every text key, and changing the keys
    // a worker reads would copy them all here.
    if (m_pending)
        return;
    size_t made = 0;
    const auto count = static_cast<size_t>(m_keys.size());
    for (; m_textFrom < count && made < textKeysPerStep; ++m_textFrom) {
        Keys& keys = m_keys[static_cast<qsizetype>(m_textFrom)];
        if (keys.text)
            continue;
        m_sorting.addText(keys, m_emails.at(static_cast<qsizetype>(m_textFrom)), m_collator);
        ++made;
    }
    if (m_textFrom < count)
        m_textSteps.start();
}

bool EmailListModel::Sorting::matches(const Keys& keys) const
{
    return std::any_of(configuration.searchFields.cbegin(), configuration.searchFields.cend(), [&](SearchField field) {
        return ListSearch::matches({keys.text->folded[static_cast<size_t>(field)]}, foldedSearch);
    });
}

bool EmailListModel::Sorting::needsText() const
{
    const SortKey key = configuration.orders.at(order).key;
    return !foldedSearch.isEmpty() || (key != SortKey::newestFirst && key != SortKey::oldestFirst);
}

std::vector<int> EmailListModel::Sorting::computeRows(KeyList& keys, const EmailList& emails,
                                                      const QCollator& collator) const
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(keys.size()));
    const bool all = foldedSearch.isEmpty();
    if (needsText()) {
        // Read through the const path first: the keys may be shared with a
        // worker, and writing to them copies them all.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (!keys.at(i).text)
                addText(keys[i], emails.at(i), collator);
        }
    }
    for (int i = 0; i < static_cast<int>(keys.size()); ++i) {
        if (all || matches(keys.at(i)))
            rows.push_back(i);
    }
    const auto key = [&keys](int index) -> const Keys& { return keys.at(index); };
    switch (configuration.orders.at(order).key) {
    case SortKey::newestFirst:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).received > key(b).received; });
        break;
    case SortKey::oldestFirst:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return key(a).received < key(b).received; });
        break;
    case SortKey::subject:
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b) { return key(a).text->subject < key(b).text->subject; });
        break;
    case SortKey::sender:
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b) { return key(a).text->sender < key(b).text->sender; });
        break;
    case SortKey::senderIgnoringCase:
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            return key(a).text->senderIgnoringCase->compare(*key(b).text->senderIgnoringCase) < 0;
        });
        break;
    }
    return rows;
}

EmailListModel::Next EmailListModel::prepare(const EmailList& held, const QHash<EmailKey, int>& heldIndexOfKey,
                                             EmailList emails)
{
    Next next;
    next.sameKeys = emails.hasSameKeysAs(held);
    next.emails = std::move(emails);
    const int count = static_cast<int>(next.emails.size());
    next.indexOfKey.reserve(count);
    next.nextIndexOfIndex.assign(held.size(), -1);
    next.heldIndexOfIndex.assign(static_cast<size_t>(count), -1);
    next.keys.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Email& email = next.emails.at(i);
        int old = heldIndexOfKey.value(email.key(), -1);
        next.indexOfKey.insert(email.key(), i);
        // A key handed in twice is one message held and one new one.
        if (old >= 0 && next.nextIndexOfIndex[static_cast<size_t>(old)] >= 0)
            old = -1;
        if (old >= 0)
            next.nextIndexOfIndex[static_cast<size_t>(old)] = i;
        next.keys.push_back(keysOf(email));
        if (old >= 0 && (next.emails.shared(i) == held.shared(old) || email == held.at(old)))
            next.heldIndexOfIndex[static_cast<size_t>(i)] = old;
        else
            next.changed.push_back(i);
    }
    return next;
}

void EmailListModel::takeTextKeys(Next& next, const KeyList& heldKeys)
{
    for (size_t i = 0; i < next.heldIndexOfIndex.size(); ++i) {
        const int held = next.heldIndexOfIndex[i];
        Keys& keys = next.keys[static_cast<qsizetype>(i)];
        if (held >= 0 && !keys.text)
            keys.text = heldKeys.at(held).text;
    }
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
        m_keys[i] = keysOf(emails.at(i));
        next.changed.push_back(i);
    }
    m_emails = emails;
    if (!next.changed.empty())
        next.rows = m_sorting.computeRows(m_keys, m_emails, m_collator);
    return next;
}

void EmailListModel::adopt(Next&& next)
{
    if (next.inPlace)
        return;
    m_emails = std::move(next.emails);
    // Freeing tens of thousands of keys takes longer than a frame.
    releaseOnWorker(std::exchange(m_keys, std::move(next.keys)));
    releaseOnWorker(std::exchange(m_indexOfKey, std::move(next.indexOfKey)));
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
    m_rowOfIndex.assign(static_cast<size_t>(m_keys.size()), -1);
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
        m_rowOfIndex[static_cast<size_t>(m_rows[static_cast<size_t>(row)])] = row;
}

} // namespace qm
