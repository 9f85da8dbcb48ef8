#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailTask.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

const QUuid sampleNamespace = QUuid::fromString(u"5B0C6C2E-1E0A-4F4C-9B1D-3C2E61A0D7F4"_s);
const QString letters = u"ABCDEFGHIJ"_s;

QString accountLetter(const QUuid& id)
{
    for (const QChar letter : letters) {
        if (sampleAccountId(letter) == id)
            return letter;
    }
    return u"?"_s;
}

// "<id>@<account>" into the message's key fields.
void readKey(const QString& key, Email& email)
{
    const qsizetype at = key.lastIndexOf(u'@');
    if (at <= 0)
        QTest::qFail(qPrintable(u"bad message key: "_s + key), __FILE__, __LINE__);
    email.id = key.left(at);
    email.providerAccountId = sampleAccountId(key.mid(at + 1));
}

void readFlag(const QString& flag, Email& email)
{
    if (flag == u"read")
        email.isRead = true;
    else if (flag == u"out")
        email.inInbox = false;
    else if (flag == u"in")
        email.inInbox = true;
    else if (flag == u"sent")
        email.isSentByUser = true;
    else
        QTest::qFail(qPrintable(u"unknown message flag: "_s + flag), __FILE__, __LINE__);
}

} // namespace

QUuid sampleAccountId(const QString& letter)
{
    return QUuid::createUuidV5(sampleNamespace, u"account "_s + letter);
}

EmailAccount sampleAccount(const QString& letter)
{
    EmailAccount account;
    account.id = sampleAccountId(letter);
    account.email = letter.toLower() + u"@example.com"_s;
    account.displayName = u"Account "_s + letter;
    return account;
}

QList<EmailAccount> sampleAccounts(const QStringList& letters)
{
    QList<EmailAccount> accounts;
    for (const QString& letter : letters)
        accounts.append(sampleAccount(letter));
    return accounts;
}

QList<EmailCategory> sampleCategories(const QStringList& names)
{
    QList<EmailCategory> categories;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString seed = u"category %1 %2"_s.arg(i).arg(names[i]);
        categories.append({QUuid::createUuidV5(sampleNamespace, seed), names[i], std::nullopt, u"#808080"_s});
    }
    return categories;
}

Email sampleMessage(const QString& sample)
{
    const QStringList words = sample.split(u' ', Qt::SkipEmptyParts);
    Email email;
    const QString head = words.value(0);
    const qsizetype colon = head.indexOf(u':');
    readKey(colon < 0 ? head : head.left(colon), email);
    if (colon >= 0)
        email.category = head.mid(colon + 1);
    for (qsizetype i = 1; i < words.size(); ++i)
        readFlag(words[i], email);
    email.subject = u"Subject of "_s + head;
    return email;
}

QList<Email> sampleMessages(const QStringList& samples)
{
    QList<Email> emails;
    for (const QString& sample : samples)
        emails.append(sampleMessage(sample));
    return emails;
}

EmailTask sampleTask(const QString& name, const QString& messageKey, TaskStage stage)
{
    const Email email = sampleMessage(messageKey);
    EmailTask task;
    task.id = QUuid::createUuidV5(sampleNamespace, u"task "_s + name);
    task.emailId = email.id;
    task.providerAccountId = email.providerAccountId;
    task.stage = stage;
    task.actionSummary = name;
    return task;
}

QString keyLabel(const Email& email)
{
    return email.id + u'@' + accountLetter(email.providerAccountId);
}

QStringList keyLabels(const EmailList& emails)
{
    QStringList labels;
    for (const Email& email : emails)
        labels.append(keyLabel(email));
    return labels;
}

QStringList taskNames(const QList<EmailTask>& tasks)
{
    QStringList names;
    for (const EmailTask& task : tasks)
        names.append(task.actionSummary.value_or(QString()));
    return names;
}

} // namespace qm::test
