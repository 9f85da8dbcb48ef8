/*
 * Looks addresses up in two sender lists and changes those lists through the preferences. Nothing
 * is cached here: a lookup scans the list the preferences hold, and a change edits a copy and
 * hands the whole list back to a setter. Entries are stored as given, so both sides are normalised
 * at each comparison.
 */
#include "state/settings/SenderLists.h"

#include "core/AppLogger.h"
#include "models/PreferredSender.h"
#include "models/TrustedImageSender.h"
#include "state/settings/Preferences.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Line breaks are deliberately not blank here.
bool isBlank(QChar c)
{
    // The tab needs its own test because Unicode classes it as a control character; the category
    // covers the plain space and others such as the no-break space.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

SenderLists::SenderLists(Preferences& preferences)
    : m_preferences(preferences)
{
}

bool SenderLists::isPreferredSender(const QString& address) const
{
    const QString key = address.toLower();
    const QList<PreferredSender>& senders = m_preferences.preferredSenders();
    return std::any_of(senders.cbegin(), senders.cend(),
                       [&key](const PreferredSender& sender) { return sender.senderAddress.toLower() == key; });
}

void SenderLists::addPreferredSender(const PreferredSender& sender)
{
    if (isPreferredSender(sender.senderAddress)) {
        AppLogger::general().error(u"Sender already in preferred list: %1"_s, sender.senderAddress);
        return;
    }
    QList<PreferredSender> senders = m_preferences.preferredSenders();
    senders.append(sender);
    m_preferences.setPreferredSenders(senders);
    AppLogger::general().info(u"Added preferred sender: %1"_s, sender.senderAddress);
}

void SenderLists::removePreferredSender(const QUuid& id)
{
    const QList<PreferredSender>& current = m_preferences.preferredSenders();
    const auto found = std::find_if(current.cbegin(), current.cend(),
                                    [&id](const PreferredSender& sender) { return sender.id == id; });
    if (found == current.cend())
        return;
    // Copied out now because `found` points into the current list, which the setter below
    // replaces, and the log line still needs the address.
    const QString address = found->senderAddress;
    QList<PreferredSender> senders = current;
    senders.removeIf([&id](const PreferredSender& sender) { return sender.id == id; });
    m_preferences.setPreferredSenders(senders);
    AppLogger::general().info(u"Removed preferred sender: %1"_s, address);
}

bool SenderLists::isTrustedImageSender(const QString& address) const
{
    const QString key = trustedKey(address);
    // A stored blank address would also give an empty key, so without this check the two would
    // match.
    if (key.isEmpty())
        return false;
    const QList<TrustedImageSender>& senders = m_preferences.trustedImageSenders();
    return std::any_of(senders.cbegin(), senders.cend(),
                       [&key](const TrustedImageSender& sender) { return trustedKey(sender.senderAddress) == key; });
}

void SenderLists::addTrustedImageSender(const TrustedImageSender& sender)
{
    // A message without a From address must not make every such message trusted.
    if (trustedKey(sender.senderAddress).isEmpty()) {
        AppLogger::general().error(u"Refused a trusted image sender without an address"_s);
        return;
    }
    // This test cannot stand in for the blank check above, as it answers false for a blank
    // address.
    if (isTrustedImageSender(sender.senderAddress)) {
        AppLogger::general().error(u"Sender already in trusted image senders list: %1"_s, sender.senderAddress);
        return;
    }
    QList<TrustedImageSender> senders = m_preferences.trustedImageSenders();
    senders.append(sender);
    m_preferences.setTrustedImageSenders(senders);
    AppLogger::general().info(u"Added trusted image sender: %1"_s, sender.senderAddress);
}

QString SenderLists::trustedKey(const QString& address)
{
    const QString lower = address.toLower();
    qsizetype begin = 0;
    qsizetype end = lower.size();
    while (begin < end && isBlank(lower.at(begin)))
        ++begin;
    // Stopping at `begin` keeps the length from going negative: for an all-blank address both meet
    // at the end and the result is empty.
    while (end > begin && isBlank(lower.at(end - 1)))
        --end;
    return lower.sliced(begin, end - begin);
}

} // namespace qm
