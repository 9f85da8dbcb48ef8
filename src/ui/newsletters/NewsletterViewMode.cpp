/*
 * Maps each mode of the tab to its fixed title, symbol and subtitle, and maps a title back to its
 * mode by comparing it with the output of title().
 */
#include "ui/newsletters/NewsletterViewMode.h"

using namespace Qt::StringLiterals;

namespace qm::NewsletterViewMode {

QString title(Mode mode)
{
    switch (mode) {
    case Mode::feed:
        return u"Feed"_s;
    case Mode::management:
        return u"Manage"_s;
    case Mode::senders:
        return u"Senders"_s;
    }
    return {};
}

QString symbol(Mode mode)
{
    switch (mode) {
    case Mode::feed:
        return u"newspaper"_s;
    case Mode::management:
        return u"person.2.badge.gearshape"_s;
    case Mode::senders:
        return u"star"_s;
    }
    return {};
}

QString subtitle(Mode mode)
{
    switch (mode) {
    case Mode::feed:
        return u"Your newsletter reading feed"_s;
    case Mode::management:
        return u"Manage subscriptions and find unsubscribe links"_s;
    case Mode::senders:
        return u"Email senders you want to keep receiving emails from"_s;
    }
    return {};
}

std::optional<Mode> fromTitle(const QString& text)
{
    // The modes are listed by hand, so a new one must be added here or its title is never
    // recognised. Letter case counts: "feed" gives no mode.
    for (const Mode mode : {Mode::feed, Mode::management, Mode::senders}) {
        if (title(mode) == text)
            return mode;
    }
    return std::nullopt;
}

} // namespace qm::NewsletterViewMode
