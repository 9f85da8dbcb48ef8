#pragma once

#include "models/Email.h"
#include "ui/editors/CategoryColors.h"
#include "ui/emaillist/CardDetails.h"

namespace qm {

class AccountsState;
class MailState;
class Preferences;
class ProcessingState;
class TaskState;

// What a row card of the email list draws besides the message's own fields,
// as `CardDetails` holds it.
class EmailCardDetails
{
public:
    // Each part must outlive this object.
    EmailCardDetails(MailState& mail, AccountsState& accounts, ProcessingState& processing, TaskState& tasks,
                     Preferences& preferences);

    [[nodiscard]] CardDetails of(const Email& email) const;
    // Takes the colours of the categories as they are now.
    void categoriesChanged();

private:
    [[nodiscard]] QList<CardChip> chipsOf(const Email& email) const;

    MailState& m_mail;
    AccountsState& m_accounts;
    ProcessingState& m_processing;
    TaskState& m_tasks;
    Preferences& m_preferences;
    CategoryColors m_categoryColors;
};

} // namespace qm
