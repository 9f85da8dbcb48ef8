#include "ui/emaillist/EmailCardDetails.h"

#include "core/CountText.h"
#include "models/CustomLabel.h"
#include "models/EmailCategory.h"
#include "models/NamedColor.h"
#include "models/SecondaryLabel.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

#include <QColor>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QColor qColorOf(const Color& value)
{
    return QColor::fromRgbF(float(value.red), float(value.green), float(value.blue), float(value.opacity));
}

QColor named(NamedColor name)
{
    return qColorOf(colorValue(name));
}

} // namespace

EmailCardDetails::EmailCardDetails(MailState& mail, AccountsState& accounts, ProcessingState& processing,
                                   TaskState& tasks, Preferences& preferences)
    : m_mail(mail)
    , m_accounts(accounts)
    , m_processing(processing)
    , m_tasks(tasks)
    , m_preferences(preferences)
    , m_categoryColors(preferences.categories())
{
}

void EmailCardDetails::categoriesChanged()
{
    m_categoryColors = CategoryColors(m_preferences.categories());
}

CardDetails EmailCardDetails::of(const Email& email) const
{
    CardDetails details;
    details.categoryColor = email.category ? m_categoryColors.colorOf(*email.category) : QColor();
    details.chips = chipsOf(email);
    if (m_accounts.accounts().size() >= 2) {
        if (const auto account = m_accounts.account(email.providerAccountId))
            details.accountTag = enumToString(account->provider);
    }
    details.isReassessing = m_processing.emailsBeingReassessed().contains(email.key());
    details.hasTask = m_tasks.hasTaskFor(email.key());
    return details;
}

QList<CardChip> EmailCardDetails::chipsOf(const Email& email) const
{
    QList<CardChip> chips;
    for (SecondaryLabel label : email.secondaryLabels)
        chips.append(CardChip{icon(label), enumDisplayName(label), named(color(label))});
    for (const CustomLabel& label : m_preferences.customLabels()) {
        if (email.customLabelIds.contains(label.id))
            chips.append(CardChip{label.icon, label.name, qColorOf(label.color.color())});
    }
    const auto summary = m_mail.conversationSummaryCache().constFind(email.key());
    if (summary == m_mail.conversationSummaryCache().cend())
        return chips;
    if (summary->hasUserReply)
        chips.append(CardChip{u"arrowshape.turn.up.left.fill"_s, u"Replied"_s, named(NamedColor::blue)});
    if (summary->hasNewReply)
        chips.append(CardChip{u"envelope.badge"_s, u"New reply"_s, named(NamedColor::green)});
    if (summary->hasForward)
        chips.append(CardChip{u"arrowshape.turn.up.right.fill"_s, u"Fwd"_s, named(NamedColor::purple)});
    if (summary->messageCount >= 2)
        chips.append(CardChip{u"bubble.left.and.bubble.right"_s, numberText(summary->messageCount),
                              named(NamedColor::gray), true});
    return chips;
}

} // namespace qm
