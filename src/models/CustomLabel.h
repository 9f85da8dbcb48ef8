#pragma once

#include "core/DateCoding.h"
#include "core/EnumTable.h"
#include "models/CodableColor.h"

#include <QString>
#include <QUuid>

class QJsonObject;

namespace qm {

// A label the user made. Messages refer to it by `id` only.
struct CustomLabel
{
    // The group the label editor shows it under; the raw text is the display text.
    enum class LabelCategory { financial, lifestyle, health, professional, communication, other };

    QUuid id;
    QString name;
    LabelCategory category = LabelCategory::other;
    CodableColor color;
    // The name of a symbol image drawn beside the name.
    QString icon;

    // A new label with a fresh id and the colour captured from `color`.
    [[nodiscard]] static CustomLabel create(const QString& name, LabelCategory category, const Color& color,
                                            const QString& icon);

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // All five keys are required; throws JsonDecodeError.
    [[nodiscard]] static CustomLabel fromJson(const QJsonObject& object,
                                              DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const CustomLabel&, const CustomLabel&) = default;
};

template <>
struct EnumTraits<CustomLabel::LabelCategory>
{
    using C = CustomLabel::LabelCategory;
    static constexpr std::array entries{
        EnumEntry<C>{C::financial, u"Financial"},
        EnumEntry<C>{C::lifestyle, u"Lifestyle"},
        EnumEntry<C>{C::health, u"Health"},
        EnumEntry<C>{C::professional, u"Professional"},
        EnumEntry<C>{C::communication, u"Communication"},
        EnumEntry<C>{C::other, u"Other"},
    };
};

[[nodiscard]] size_t qHash(const CustomLabel& label, size_t seed = 0);

} // namespace qm
