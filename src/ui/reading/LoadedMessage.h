#pragma once

#include "models/Email.h"
#include "models/EmailKey.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace qm {

class MailState;

// One message (id, account) as the loaded mail holds it now: present while it
// is loaded, following every change made to it there.
class LoadedMessage : public QObject
{
    Q_OBJECT

public:
    // `mail` must outlive the object.
    explicit LoadedMessage(MailState& mail, QObject* parent = nullptr);

    [[nodiscard]] const EmailKey& key() const { return m_key; }
    void setKey(const EmailKey& key);
    [[nodiscard]] const std::optional<Email>& email() const { return m_email; }

    // From the texts the screens pass: the account id as UUID text.
    [[nodiscard]] static EmailKey keyOf(const QString& id, const QString& accountId);

Q_SIGNALS:
    // The message changed, came or went; also after a new key.
    void changed();

private:
    void refresh();
    void refreshIfMine(const QString& id, const QUuid& accountId);

    MailState& m_mail;
    EmailKey m_key;
    std::optional<Email> m_email;
};

} // namespace qm
