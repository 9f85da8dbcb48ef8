#pragma once

#include "platform/LogStore.h"

#include <QStringList>

namespace qm::test {

// The messages the program logs from the capture's creation on. Counts
// entries rather than comparing times, which may share a millisecond.
class LogCapture
{
public:
    LogCapture() : m_start(LogStore::shared().entries().size()) {}

    [[nodiscard]] QStringList messages() const
    {
        QStringList messages;
        const QList<LogEntry> entries = LogStore::shared().entries();
        for (qsizetype i = m_start; i < entries.size(); ++i)
            messages << entries.at(i).message;
        return messages;
    }

private:
    qsizetype m_start;
};

} // namespace qm::test
