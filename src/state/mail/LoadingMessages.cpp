/*
 * Draws one of the loading texts and returns it as a string of its own.
 */
#include "state/mail/LoadingMessages.h"

#include <QRandomGenerator>

namespace qm::LoadingMessages {

QString random()
{
    // bounded() excludes its limit, so 31 texts give an index from 0 to 30.
    const auto index = QRandomGenerator::global()->bounded(quint32(messages.size()));
    return messages[index].toString();
}

} // namespace qm::LoadingMessages
