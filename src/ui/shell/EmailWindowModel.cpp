#include "ui/shell/EmailWindowModel.h"

#include "app/AppContext.h"
#include "models/Email.h"
#include "state/AppState.h"
#include "state/MailState.h"
#include "ui/state/UiContext.h"

#include <QLocale>
#include <QTextDocumentFragment>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

QString addressText(const EmailAddress& address)
{
    if (!address.name || address.name->isEmpty())
        return address.address;
    return *address.name + u" <"_s + address.address + u'>';
}

} // namespace

EmailWindowModel::EmailWindowModel(QObject* parent)
    : EmailWindowModel(*UiContext::appContext().appState().mail(), parent)
{
}

EmailWindowModel::EmailWindowModel(MailState& mail, QObject* parent)
    : QObject(parent)
    , m_mail(&mail)
{
    connect(&mail, &MailState::emailsChanged, this, &EmailWindowModel::changed);
}

QString EmailWindowModel::plainText(const QString& body)
{
    if (!Qt::mightBeRichText(body))
        return body;
    return QTextDocumentFragment::fromHtml(body).toPlainText();
}

void EmailWindowModel::setEmailId(const QString& emailId)
{
    if (emailId == m_emailId)
        return;
    m_emailId = emailId;
    Q_EMIT changed();
}

const Email* EmailWindowModel::email() const
{
    if (!m_mail || m_emailId.isEmpty())
        return nullptr;
    const QList<Email>& emails = m_mail->emails();
    const auto found =
        std::find_if(emails.cbegin(), emails.cend(), [this](const Email& email) { return email.id == m_emailId; });
    return found == emails.cend() ? nullptr : &*found;
}

bool EmailWindowModel::found() const
{
    return email() != nullptr;
}

QString EmailWindowModel::subject() const
{
    const Email* message = email();
    return message ? message->subject : QString();
}

QString EmailWindowModel::fromText() const
{
    const Email* message = email();
    return message ? addressText(message->from) : QString();
}

QString EmailWindowModel::toText() const
{
    const Email* message = email();
    if (!message)
        return {};
    QStringList recipients;
    for (const EmailAddress& address : message->to)
        recipients.append(addressText(address));
    return recipients.join(u", "_s);
}

QString EmailWindowModel::dateText() const
{
    const Email* message = email();
    return message ? QLocale().toString(message->receivedDate.toLocalTime(), QLocale::LongFormat) : QString();
}

QString EmailWindowModel::bodyText() const
{
    const Email* message = email();
    return message ? plainText(message->body) : QString();
}

} // namespace qm
