/*
 * Turns a fixed table of names, descriptions and colours into a fresh list of categories, in table
 * order.
 */
#include "state/settings/DefaultCategories.h"

#include "models/NamedColor.h"

namespace qm {

namespace {

// Holds plain pointers to literals so that the table can be a compile-time constant; QString
// objects are created only when a list is asked for.
struct DefaultCategory
{
    const char16_t* name;
    const char16_t* description;
    // Kept as a named colour here and turned into its hex text when the category is built.
    NamedColor color;
};

// The descriptions are given to the model as they stand: they decide where mail goes.
constexpr DefaultCategory table[] = {
    {u"Work",
     u"Direct correspondence from colleagues, managers, or team members about work projects, meetings, and tasks",
     NamedColor::blue},
    {u"Personal", u"Direct correspondence from personal relationships, friends, or family members", NamedColor::green},
    {u"Financial",
     u"Receipts, invoices, bank statements, payment confirmations, insurance documents, and other financial "
     u"transactions",
     NamedColor::mint},
    {u"Education", u"School communications, parent notifications, educational updates, and learning-related messages",
     NamedColor::indigo},
    {u"Development",
     u"Direct notifications from development tools you actively use: GitHub/GitLab pull requests, code reviews, "
     u"CI/CD pipeline results, deployment alerts, and repository notifications for your own projects",
     NamedColor::yellow},
    {u"Newsletters",
     u"Mass-distributed content from publishers, media companies, or marketing platforms. Characteristics: sent "
     u"from mail.* or newsletter@ addresses, contains curated content, includes unsubscribe links, "
     u"editorial/promotional tone",
     NamedColor::cyan},
    {u"Notifications",
     u"Automated system notifications from services you use: account alerts, security notifications, service "
     u"updates, confirmations",
     NamedColor::purple},
    {u"Spam", u"Unwanted or unsolicited emails, phishing attempts, or obvious junk", NamedColor::red},
    {u"Urgent", u"Time-sensitive emails requiring immediate attention from known contacts", NamedColor::orange},
    {u"Tasks", u"Action items or emails explicitly requesting follow-up actions", NamedColor::pink},
    {u"Other", u"Emails that don't fit other categories clearly", NamedColor::gray},
};

} // namespace

// Each call draws new random ids: two calls give the same names, descriptions and colours under
// different ids. A caller that needs stable ids must keep the list it received and not call again.
QList<EmailCategory> defaultCategories()
{
    QList<EmailCategory> categories;
    categories.reserve(std::size(table));
    for (const DefaultCategory& entry : table) {
        // The values are matched to EmailCategory's fields by position: id, name, description,
        // colour. The first entry becomes a new id, "Work", its description and the hex text of
        // NamedColor::blue. fromUtf16 gets no length and reads up to the literal's terminating
        // zero.
        categories.append({QUuid::createUuid(), QString::fromUtf16(entry.name), QString::fromUtf16(entry.description),
                           colorValue(entry.color).toHex()});
    }
    return categories;
}

} // namespace qm
