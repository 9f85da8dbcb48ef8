#include "models/SecondaryLabel.h"

namespace qm {

using namespace Qt::StringLiterals;

QString icon(SecondaryLabel label)
{
    switch (label) {
    case SecondaryLabel::finance: return u"dollarsign.circle"_s;
    case SecondaryLabel::insurance: return u"shield.checkered"_s;
    case SecondaryLabel::banking: return u"dollarsign.circle"_s;
    case SecondaryLabel::receipts: return u"doc.text"_s;
    case SecondaryLabel::invoices: return u"doc.text"_s;
    case SecondaryLabel::entertainment: return u"theatermasks"_s;
    case SecondaryLabel::travel: return u"airplane"_s;
    case SecondaryLabel::shopping: return u"cart"_s;
    case SecondaryLabel::food: return u"fork.knife"_s;
    case SecondaryLabel::events: return u"calendar.badge.clock"_s;
    case SecondaryLabel::health: return u"cross.case"_s;
    case SecondaryLabel::medical: return u"cross.case"_s;
    case SecondaryLabel::fitness: return u"figure.run"_s;
    case SecondaryLabel::legal: return u"scale.3d"_s;
    case SecondaryLabel::education: return u"graduationcap"_s;
    case SecondaryLabel::career: return u"briefcase"_s;
    case SecondaryLabel::networking: return u"person.2"_s;
    case SecondaryLabel::newsletter: return u"newspaper"_s;
    case SecondaryLabel::marketing: return u"megaphone"_s;
    case SecondaryLabel::social: return u"person.3"_s;
    case SecondaryLabel::notification: return u"bell"_s;
    case SecondaryLabel::confirmation: return u"checkmark.seal"_s;
    case SecondaryLabel::update: return u"arrow.triangle.2.circlepath"_s;
    case SecondaryLabel::report: return u"chart.bar"_s;
    case SecondaryLabel::alert: return u"exclamationmark.triangle"_s;
    case SecondaryLabel::completedTask: return u"checkmark.circle.fill"_s;
    case SecondaryLabel::other: return u"tag"_s;
    case SecondaryLabel::family: return u"house"_s;
    case SecondaryLabel::housing: return u"building.2"_s;
    case SecondaryLabel::utilities: return u"bolt"_s;
    case SecondaryLabel::government: return u"building.columns"_s;
    case SecondaryLabel::charity: return u"heart"_s;
    }
    return u"tag"_s;
}

NamedColor color(SecondaryLabel label)
{
    // Indexed by the label's position in the declaration.
    static constexpr std::array<NamedColor, EnumTraits<SecondaryLabel>::entries.size()> colors{
        NamedColor::green,
        NamedColor::blue,
        NamedColor::green,
        NamedColor::green,
        NamedColor::green,
        NamedColor::purple,
        NamedColor::cyan,
        NamedColor::orange,
        NamedColor::orange,
        NamedColor::purple,
        NamedColor::red,
        NamedColor::red,
        NamedColor::red,
        NamedColor::indigo,
        NamedColor::blue,
        NamedColor::blue,
        NamedColor::pink,
        NamedColor::yellow,
        NamedColor::yellow,
        NamedColor::purple,
        NamedColor::orange,
        NamedColor::green,
        NamedColor::orange,
        NamedColor::green,
        NamedColor::orange,
        NamedColor::green,
        NamedColor::gray,
        NamedColor::pink,
        NamedColor::brown,
        NamedColor::brown,
        NamedColor::indigo,
        NamedColor::brown,
    };
    return colors[std::size_t(label)];
}

} // namespace qm
