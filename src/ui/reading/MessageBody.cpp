#include "ui/reading/MessageBody.h"

#include "models/Email.h"

#include <QRegularExpression>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace qm::MessageBody {

namespace {

// A document that answers every resource its markup asks for with nothing.
class InertDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

QString content(const Email& email)
{
    return email.body.isEmpty() ? email.snippet : email.body;
}

bool isHtml(const QString& text)
{
    static const QRegularExpression markup(
        u"<(?:!--|!doctype[\\s>]|/?(?:a|abbr|address|area|article|aside|b|base|bdi|bdo|big|blockquote|body|br|"
        "button|caption|center|cite|code|col|colgroup|dd|del|details|dfn|div|dl|dt|em|figcaption|figure|font|"
        "footer|form|h[1-6]|head|header|hr|html|i|iframe|img|input|ins|kbd|label|li|link|main|map|mark|meta|nav|"
        "ol|optgroup|option|p|picture|pre|q|s|samp|section|select|small|source|span|strike|strong|style|sub|"
        "summary|sup|svg|table|tbody|td|textarea|tfoot|th|thead|time|title|tr|tt|u|ul|var|video|wbr)(?=[\\s/>]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return markup.match(text).hasMatch();
}

Kind kindOf(const QString& content)
{
    if (content.isEmpty())
        return Kind::Empty;
    return isHtml(content) ? Kind::Html : Kind::Plain;
}

QString plainTextOf(const QString& html)
{
    InertDocument document;
    document.setHtml(html);
    // An image's place holds nothing to read.
    return document.toPlainText().remove(QChar::ObjectReplacementCharacter);
}

} // namespace qm::MessageBody
