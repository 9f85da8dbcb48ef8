#include "ui/shell/EmailWindowModel.h"

#include "app/AppContext.h"
#include "models/Email.h"
#include "state/AppState.h"
#include "state/MailState.h"
#include "ui/state/UiContext.h"

#include <QLocale>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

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
    // Laid out by Qt's rich-text reader, never shown as rich text: that
    // would fetch remote images. Paragraphs keep a blank line between them
    // and list items a bullet.
    QTextDocument document;
    document.setHtml(body);
    QString text;
    bool previousWasListItem = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool isListItem = block.textList() != nullptr;
        QString line = block.text().replace(QChar::LineSeparator, u'\n').trimmed();
        if (line.isEmpty())
            continue;
        if (!text.isEmpty())
            text += isListItem && previousWasListItem ? u"\n"_s : u"\n\n"_s;
        text += isListItem ? u"• "_s + line : line;
        previousWasListItem = isListItem;
    }
    return text;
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
