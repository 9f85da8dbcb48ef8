/*
 * Shows the stored preferred senders as a searchable list, newest first, and holds the text typed
 * into the add sheet and the note sheet. Edits are not made on the shown rows: they go to the
 * sender lists or the preferences, whose change signal runs refresh, which builds the rows anew. A
 * note edit runs from editNote through setEditedNote to saveNote or cancelEditNote, with the
 * sender's id remembered in between. Each sheet has one change signal that covers all its fields.
 */
#include "ui/newsletters/PreferredSendersModel.h"

#include "app/AppContext.h"
#include "core/UuidText.h"
#include "state/AppState.h"
#include "state/settings/Preferences.h"
#include "state/settings/SenderLists.h"
#include "ui/common/LineText.h"
#include "ui/common/RelativeTimeText.h"
#include "ui/state/UiContext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

PreferredSendersModel::Dependencies preferredFromContext()
{
    const AppContext& context = UiContext::appContext();
    // The preferences are dereferenced here, so they must exist before this model is created.
    return {*context.appState().preferences(), context.senderLists(), context.clock()};
}

// Spaces, tabs and the other horizontal blanks; line breaks are not blank here.
bool isHorizontalBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// An empty search text would match every sender, as each string contains the empty one; refresh
// tests for that first and skips this call.
bool preferredSenderMatches(const PreferredSender& sender, const QString& searchText)
{
    return sender.displayName().contains(searchText, Qt::CaseInsensitive)
           || sender.senderAddress.contains(searchText, Qt::CaseInsensitive)
           || (sender.note && sender.note->contains(searchText, Qt::CaseInsensitive));
}

} // namespace

PreferredSendersModel::PreferredSendersModel(QObject* parent)
    : PreferredSendersModel(preferredFromContext(), parent)
{
}

PreferredSendersModel::PreferredSendersModel(Dependencies dependencies, QObject* parent)
    : SenderListModel(AddedTextRole, parent)
    , m_preferences(&dependencies.preferences)
    , m_senderLists(dependencies.senderLists)
    , m_clock(std::move(dependencies.clock))
{
    // The signal covers later changes only, so the direct call below fills the list the first
    // time.
    connect(m_preferences, &Preferences::preferredSendersChanged, this, &PreferredSendersModel::refresh);
    refresh();
}

QVariant PreferredSendersModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const PreferredSender& sender = m_rows.at(index.row());
    switch (role) {
    case SenderIdRole:
        return json::uuidText(sender.id);
    case DisplayNameRole:
        return LineText::oneLine(sender.displayName());
    case SenderAddressRole:
        return sender.senderAddress;
    case NoteRole:
        return sender.note.value_or(QString());
    case HasNoteRole:
        // A note that is present but empty counts as none. addSender can store such a note when
        // only blanks were typed.
        return sender.note && !sender.note->isEmpty();
    case AddedTextRole:
        // The age is worked out from the clock at each read, not stored with the row.
        return u"Added %1 ago"_s.arg(relativeTimeText(sender.dateAdded, m_clock.now()));
    default:
        return {};
    }
}

QHash<int, QByteArray> PreferredSendersModel::roleNames() const
{
    return {
        {SenderIdRole, "senderId"}, {DisplayNameRole, "displayName"}, {SenderAddressRole, "senderAddress"},
        {NoteRole, "note"},         {HasNoteRole, "hasNote"},         {AddedTextRole, "addedText"},
    };
}

bool PreferredSendersModel::hasSenders() const
{
    // Asks the stored list, not the shown rows, so a search without matches does not make this
    // false.
    return m_preferences && !m_preferences->preferredSenders().isEmpty();
}

QString PreferredSendersModel::emptyTitle() const
{
    return searchText().isEmpty() ? u"No Preferred Senders Yet"_s : u"No Matching Senders"_s;
}

QString PreferredSendersModel::emptyMessage() const
{
    if (searchText().isEmpty())
        return u"Add senders you want to keep receiving emails from.\nThey won't appear in unsubscribe suggestions."_s;
    return u"No senders match '%1'"_s.arg(searchText());
}

void PreferredSendersModel::setShowingAddSender(bool showing)
{
    if (showing == m_showingAddSender)
        return;
    m_showingAddSender = showing;
    Q_EMIT addSheetChanged();
}

void PreferredSendersModel::setNewSenderAddress(const QString& text)
{
    if (text == m_newSenderAddress)
        return;
    m_newSenderAddress = text;
    Q_EMIT addSheetChanged();
}

void PreferredSendersModel::setNewSenderName(const QString& text)
{
    if (text == m_newSenderName)
        return;
    m_newSenderName = text;
    Q_EMIT addSheetChanged();
}

void PreferredSendersModel::setNewSenderNote(const QString& text)
{
    if (text == m_newSenderNote)
        return;
    m_newSenderNote = text;
    Q_EMIT addSheetChanged();
}

void PreferredSendersModel::setEditedNote(const QString& text)
{
    if (text == m_editedNote)
        return;
    m_editedNote = text;
    Q_EMIT noteSheetChanged();
}

void PreferredSendersModel::addSender()
{
    // Leaves the sheet open with its text when the input is not valid.
    if (!isValid())
        return;
    const std::optional<QString> note = m_newSenderNote.isEmpty() ? std::nullopt
                                                                  : std::optional(trimBlanks(m_newSenderNote));
    // The new entry gets a fresh id and the present time, and the time is what puts it ahead of
    // older senders in refresh.
    m_senderLists.addPreferredSender(PreferredSender{QUuid::createUuid(), trimBlanks(m_newSenderAddress),
                                                     trimBlanks(m_newSenderName), note, m_clock.now()});
    clearAddSheet();
}

void PreferredSendersModel::cancelAddSender()
{
    clearAddSheet();
}

void PreferredSendersModel::removeSender(const QString& senderId)
{
    if (const std::optional<QUuid> id = json::parseUuid(senderId))
        m_senderLists.removePreferredSender(*id);
}

void PreferredSendersModel::removeShownRows(const QList<int>& rows)
{
    // The ids are collected before anything is removed, because a removal can lead to refresh and
    // shift the rows. With A, B, C shown and rows 0 and 1 given, removing A first would leave C at
    // row 1 instead of B. Row numbers outside the list are skipped.
    QList<QUuid> ids;
    for (const int row : rows) {
        if (row >= 0 && row < m_rows.size())
            ids.append(m_rows.at(row).id);
    }
    for (const QUuid& id : ids)
        m_senderLists.removePreferredSender(id);
}

void PreferredSendersModel::editNote(const QString& senderId)
{
    const std::optional<QUuid> id = json::parseUuid(senderId);
    if (!id || !m_preferences)
        return;
    const QList<PreferredSender>& senders = m_preferences->preferredSenders();
    const auto found =
        std::find_if(senders.cbegin(), senders.cend(), [&id](const PreferredSender& s) { return s.id == *id; });
    if (found == senders.cend())
        return;
    // The id is kept rather than a position or pointer, since the stored list may change while the
    // sheet is open.
    m_editing = *id;
    m_editNoteTitle = u"Edit Note for %1"_s.arg(found->displayName());
    m_editedNote = found->note.value_or(QString());
    Q_EMIT noteSheetChanged();
}

void PreferredSendersModel::saveNote()
{
    if (!m_editing || !m_preferences)
        return;
    // Works on a copy of the list as it is now, so changes made since the sheet opened are kept,
    // and writes it back whole through the setter.
    QList<PreferredSender> senders = m_preferences->preferredSenders();
    const auto found =
        std::find_if(senders.begin(), senders.end(), [this](const PreferredSender& s) { return s.id == *m_editing; });
    // If the sender has been removed in the meantime, nothing is written and the sheet still
    // closes.
    if (found != senders.end()) {
        // Emptying the text removes the note. Other text is stored as typed, blanks included,
        // unlike in addSender.
        found->note = m_editedNote.isEmpty() ? std::nullopt : std::optional(m_editedNote);
        m_preferences->setPreferredSenders(senders);
    }
    closeNoteSheet();
}

void PreferredSendersModel::cancelEditNote()
{
    closeNoteSheet();
}

// Narrows a range from both ends and stops at the first character that is not a horizontal blank.
// Space, tab, "Ann", line break, space becomes "Ann" with its line break, because the break stops
// the second loop. For text of blanks only, the two ends meet and the result is empty.
QString PreferredSendersModel::trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isHorizontalBlank(text.at(begin)))
        ++begin;
    while (end > begin && isHorizontalBlank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

void PreferredSendersModel::refresh()
{
    if (!m_preferences)
        return;
    QList<PreferredSender> next;
    for (const PreferredSender& sender : m_preferences->preferredSenders()) {
        if (searchText().isEmpty() || preferredSenderMatches(sender, searchText()))
            next.append(sender);
    }
    // Newest first; senders added at the same time keep their stored order.
    std::stable_sort(next.begin(), next.end(),
                     [](const PreferredSender& a, const PreferredSender& b) { return a.dateAdded > b.dateAdded; });
    showRows(m_rows, std::move(next));
    // Sent after the rows are in place, so that listeners read the new list, and on each refresh,
    // whether or not the rows differ.
    Q_EMIT listChanged();
}

void PreferredSendersModel::clearAddSheet()
{
    m_newSenderAddress.clear();
    m_newSenderName.clear();
    m_newSenderNote.clear();
    m_showingAddSender = false;
    // One signal after all four fields are reset, so the view never sees a half-cleared sheet.
    Q_EMIT addSheetChanged();
}

void PreferredSendersModel::closeNoteSheet()
{
    // Without an id saveNote does nothing, so a second save after closing has no effect.
    m_editing.reset();
    m_editedNote.clear();
    m_editNoteTitle.clear();
    Q_EMIT noteSheetChanged();
}

} // namespace qm
