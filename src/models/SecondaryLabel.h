#pragma once

#include "models/EnumTraits.h"

#include <QList>

namespace qm {

// The fixed vocabulary of secondary labels assigned beside a message's primary
// category. The raw text is the display name: the JSON and stored form, the
// text on screen and, after "QM-", the name written to the provider.
enum class SecondaryLabel {
    finance,
    insurance,
    banking,
    receipts,
    invoices,
    entertainment,
    travel,
    shopping,
    food,
    events,
    health,
    medical,
    fitness,
    legal,
    education,
    career,
    networking,
    newsletter,
    marketing,
    social,
    notification,
    confirmation,
    update,
    report,
    alert,
    completedTask,
    other,
    family,
    housing,
    utilities,
    government,
    charity,
};

template <>
struct EnumTraits<SecondaryLabel>
{
    using Entry = PresentedEnumEntry<SecondaryLabel>;
    static constexpr std::array entries{
        Entry{SecondaryLabel::finance, u"Finance", {}, u"dollarsign.circle", NamedColor::green},
        Entry{SecondaryLabel::insurance, u"Insurance", {}, u"shield.checkered", NamedColor::blue},
        Entry{SecondaryLabel::banking, u"Banking", {}, u"dollarsign.circle", NamedColor::green},
        Entry{SecondaryLabel::receipts, u"Receipts", {}, u"doc.text", NamedColor::green},
        Entry{SecondaryLabel::invoices, u"Invoices", {}, u"doc.text", NamedColor::green},
        Entry{SecondaryLabel::entertainment, u"Entertainment", {}, u"theatermasks", NamedColor::purple},
        Entry{SecondaryLabel::travel, u"Travel", {}, u"airplane", NamedColor::cyan},
        Entry{SecondaryLabel::shopping, u"Shopping", {}, u"cart", NamedColor::orange},
        Entry{SecondaryLabel::food, u"Food & Dining", {}, u"fork.knife", NamedColor::orange},
        Entry{SecondaryLabel::events, u"Events", {}, u"calendar.badge.clock", NamedColor::purple},
        Entry{SecondaryLabel::health, u"Health", {}, u"cross.case", NamedColor::red},
        Entry{SecondaryLabel::medical, u"Medical", {}, u"cross.case", NamedColor::red},
        Entry{SecondaryLabel::fitness, u"Fitness", {}, u"figure.run", NamedColor::red},
        Entry{SecondaryLabel::legal, u"Legal", {}, u"scale.3d", NamedColor::indigo},
        Entry{SecondaryLabel::education, u"Education", {}, u"graduationcap", NamedColor::blue},
        Entry{SecondaryLabel::career, u"Career", {}, u"briefcase", NamedColor::blue},
        Entry{SecondaryLabel::networking, u"Networking", {}, u"person.2", NamedColor::pink},
        Entry{SecondaryLabel::newsletter, u"Newsletter", {}, u"newspaper", NamedColor::yellow},
        Entry{SecondaryLabel::marketing, u"Marketing", {}, u"megaphone", NamedColor::yellow},
        Entry{SecondaryLabel::social, u"Social Media", {}, u"person.3", NamedColor::purple},
        Entry{SecondaryLabel::notification, u"Notification", {}, u"bell", NamedColor::orange},
        Entry{SecondaryLabel::confirmation, u"Confirmation", {}, u"checkmark.seal", NamedColor::green},
        Entry{SecondaryLabel::update, u"Update", {}, u"arrow.triangle.2.circlepath", NamedColor::orange},
        Entry{SecondaryLabel::report, u"Report", {}, u"chart.bar", NamedColor::green},
        Entry{SecondaryLabel::alert, u"Alert", {}, u"exclamationmark.triangle", NamedColor::orange},
        Entry{SecondaryLabel::completedTask, u"Completed Task", {}, u"checkmark.circle.fill", NamedColor::green},
        Entry{SecondaryLabel::other, u"Other", {}, u"tag", NamedColor::gray},
        Entry{SecondaryLabel::family, u"Family", {}, u"house", NamedColor::pink},
        Entry{SecondaryLabel::housing, u"Housing", {}, u"building.2", NamedColor::brown},
        Entry{SecondaryLabel::utilities, u"Utilities", {}, u"bolt", NamedColor::brown},
        Entry{SecondaryLabel::government, u"Government", {}, u"building.columns", NamedColor::indigo},
        Entry{SecondaryLabel::charity, u"Charity", {}, u"heart", NamedColor::brown},
    };
};

// The name of the label's symbol image.
[[nodiscard]] QString icon(SecondaryLabel label);
[[nodiscard]] NamedColor color(SecondaryLabel label);
// The labels' names, quoted, in brackets: ["Finance", "Receipts"].
[[nodiscard]] QString quotedList(const QList<SecondaryLabel>& labels);

} // namespace qm
