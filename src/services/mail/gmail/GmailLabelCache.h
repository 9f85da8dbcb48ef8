#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>

namespace qm {

struct GmailLabel;

// Per account, the table from Gmail label id to label name, so that label ids
// on messages can be read as names. A table is fresh for 15 minutes after it
// was stored; entries are never removed. Used on the main thread only, which
// serialises every read and write.
class GmailLabelCache
{
public:
    using LabelMap = QHash<QString, QString>;

    static constexpr std::chrono::seconds expiry{900};

    explicit GmailLabelCache(Clock clock = Clock::system());

    // Takes the account's labels as listed now and stamps the table with the
    // current time. A label the listing lacks keeps its name: it was deleted
    // since, and the history feed may still name it as taken off a message
    // (no message carries it any more, and Gmail never gives its id again).
    // A label of the program's ("Quillmarsh-" or "QM-") listed under another
    // name was renamed elsewhere: its messages no longer carry the name, and
    // the history says nothing of them. Its old name is kept for
    // `takeRenamed`.
    void setLabels(const LabelMap& labels, const QUuid& accountId);
    // The same with the account's labels as a listing gave them.
    void setLabels(const QList<GmailLabel>& labels, const QUuid& accountId);
    // Adds a label made since the account's table was stored, when it has
    // one; the table keeps its age.
    void addLabel(const GmailLabel& label, const QUuid& accountId);
    // The account's table; empty when it has none.
    [[nodiscard]] LabelMap labels(const QUuid& accountId) const;
    // The names of the program's labels the account's listings found renamed
    // since this was last asked, in the order found, each once.
    [[nodiscard]] QStringList takeRenamed(const QUuid& accountId);
    // True when the account has no table or it was stored 900 seconds ago or
    // more. A stamp in the future (the clock was set back) stays fresh until
    // the clock passes it by the expiry.
    [[nodiscard]] bool needsRefresh(const QUuid& accountId) const;

private:
    Clock m_clock;
    QHash<QUuid, LabelMap> m_cache;
    QHash<QUuid, QDateTime> m_timestamps;
    QHash<QUuid, QStringList> m_renamed;
};

} // namespace qm
