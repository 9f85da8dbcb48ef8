#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

class Clock;
struct Email;
struct EmailAccount;
struct EmailTask;

// One state badge of a task card. Colours are named ("purple", "green",
// "secondary") and taken from the theme by the card.
struct TaskCardBadge
{
    QString symbol;
    QString text;
    QString color;
    QString tooltip;

    friend bool operator==(const TaskCardBadge&, const TaskCardBadge&) = default;
};

// The outline of a card: the overdue red beats the selection's accent.
struct TaskCardStroke
{
    QString color; // "red", "accent" or "" for none
    double opacity = 0;
    int width = 1;
    bool dashed = false;

    friend bool operator==(const TaskCardStroke&, const TaskCardStroke&) = default;
};

// What a task card shows, worked out from the task, its message when it is
// loaded and the connected accounts: the title, summary and sender with
// their fall-backs to the task's snapshot, the dates, the priority symbol,
// the badges and the account tag.
struct TaskCardContent
{
    QString title;
    QString actionSummary;
    QString sender;
    QString receivedText;
    QString dueText;
    bool isOverdue = false;
    QString prioritySymbol;
    QString priorityColor;
    QList<TaskCardBadge> badges;
    bool showsAIIndicator = false;
    bool isAIDetected = false;
    QString accountTag;

    [[nodiscard]] static TaskCardContent make(const EmailTask& task, const std::optional<Email>& email,
                                              const QList<EmailAccount>& accounts, const Clock& clock);
    [[nodiscard]] static TaskCardStroke stroke(bool isOverdue, bool isSelected, bool isFocused);

    // For the card in QML: every field under its own name, badges as a list of maps.
    [[nodiscard]] QVariantMap toVariant() const;
};

} // namespace qm
