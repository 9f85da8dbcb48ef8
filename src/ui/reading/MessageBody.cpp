#include "ui/reading/MessageBody.h"

#include "models/Email.h"
#include "services/content/HTMLText.h"

namespace qm::MessageBody {

QString content(const Email& email)
{
    return email.body.isEmpty() ? email.snippet : email.body;
}

std::optional<BodyFormat> formatOf(const Email& email)
{
    // Both services give the preview as text.
    return email.body.isEmpty() ? std::optional(BodyFormat::plain) : email.bodyFormat;
}

Kind kindOf(const Email& email)
{
    const QString text = content(email);
    if (text.isEmpty())
        return Kind::Empty;
    return HTMLText::isHtmlBody(text, formatOf(email)) ? Kind::Html : Kind::Plain;
}

QString plainTextOf(const QString& html)
{
    return HTMLText::plainText(html, -1, HTMLText::Spacing::paragraphs);
}

} // namespace qm::MessageBody
