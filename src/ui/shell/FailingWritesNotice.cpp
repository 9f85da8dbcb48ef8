#include "ui/shell/FailingWritesNotice.h"

#include "core/CountText.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// "The category of 1 email", "The categories of 3 emails".
QString whose(qsizetype messages)
{
    return (messages == 1 ? u"The category of "_s : u"The categories of "_s) + countText(messages, u"email", u"emails");
}

QString named(const FailingCategoryWrite& write)
{
    const QString subject = write.subject.isEmpty() ? u"(No Subject)"_s : write.subject;
    const QString quoted = u"   \u2022\u00A0\u201c"_s + subject + u'\u201d';
    return write.reason ? quoted + u": "_s + *write.reason : quoted;
}

QString block(const FailingWritesNotice::Account& account)
{
    QStringList lines{whose(account.writes.size()) + u" could not be written to "_s + account.address + u" ("_s
                      + account.provider + u"):"_s};
    for (qsizetype at = 0; at < account.writes.size() && at < FailingWritesNotice::namedPerAccount; ++at)
        lines.append(named(account.writes.at(at)));
    if (const qsizetype more = account.writes.size() - FailingWritesNotice::namedPerAccount; more > 0)
        lines.append(u"   and "_s + numberText(more) + u" more"_s);
    return lines.join(u'\n');
}

} // namespace

QString FailingWritesNotice::line(const QList<Account>& accounts)
{
    if (accounts.isEmpty())
        return {};
    qsizetype messages = 0;
    for (const Account& account : accounts)
        messages += account.writes.size();
    // Named by the provider rather than the address, which may be long: the
    // line fits, and the whole says which account and message.
    const QString where = accounts.size() == 1 ? accounts.constFirst().provider
                                               : numberText(accounts.size()) + u" accounts"_s;
    return whose(messages) + u" could not be written to "_s + where + u"; retrying"_s;
}

QString FailingWritesNotice::detail(const QList<Account>& accounts)
{
    if (accounts.isEmpty())
        return {};
    QStringList blocks;
    for (const Account& account : accounts)
        blocks.append(block(account));
    // True for as long as it shows: the user has nothing to do, the program
    // goes on trying.
    return blocks.join(u'\n') + u"\nQuillmarsh keeps trying by itself."_s;
}

} // namespace qm
