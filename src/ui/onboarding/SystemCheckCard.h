#pragma once

#include <QList>
#include <QString>

namespace qm {

struct SystemInfo;

// One requirement of the system check, as its card shows it.
struct SystemCheckCard
{
    enum class Status { pass, warning, fail, info };

    QString icon;
    QString title;
    QString value;
    Status status = Status::pass;
    QString message;

    // Memory, free disk space, the operating system and the local model
    // server, in that order.
    [[nodiscard]] static QList<SystemCheckCard> cardsFor(const SystemInfo& info);

    friend bool operator==(const SystemCheckCard&, const SystemCheckCard&) = default;
};

} // namespace qm
