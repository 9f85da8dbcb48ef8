#include "ui/reading/MessageBody.h"

#include "models/Email.h"
#include "services/content/HTMLText.h"

namespace qm::MessageBody {

QString content(const Email& email)
{
    return email.body.isEmpty() ? email.snippet : email.body;
}

Kind kindOf(const QString& content)
{
    if (content.isEmpty())
        return Kind::Empty;
    return HTMLText::isHtml(content) ? Kind::Html : Kind::Plain;
}

QString plainTextOf(const QString& html)
{
    return HTMLText::plainText(html);
}

} // namespace qm::MessageBody
