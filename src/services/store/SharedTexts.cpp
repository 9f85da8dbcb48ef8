#include "services/store/SharedTexts.h"

namespace qm {

namespace {

// Replaces `value` by the equal one `kept` holds; true when there was one.
template <typename T>
bool takeKept(const QSet<T>& kept, T& value)
{
    const auto found = kept.constFind(value);
    if (found == kept.cend())
        return false;
    value = *found;
    return true;
}

} // namespace

void SharedTexts::share(Email& email)
{
    share(email.from.name);
    share(email.from.address);
    share(email.to);
    share(email.cc);
    share(email.category);
    share(email.labels);
    share(email.extractedLinkDomains);
    share(email.returnPath);
    share(email.xMailer);
}

void SharedTexts::share(QString& text)
{
    if (!text.isEmpty() && !takeKept(m_texts, text))
        m_texts.insert(text);
}

void SharedTexts::share(std::optional<QString>& text)
{
    if (text)
        share(*text);
}

// A new list may still name texts that other lists hold.
void SharedTexts::share(QStringList& texts)
{
    if (texts.isEmpty() || takeKept(m_textLists, texts))
        return;
    for (QString& text : texts)
        share(text);
    m_textLists.insert(texts);
}

void SharedTexts::share(QList<EmailAddress>& addresses)
{
    if (addresses.isEmpty() || takeKept(m_addressLists, addresses))
        return;
    for (EmailAddress& address : addresses) {
        share(address.name);
        share(address.address);
    }
    m_addressLists.insert(addresses);
}

} // namespace qm
