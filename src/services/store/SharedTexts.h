#pragma once

#include "models/Email.h"

#include <QSet>

namespace qm {

// The texts that many messages of one read repeat (a category, a sender, a
// list of labels or recipients), held once: each one met again is replaced by
// the copy already kept, whose data it then shares. Only short, often
// repeated fields are shared; a body or a subject is left as it is.
class SharedTexts
{
public:
    void share(Email& email);

private:
    void share(QString& text);
    void share(std::optional<QString>& text);
    void share(QStringList& texts);
    void share(QList<EmailAddress>& addresses);

    QSet<QString> m_texts;
    QSet<QStringList> m_textLists;
    QSet<QList<EmailAddress>> m_addressLists;
};

} // namespace qm
