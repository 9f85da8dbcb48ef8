#pragma once

#include "core/DateCoding.h"
#include "core/EnumTable.h"

#include <QString>

class QJsonObject;

namespace qm {

// The kind of one phishing finding; the raw text is the case name.
enum class PhishingSignalType {
    displayNameSpoofing,
    replyToMismatch,
    envelopeMismatch,
    authenticationFailure,
    homoglyphDomain,
    linkDomainMismatch,
    urlObfuscation,
    urgencyLanguage,
    brandImpersonation,
    credentialRequest,
    trackingPixel,
    // Reserved for a verdict of the language model.
    llmFlagged,
};

// Ordered by weight: low < medium < high.
enum class PhishingSeverity { low, medium, high };

// The overall verdict of a message; `none` also for a message never analysed.
enum class PhishingRisk { none, low, medium, high };

template <>
struct EnumTraits<PhishingSignalType>
{
    static constexpr std::array entries{
        EnumEntry<PhishingSignalType>{PhishingSignalType::displayNameSpoofing, u"displayNameSpoofing"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::replyToMismatch, u"replyToMismatch"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::envelopeMismatch, u"envelopeMismatch"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::authenticationFailure, u"authenticationFailure"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::homoglyphDomain, u"homoglyphDomain"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::linkDomainMismatch, u"linkDomainMismatch"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::urlObfuscation, u"urlObfuscation"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::urgencyLanguage, u"urgencyLanguage"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::brandImpersonation, u"brandImpersonation"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::credentialRequest, u"credentialRequest"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::trackingPixel, u"trackingPixel"},
        EnumEntry<PhishingSignalType>{PhishingSignalType::llmFlagged, u"llmFlagged"},
    };
};

template <>
struct EnumTraits<PhishingSeverity>
{
    static constexpr std::array entries{
        EnumEntry<PhishingSeverity>{PhishingSeverity::low, u"low"},
        EnumEntry<PhishingSeverity>{PhishingSeverity::medium, u"medium"},
        EnumEntry<PhishingSeverity>{PhishingSeverity::high, u"high"},
    };
};

template <>
struct EnumTraits<PhishingRisk>
{
    static constexpr std::array entries{
        EnumEntry<PhishingRisk>{PhishingRisk::none, u"none"},
        EnumEntry<PhishingRisk>{PhishingRisk::low, u"low"},
        EnumEntry<PhishingRisk>{PhishingRisk::medium, u"medium"},
        EnumEntry<PhishingRisk>{PhishingRisk::high, u"high"},
    };
};

// One phishing finding with the text shown to the user.
struct PhishingSignal
{
    PhishingSignalType type = PhishingSignalType::displayNameSpoofing;
    PhishingSeverity severity = PhishingSeverity::low;
    QString description;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // All three keys are required; throws JsonDecodeError.
    [[nodiscard]] static PhishingSignal fromJson(const QJsonObject& object,
                                                 DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const PhishingSignal&, const PhishingSignal&) = default;
};

[[nodiscard]] size_t qHash(const PhishingSignal& signal, size_t seed = 0);

} // namespace qm
