/*
 * Lists the messages of one category with a tick per message and moves the ticked ones to a chosen
 * target. The constructor fills the targets and ticks everything; the toggles and setTargetIndex
 * then change that state, and `changed` has the bound texts read again.
 * performBulkRecategorization locks the sheet through m_isProcessing, hands over the ticked
 * messages and leaves the end to closeAfterPause, which unlocks it and emits `finished`. Toggles
 * and target changes are ignored while locked, so the totals in the captions hold still during a
 * run.
 */
#include "ui/emails/BulkRecategorizeSheetModel.h"

#include "core/CountText.h"
#include "core/DateTexts.h"
#include "models/EnumTraits.h"
#include "models/SecondaryLabel.h"
#include "state/bulk/BulkRecategorisation.h"
#include "ui/common/LineText.h"
#include "ui/editors/ColorConversion.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <exception>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// The row shows at most this many of a message's secondary labels.
constexpr qsizetype recategorizeShownLabels = 2;

// The count is capped at the number of labels present, so a message with one label gives one chip
// and a message with none gives an empty list.
QVariantList recategorizeLabelChips(const Email& email)
{
    QVariantList chips;
    for (const SecondaryLabel label :
         email.secondaryLabels.first(std::min(recategorizeShownLabels, email.secondaryLabels.size())))
        chips.append(QVariantMap{{u"text"_s, enumDisplayName(label)},
                                 {u"symbol"_s, icon(label)},
                                 {u"color"_s, ColorConversion::labelColor(label)}});
    return chips;
}

} // namespace

// Keeps a reference to `recategorisation`, which must therefore outlive the model.
BulkRecategorizeSheetModel::BulkRecategorizeSheetModel(BulkRecategorisation& recategorisation, Sleeper sleeper,
                                                       QString sourceCategory, EmailList emails,
                                                       const QList<EmailCategory>& categories, QObject* parent)
    : QAbstractListModel(parent)
    , m_recategorisation(recategorisation)
    , m_sleeper(std::move(sleeper))
    , m_sourceCategory(std::move(sourceCategory))
    , m_emails(std::move(emails))
{
    // Names and maps are appended together, so one target index addresses the same category in
    // both lists.
    for (const EmailCategory& category : categories) {
        if (category.name == m_sourceCategory)
            continue;
        m_targetNames.append(category.name);
        m_targets.append(
            QVariantMap{{u"name"_s, category.name}, {u"color"_s, ColorConversion::categoryColor(category.colorHex)}});
    }
    // With no other category to move to, the target stays -1 and canRun is false.
    m_targetIndex = m_targetNames.isEmpty() ? -1 : 0;
    for (const Email& email : std::as_const(m_emails))
        m_selected.insert(email.key());
}

int BulkRecategorizeSheetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_emails.size());
}

QVariant BulkRecategorizeSheetModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Email& email = m_emails.at(index.row());
    switch (role) {
    case SubjectRole:
        return LineText::oneLine(email.subject);
    case SenderRole:
        return LineText::personName(email.from);
    case DateRole:
        return shownDateTime(email.receivedDate);
    case LabelsRole:
        return recategorizeLabelChips(email);
    case SelectedRole:
        return m_selected.contains(email.key());
    default:
        return {};
    }
}

QHash<int, QByteArray> BulkRecategorizeSheetModel::roleNames() const
{
    return {{SubjectRole, "subject"},
            {SenderRole, "sender"},
            {DateRole, "date"},
            {LabelsRole, "labels"},
            {SelectedRole, "selected"}};
}

QString BulkRecategorizeSheetModel::subtitle() const
{
    return u"Moving emails from '"_s + m_sourceCategory + u"'"_s;
}

void BulkRecategorizeSheetModel::setTargetIndex(int index)
{
    // An index outside the list becomes -1 before the comparison, so passing 99 when nothing is
    // chosen counts as no change and emits nothing.
    const int target = index >= 0 && index < m_targetNames.size() ? index : -1;
    if (target == m_targetIndex || m_isProcessing)
        return;
    m_targetIndex = target;
    Q_EMIT changed();
}

QString BulkRecategorizeSheetModel::selectionCaption() const
{
    return numberText(m_selected.size()) + u" of "_s + numberText(m_emails.size()) + u" selected"_s;
}

QString BulkRecategorizeSheetModel::toggleAllText() const
{
    return allSelected() ? u"Deselect All"_s : u"Select All"_s;
}

QString BulkRecategorizeSheetModel::actionText() const
{
    const QString total = numberText(m_selected.size());
    // With three messages ticked, the text starts a run as "Moving 0/3..." and takes the new count
    // once the call to recategorize has returned.
    if (m_isProcessing)
        return u"Moving "_s + numberText(m_processedCount) + u"/"_s + total + u"..."_s;
    return u"Move "_s + countText(m_selected.size(), u"Email", u"Emails");
}

QString BulkRecategorizeSheetModel::progressCaption() const
{
    return numberText(m_processedCount) + u" of "_s + numberText(m_selected.size()) + u" complete"_s;
}

bool BulkRecategorizeSheetModel::canRun() const
{
    return m_targetIndex >= 0 && !m_selected.isEmpty() && !m_isProcessing;
}

bool BulkRecategorizeSheetModel::isSelected(int row) const
{
    return row >= 0 && row < m_emails.size() && m_selected.contains(m_emails.at(row).key());
}

void BulkRecategorizeSheetModel::toggleEmailSelection(int row)
{
    if (row < 0 || row >= m_emails.size() || m_isProcessing)
        return;
    const EmailKey key = m_emails.at(row).key();
    // `remove` reports whether the key was there, so a ticked message is unticked here and an
    // unticked one is added below.
    if (!m_selected.remove(key))
        m_selected.insert(key);
    selectionChangedFor(row, row);
}

void BulkRecategorizeSheetModel::toggleAll()
{
    if (m_isProcessing)
        return;
    if (allSelected()) {
        m_selected.clear();
    } else {
        for (const Email& email : std::as_const(m_emails))
            m_selected.insert(email.key());
    }
    // An empty list passes the range 0 to -1, which selectionChangedFor recognises as having no
    // rows.
    selectionChangedFor(0, int(m_emails.size()) - 1);
}

void BulkRecategorizeSheetModel::performBulkRecategorization()
{
    if (m_isProcessing || m_targetIndex < 0)
        return;
    // Walking m_emails rather than the set hands the messages over in row order, since a QSet has
    // no defined order.
    QList<Email> moving;
    for (const Email& email : std::as_const(m_emails)) {
        if (m_selected.contains(email.key()))
            moving.append(email);
    }
    // Set before the signal, so that whatever reads the properties in response already finds the
    // sheet locked and the count back at zero.
    m_isProcessing = true;
    m_processedCount = 0;
    Q_EMIT changed();
    m_processedCount = m_recategorisation.recategorize(moving, m_targetNames.at(m_targetIndex));
    Q_EMIT changed();
    (void)closeAfterPause();
}

bool BulkRecategorizeSheetModel::allSelected() const
{
    // Comparing sizes is enough because the set takes its keys from m_emails alone; it relies on
    // no two messages sharing a key.
    return m_selected.size() == m_emails.size();
}

void BulkRecategorizeSheetModel::selectionChangedFor(int first, int last)
{
    // The guard keeps an empty range from asking for the index of row -1. The captions are
    // refreshed either way.
    if (first <= last)
        Q_EMIT dataChanged(index(first), index(last), {SelectedRole});
    Q_EMIT changed();
}

// The caller drops the returned task: the coroutine runs up to the pause within that call and
// later resumes by itself.
QCoro::Task<void> BulkRecategorizeSheetModel::closeAfterPause()
{
    // The model can be destroyed during the pause, so the pointer is taken beforehand and checked
    // before members are touched again.
    const QPointer<BulkRecategorizeSheetModel> self(this);
    try {
        co_await m_sleeper.sleep(std::chrono::milliseconds(100), m_lifetime.token());
    } catch (const std::exception&) {
        // A cancelled pause closes the sheet all the same.
    }
    if (!self)
        co_return;
    // Unlocked before either signal, so handlers of `finished` see a sheet that is no longer
    // processing.
    m_isProcessing = false;
    Q_EMIT changed();
    Q_EMIT finished();
}

} // namespace qm
