#include "state/data/ImportedAccounts.h"

#include "core/AppLogger.h"
#include "core/JsonCoding.h"

#include <QSet>

#include <algorithm>

namespace qm {

using namespace Qt::StringLiterals;

namespace {

using Entry = ExportData::AccountExport;

bool sameAddress(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool sameLogin(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return !a && !b;
    return sameAddress(*a, *b);
}

bool sameMailbox(const EmailAccount& account, const QString& email, const std::optional<QString>& loginEmail,
                 EmailProvider provider)
{
    return sameAddress(account.email, email) && account.provider == provider
           && sameLogin(account.loginEmail, loginEmail);
}

bool sameMailbox(const EmailAccount& account, const Entry& entry)
{
    return sameMailbox(account, entry.email, entry.loginEmail, entry.provider);
}

// A shared mailbox whose sign-in address is its own address is no shared
// mailbox at all, and every request for it would go to the wrong path.
bool namesItself(const Entry& entry)
{
    return entry.loginEmail && sameAddress(*entry.loginEmail, entry.email);
}

bool holds(const QList<EmailAccount>& accounts, const QUuid& id)
{
    return std::any_of(accounts.cbegin(), accounts.cend(), [&id](const EmailAccount& a) { return a.id == id; });
}

// A new account of the entry's mailbox: signed out, without tokens.
EmailAccount newAccount(const Entry& entry, const QUuid& id)
{
    EmailAccount account;
    account.id = id;
    account.email = entry.email;
    account.loginEmail = entry.loginEmail;
    account.provider = entry.provider;
    account.displayName = entry.displayName;
    account.customInstructions = entry.customInstructions;
    return account;
}

// A listed account as the entry of its mailbox describes it: its id and
// sign-in stay.
EmailAccount continued(EmailAccount listed, const Entry& entry)
{
    listed.email = entry.email;
    listed.loginEmail = entry.loginEmail;
    listed.displayName = entry.displayName;
    listed.customInstructions = entry.customInstructions;
    return listed;
}

class Resolution
{
public:
    Resolution(const ExportData& data, const QList<EmailAccount>& listed, ImportMergeMode mode)
        : m_listed(listed)
        , m_replace(mode == ImportMergeMode::replace)
    {
        for (const EmailAccount& account : listed)
            m_listedIds.insert(account.id);
        for (const Entry& entry : data.accounts) {
            if (entry.id)
                ++m_carried[*entry.id];
        }
        if (!m_replace)
            m_result.accounts = listed;
    }

    void take(const Entry& entry)
    {
        if (namesItself(entry)) {
            AppLogger::general().error(u"Skipping invalid shared mailbox in import: loginEmail equals email (%1)"_s,
                                       entry.email);
            m_result.leftOut.append(entry.email);
            return;
        }
        bool created = false;
        const qsizetype index = accountFor(entry, created);
        const QUuid id = m_result.accounts.at(index).id;
        if (!m_touched.contains(index))
            m_touched.append(index);
        if (entry.id == id)
            return;
        if (m_listedIds.contains(id))
            AppLogger::general().info(u"Import: %1 keeps its account id %2"_s, entry.email, json::uuidText(id));
        else if (created)
            AppLogger::general().info(u"Import: %1 gets the new account id %2"_s, entry.email, json::uuidText(id));
        // Data under an id that a listed account holds is that account's own,
        // and an id two entries carry names no one mailbox.
        if (entry.id && !m_listedIds.contains(*entry.id) && m_carried.value(*entry.id) == 1)
            m_result.moves.insert(*entry.id, id);
    }

    ImportedAccounts finish(const ExportData::Skipped& skipped)
    {
        if (m_replace) {
            keepAccountsOfUnreadableEntries(skipped);
            for (const EmailAccount& current : m_listed) {
                if (!holds(m_result.accounts, current.id))
                    m_result.removed.append(current);
            }
        }
        for (const qsizetype index : std::as_const(m_touched)) {
            const EmailAccount& account = m_result.accounts.at(index);
            if (!account.refreshToken)
                m_result.needingSignIn.append(account.email);
        }
        return m_result;
    }

private:
    // The position in the new list of the account the entry goes to.
    qsizetype accountFor(const Entry& entry, bool& created)
    {
        QList<EmailAccount>& accounts = m_result.accounts;
        const auto there = std::find_if(accounts.cbegin(), accounts.cend(),
                                        [&entry](const EmailAccount& a) { return sameMailbox(a, entry); });
        if (there != accounts.cend())
            return there - accounts.cbegin();
        const auto listed = std::find_if(m_listed.cbegin(), m_listed.cend(),
                                         [&entry](const EmailAccount& a) { return sameMailbox(a, entry); });
        if (m_replace && listed != m_listed.cend()) {
            accounts.append(continued(*listed, entry));
            return accounts.size() - 1;
        }
        const bool free = entry.id && !m_listedIds.contains(*entry.id) && !holds(accounts, *entry.id);
        accounts.append(newAccount(entry, free ? *entry.id : freshId()));
        created = true;
        return accounts.size() - 1;
    }

    QUuid freshId() const
    {
        QUuid id;
        do
            id = QUuid::createUuid();
        while (m_listedIds.contains(id) || m_carried.contains(id) || holds(m_result.accounts, id));
        return id;
    }

    // An entry that could not be read never takes an account away.
    void keepAccountsOfUnreadableEntries(const ExportData::Skipped& skipped)
    {
        QList<EmailAccount>& accounts = m_result.accounts;
        for (const EmailAccount& current : m_listed) {
            const bool there = std::any_of(accounts.cbegin(), accounts.cend(), [&current](const EmailAccount& a) {
                return a.id == current.id || sameMailbox(a, current.email, current.loginEmail, current.provider);
            });
            if (there || !skipped.mayStandFor(current.id, current.email, current.provider))
                continue;
            AppLogger::general().error(u"Import kept account %1: its entry in the document could not be read"_s,
                                       current.email);
            accounts.append(current);
        }
    }

    const QList<EmailAccount>& m_listed;
    const bool m_replace;
    QSet<QUuid> m_listedIds;
    QHash<QUuid, int> m_carried;
    QList<qsizetype> m_touched;
    ImportedAccounts m_result;
};

} // namespace

ImportedAccounts ImportedAccounts::resolve(const ExportData& data, const QList<EmailAccount>& listed,
                                           ImportMergeMode mode)
{
    Resolution resolution(data, listed, mode);
    for (const Entry& entry : data.accounts)
        resolution.take(entry);
    return resolution.finish(data.skipped);
}

QString ImportedAccounts::notice(const ExportData::Skipped& skipped, Source source) const
{
    QStringList parts;
    if (!skipped.isEmpty())
        parts.append(skipped.notice());
    if (leftOut.size() == 1)
        parts.append(u"Left out: "_s + leftOut.first() + u", a shared mailbox signed in with its own address."_s);
    else if (!leftOut.isEmpty())
        parts.append(u"Left out: "_s + leftOut.join(u", "_s)
                     + u", shared mailboxes signed in with their own addresses."_s);
    QStringList gone;
    for (const EmailAccount& account : removed)
        gone.append(account.email + u" ("_s + enumToString(account.provider) + u')');
    const QString notIn = source == Source::backup ? u"Not in the backup"_s : u"Not in the file"_s;
    if (gone.size() == 1)
        parts.append(notIn + u", so removed with its mail, tasks and sign-in: "_s + gone.first() + u'.');
    else if (!gone.isEmpty())
        parts.append(notIn + u", so removed with their mail, tasks and sign-ins: "_s + gone.join(u", "_s) + u'.');
    return parts.join(u' ');
}

} // namespace qm
