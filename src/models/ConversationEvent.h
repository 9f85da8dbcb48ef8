#pragma once

#include "core/DateCoding.h"
#include "core/EnumTable.h"
#include "models/EmailAddress.h"

#include <QDateTime>
#include <QString>

class QJsonObject;

namespace qm {

// What one timeline entry records; the raw text is the case name.
enum class ConversationEventType { received, sentReply, sentForward };

template <>
struct EnumTraits<ConversationEventType>
{
    static constexpr std::array entries{
        EnumEntry<ConversationEventType>{ConversationEventType::received, u"received"},
        EnumEntry<ConversationEventType>{ConversationEventType::sentReply, u"sentReply"},
        EnumEntry<ConversationEventType>{ConversationEventType::sentForward, u"sentForward"},
    };
};

// One entry of a thread's timeline; `id` is the message's provider id.
struct ConversationEvent
{
    QString id;
    QDateTime date;
    ConversationEventType type = ConversationEventType::received;
    // The message's sender.
    EmailAddress participant;
    QString subject;
    QString snippet;

    [[nodiscard]] QJsonObject toJson(DateCoding dates = DateCoding::referenceSeconds) const;
    // All six keys are required; throws JsonDecodeError.
    [[nodiscard]] static ConversationEvent fromJson(const QJsonObject& object,
                                                    DateCoding dates = DateCoding::referenceSeconds);

    friend bool operator==(const ConversationEvent&, const ConversationEvent&) = default;
};

[[nodiscard]] size_t qHash(const ConversationEvent& event, size_t seed = 0);

} // namespace qm
