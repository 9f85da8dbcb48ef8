#include "state/data/ImportedAccounts.h"

#include "core/AppLogger.h"
#include "core/CountText.h"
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

// "a@example.com (Gmail)": an account as the user knows it.
QStringList named(const QList<EmailAccount>& accounts)
{
    QStringList names;
    for (const EmailAccount& account : accounts)
        names.append(account.email + u" ("_s + enumToString(account.provider) + u')');
    return names;
}

// A point of the notice: what happened and why, then what it happened to,
// one a line. The mark is held to its words, so that a long address moves
// to a line of its own whole rather than leave its mark behind.
QString point(const QString& header, const QStringList& items)
{
    QString text = header;
    for (const QString& item : items)
        text += u"\n   \u2022\u00A0"_s + item;
    return text;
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
        noteUnreadableEntries(skipped);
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
            m_result.kept.append(current);
        }
    }

    // What became of the accounts the unreadable entries name: an account
    // listed now stays as it is (a replace kept it already), one an entry
    // went to took that entry; the others are not taken from the document.
    void noteUnreadableEntries(const ExportData::Skipped& skipped)
    {
        QList<EmailAccount> taken;
        for (const qsizetype index : std::as_const(m_touched))
            taken.append(m_result.accounts.at(index));
        for (const ExportData::Skipped::AccountTrace& trace : skipped.accounts) {
            const auto named = [&trace](const EmailAccount& a) { return trace.names(a.id, a.email, a.provider); };
            if (std::any_of(taken.cbegin(), taken.cend(), named)
                || std::any_of(m_result.kept.cbegin(), m_result.kept.cend(), named))
                continue;
            const auto listed = std::find_if(m_listed.cbegin(), m_listed.cend(), named);
            if (listed != m_listed.cend())
                m_result.kept.append(*listed);
            else if (!trace.email)
                ++m_result.unreadableUnnamed;
            else if (!m_result.unreadable.contains(*trace.email, Qt::CaseInsensitive))
                m_result.unreadable.append(*trace.email);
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
    const QString document = source == Source::backup ? u"the backup"_s : u"the file"_s;
    QStringList points;
    if (removed.size() == 1)
        points.append(point(u"Removed with its mail, tasks and sign-in, as "_s + document + u" does not hold it:"_s,
                            named(removed)));
    else if (!removed.isEmpty())
        points.append(
            point(u"Removed with their mail, tasks and sign-ins, as "_s + document + u" does not hold them:"_s,
                  named(removed)));
    if (kept.size() == 1)
        points.append(
            point(u"Kept as it was, as "_s + document + u"'s details of it could not be read:"_s, named(kept)));
    else if (!kept.isEmpty())
        points.append(
            point(u"Kept as they were, as "_s + document + u"'s details of them could not be read:"_s, named(kept)));
    QStringList unread = unreadable;
    if (unreadableUnnamed > 0)
        unread.append(countText(unreadableUnnamed, u"account whose address could not be read",
                                u"accounts whose addresses could not be read"));
    if (!unread.isEmpty())
        points.append(point((source == Source::backup ? u"Not restored, as "_s : u"Not imported, as "_s)
                                + (unreadable.size() + unreadableUnnamed == 1 ? u"its"_s : u"their"_s)
                                + u" details in "_s + document + u" could not be read:"_s,
                            unread));
    if (leftOut.size() == 1)
        points.append(point(u"Left out, as a shared mailbox signed in with its own address:"_s, leftOut));
    else if (!leftOut.isEmpty())
        points.append(point(u"Left out, as shared mailboxes signed in with their own addresses:"_s, leftOut));
    if (const QString other = skipped.notice(); !other.isEmpty())
        points.append(other);
    return points.join(u'\n');
}

} // namespace qm
