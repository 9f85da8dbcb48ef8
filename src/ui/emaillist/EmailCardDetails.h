#pragma once

#include "models/Email.h"
#include "ui/editors/CategoryColors.h"

#include <QVariantMap>

namespace qm {

class AccountsState;
class MailState;
class Preferences;
class ProcessingState;
class TaskState;

// What a row card of the email list draws besides the message's own fields:
// the category colour, the chips in order ({symbol, text, color, isCount}),
// the account tag ("Gmail", "O365" or empty), whether the message is being
// re-assessed and whether it has a task.
class EmailCardDetails
{
public:
    // Each part must outlive this object.
    EmailCardDetails(MailState& mail, AccountsState& accounts, ProcessingState& processing, TaskState& tasks,
                     Preferences& preferences);

    [[nodiscard]] QVariantMap of(const Email& email) const;
    // Takes the colours of the categories as they are now.
    void categoriesChanged();

private:
    [[nodiscard]] QVariantList chipsOf(const Email& email) const;

    MailState& m_mail;
    AccountsState& m_accounts;
    ProcessingState& m_processing;
    TaskState& m_tasks;
    Preferences& m_preferences;
    CategoryColors m_categoryColors;
};

} // namespace qm
