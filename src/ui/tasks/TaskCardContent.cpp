/*
 * Turns a task, its message when loaded and the connected accounts into the plain text, colour
 * names and flags a card draws. `make` fills the fields through the small helpers before it,
 * preferring the message to what the task kept of it, and `toVariant` repackages the result for
 * QML. `stroke` stands apart and takes bare flags, because selection and focus are not part of the
 * content. No state is kept between calls.
 */
#include "ui/tasks/TaskCardContent.h"

#include "core/DateTexts.h"
#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailTask.h"
#include "ui/common/LineText.h"

#include <QVariantList>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

struct PriorityLook
{
    QString symbol;
    QString color;
};

// An empty symbol and colour stand for no priority. The switch has no default, so a compiler can
// point out an enumerator added later; the last return covers a value outside the enum.
PriorityLook priorityLook(TaskPriority priority)
{
    switch (priority) {
    case TaskPriority::none:
        return {};
    case TaskPriority::low:
        return {u"arrow.down"_s, u"green"_s};
    case TaskPriority::medium:
        return {u"equal"_s, u"blue"_s};
    case TaskPriority::high:
        return {u"arrow.up"_s, u"orange"_s};
    case TaskPriority::urgent:
        return {u"exclamationmark.2"_s, u"red"_s};
    }
    return {};
}

QString nonEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// A loaded message decides the title even when its subject is empty. The task's own copy, and then
// "Unknown Email", count just when no message is loaded.
QString cardTitle(const EmailTask& task, const std::optional<Email>& email)
{
    if (email)
        return LineText::oneLine(email->subject);
    return task.emailSubject ? LineText::oneLine(*task.emailSubject) : u"Unknown Email"_s;
}

// The message's sender, else the one the task kept of it.
QString cardSender(const EmailTask& task, const std::optional<Email>& email)
{
    if (email)
        return LineText::personName(email->from);
    return LineText::personName(EmailAddress{task.emailSenderName, nonEmpty(task.emailSenderAddress)});
}

// A task can carry several badges, in this order. One that waits for "Legal" and has a detected
// reply gets a clock badge reading "Legal", then "Reply". Without a loaded message the archived
// badge stays off.
QList<TaskCardBadge> cardBadges(const EmailTask& task, const std::optional<Email>& email)
{
    QList<TaskCardBadge> badges;
    if (email && email->inInbox == false)
        badges.append({u"archivebox"_s, u"Archived"_s, u"secondary"_s, u"Email is no longer in inbox"_s});
    if (task.stage == TaskStage::waiting && task.waitingFor)
        badges.append({u"clock"_s, *task.waitingFor, u"purple"_s, {}});
    if (task.replyDetected)
        badges.append({u"envelope.badge"_s, u"Reply"_s, u"green"_s, {}});
    return badges;
}

// With one account or none there is nothing to tell apart, so the tag stays empty; it also does
// when no account in the list has the task's id.
QString accountTagOf(const EmailTask& task, const QList<EmailAccount>& accounts)
{
    if (accounts.size() <= 1)
        return {};
    for (const EmailAccount& account : accounts) {
        if (account.id == task.providerAccountId)
            return enumToString(account.provider);
    }
    return {};
}

} // namespace

TaskCardContent TaskCardContent::make(const EmailTask& task, const std::optional<Email>& email,
                                      const QList<EmailAccount>& accounts, const Clock& clock)
{
    TaskCardContent content;
    content.title = cardTitle(task, email);
    content.actionSummary = nonEmpty(task.actionSummary);
    content.sender = cardSender(task, email);
    if (email)
        content.receivedText = shownDate(email->receivedDate);
    if (task.dueDate)
        content.dueText = shownDate(*task.dueDate);
    content.isOverdue = task.isOverdue(clock);
    const PriorityLook look = priorityLook(task.priority);
    content.prioritySymbol = look.symbol;
    content.priorityColor = look.color;
    content.badges = cardBadges(task, email);
    // A task both detected and manually created hides the indicator, while `isAIDetected` stays
    // true.
    content.showsAIIndicator = task.isAIDetected && !task.isManuallyCreated;
    content.isAIDetected = task.isAIDetected;
    content.accountTag = accountTagOf(task, accounts);
    return content;
}

// Selection beats focus for the line style: focus alone gives a dashed accent line, selection a
// solid one, focused or not. A card both overdue and selected gets the solid red line of width 2.
TaskCardStroke TaskCardContent::stroke(bool isOverdue, bool isSelected, bool isFocused)
{
    if (isOverdue)
        return {u"red"_s, 0.5, 2, false};
    if (isSelected || isFocused)
        return {u"accent"_s, 0.5, 1, !isSelected};
    return {};
}

QVariantMap TaskCardContent::toVariant() const
{
    QVariantList badgeList;
    for (const TaskCardBadge& badge : badges) {
        badgeList.append(QVariantMap{{u"symbol"_s, badge.symbol},
                                     {u"text"_s, badge.text},
                                     {u"color"_s, badge.color},
                                     {u"tooltip"_s, badge.tooltip}});
    }
    return {{u"title"_s, title},
            {u"actionSummary"_s, actionSummary},
            {u"sender"_s, sender},
            {u"receivedText"_s, receivedText},
            {u"dueText"_s, dueText},
            {u"isOverdue"_s, isOverdue},
            {u"prioritySymbol"_s, prioritySymbol},
            {u"priorityColor"_s, priorityColor},
            {u"badges"_s, badgeList},
            {u"showsAIIndicator"_s, showsAIIndicator},
            {u"isAIDetected"_s, isAIDetected},
            {u"accountTag"_s, accountTag}};
}

} // namespace qm
