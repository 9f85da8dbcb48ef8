#pragma once

namespace qm {

class AccountsState;
class MailCounts;
class MailState;
class Preferences;
class TaskState;

// Keeps the counts and badges in step with the parts they are counted from:
// a reload recounts once, on the worker that merges the list, a single message, task, account or category change
// is applied on its own.
void feedMailCounts(MailCounts& counts, MailState& mail, const TaskState& tasks, const AccountsState& accounts,
                    const Preferences& preferences);

} // namespace qm
