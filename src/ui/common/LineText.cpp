/*
 * Formats a person of a message as one line of text. nameWithAddress combines the results of the
 * other functions, which treat a field of white space alone as absent.
 */
#include "ui/common/LineText.h"

#include "models/EmailAddress.h"

using namespace Qt::StringLiterals;

namespace qm::LineText {

namespace {

bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

} // namespace

QString oneLine(QString text)
{
    // Replaces character for character, so the length stays and "\r\n" becomes two spaces.
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

QString personName(const EmailAddress& person, QStringView fallback)
{
    if (person.name && !isBlank(*person.name))
        return oneLine(*person.name);
    if (!isBlank(person.address))
        return oneLine(person.address);
    return fallback.toString();
}

QString bracketedAddress(const EmailAddress& person)
{
    return isBlank(person.address) ? QString() : u'<' + oneLine(person.address) + u'>';
}

QString nameWithAddress(const EmailAddress& person, QStringView fallback)
{
    const QString name = personName(person, fallback);
    const bool named = person.name && !isBlank(*person.name);
    const QString address = bracketedAddress(person);
    // Without a name, personName has already given the address or the fallback, and appending the
    // address would show it twice.
    return named && !address.isEmpty() ? name + u' ' + address : name;
}

} // namespace qm::LineText
