#include "ui/reading/LoadedMessage.h"

#include "state/mail/MailState.h"

namespace qm {

LoadedMessage::LoadedMessage(MailState& mail, QObject* parent)
    : QObject(parent)
    , m_mail(mail)
{
    connect(&mail, &MailState::emailsReset, this, &LoadedMessage::refresh);
    connect(&mail, &MailState::emailInserted, this, &LoadedMessage::refreshIfMine);
    connect(&mail, &MailState::emailUpdated, this, &LoadedMessage::refreshIfMine);
    connect(&mail, &MailState::emailRemoved, this, &LoadedMessage::refreshIfMine);
    connect(&mail, &MailState::emailsRemoved, this, &LoadedMessage::refresh);
}

void LoadedMessage::setKey(const EmailKey& key)
{
    if (key == m_key)
        return;
    m_key = key;
    const qsizetype at = m_mail.indexOf(key.id, key.providerAccountId);
    m_email = at < 0 ? std::nullopt : std::optional<Email>(m_mail.emails().at(at));
    Q_EMIT changed();
}

EmailKey LoadedMessage::keyOf(const QString& id, const QString& accountId)
{
    return {id, QUuid::fromString(accountId)};
}

void LoadedMessage::refresh()
{
    const qsizetype at = m_key.id.isEmpty() ? -1 : m_mail.indexOf(m_key.id, m_key.providerAccountId);
    std::optional<Email> email = at < 0 ? std::nullopt : std::optional<Email>(m_mail.emails().at(at));
    if (email == m_email)
        return;
    m_email = std::move(email);
    Q_EMIT changed();
}

void LoadedMessage::refreshIfMine(const QString& id, const QUuid& accountId)
{
    if (id == m_key.id && accountId == m_key.providerAccountId)
        refresh();
}

} // namespace qm
