#include "ui/emaillist/EmailCardDetails.h"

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

QVariantMap chip(const QString& symbol, const QString& text, const QColor& color, bool isCount = false)
{
    return {{u"symbol"_s, symbol}, {u"text"_s, text}, {u"color"_s, color}, {u"isCount"_s, isCount}};
}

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

QVariantMap EmailCardDetails::of(const Email& email) const
{
    QString accountTag;
    if (m_accounts.accounts().size() >= 2) {
        if (const auto account = m_accounts.account(email.providerAccountId))
            accountTag = account->provider == EmailProvider::gmail ? u"Gmail"_s : u"O365"_s;
    }
    return {{u"categoryColor"_s, email.category ? m_categoryColors.colorOf(*email.category) : QColor()},
            {u"chips"_s, chipsOf(email)},
            {u"accountTag"_s, accountTag},
            {u"isReassessing"_s, m_processing.emailsBeingReassessed().contains(email.key())},
            {u"hasTask"_s, m_tasks.hasTaskFor(email.key())}};
}

QVariantList EmailCardDetails::chipsOf(const Email& email) const
{
    QVariantList chips;
    for (SecondaryLabel label : email.secondaryLabels)
        chips.append(chip(icon(label), enumDisplayName(label), named(color(label))));
    for (const CustomLabel& label : m_preferences.customLabels()) {
        if (email.customLabelIds.contains(label.id))
            chips.append(chip(label.icon, label.name, qColorOf(label.color.color())));
    }
    const auto summary = m_mail.conversationSummaryCache().constFind(email.key());
    if (summary == m_mail.conversationSummaryCache().cend())
        return chips;
    if (summary->hasUserReply)
        chips.append(chip(u"arrowshape.turn.up.left.fill"_s, u"Replied"_s, named(NamedColor::blue)));
    if (summary->hasNewReply)
        chips.append(chip(u"envelope.badge"_s, u"New reply"_s, named(NamedColor::green)));
    if (summary->hasForward)
        chips.append(chip(u"arrowshape.turn.up.right.fill"_s, u"Fwd"_s, named(NamedColor::purple)));
    if (summary->messageCount >= 2)
        chips.append(chip(u"bubble.left.and.bubble.right"_s, QString::number(summary->messageCount),
                          named(NamedColor::gray), true));
    return chips;
}

} // namespace qm
