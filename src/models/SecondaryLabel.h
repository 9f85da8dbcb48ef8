#pragma once

#include "core/EnumTable.h"
#include "models/NamedColor.h"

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
    static constexpr std::array entries{
        EnumEntry<SecondaryLabel>{SecondaryLabel::finance, u"Finance"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::insurance, u"Insurance"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::banking, u"Banking"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::receipts, u"Receipts"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::invoices, u"Invoices"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::entertainment, u"Entertainment"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::travel, u"Travel"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::shopping, u"Shopping"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::food, u"Food & Dining"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::events, u"Events"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::health, u"Health"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::medical, u"Medical"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::fitness, u"Fitness"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::legal, u"Legal"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::education, u"Education"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::career, u"Career"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::networking, u"Networking"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::newsletter, u"Newsletter"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::marketing, u"Marketing"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::social, u"Social Media"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::notification, u"Notification"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::confirmation, u"Confirmation"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::update, u"Update"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::report, u"Report"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::alert, u"Alert"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::completedTask, u"Completed Task"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::other, u"Other"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::family, u"Family"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::housing, u"Housing"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::utilities, u"Utilities"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::government, u"Government"},
        EnumEntry<SecondaryLabel>{SecondaryLabel::charity, u"Charity"},
    };
};

// The name of the label's symbol image.
[[nodiscard]] QString icon(SecondaryLabel label);
[[nodiscard]] NamedColor color(SecondaryLabel label);

} // namespace qm
