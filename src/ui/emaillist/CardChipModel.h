#pragma once

#include "ui/emaillist/CardChip.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The chips of one card as rows, for the card's Repeater. A new list keeps
// the rows it begins with unchanged and replaces only the rest, so that a
// chip added at the end (a conversation's count once the whole list is in)
// or a card reused for a message with the same labels makes no chip anew.
//
// New chips for the message a card already shows come a moment later, a few
// cards at a time between the events the main thread handles: when the
// whole list comes in, its conversations give a chip to every card on
// screen at once, and making them all in one go held up a frame. A card
// given another message (`owner`) shows its chips at once.
class CardChipModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<qm::CardChip> chips READ chips WRITE setChips NOTIFY chipsChanged FINAL)
    Q_PROPERTY(QString owner READ owner WRITE setOwner NOTIFY ownerChanged FINAL)

public:
    enum Role { ChipRole = Qt::UserRole };

    explicit CardChipModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The chips shown, which may be behind the last ones set.
    [[nodiscard]] const QList<CardChip>& chips() const { return m_chips; }
    void setChips(const QList<CardChip>& chips);

    // Whose chips they are: the message of the card. Chips set before any
    // owner are the first owner's.
    [[nodiscard]] const QString& owner() const { return m_owner; }
    void setOwner(const QString& owner);

    // Shows the chips last set, if they wait.
    void showPending();

Q_SIGNALS:
    void chipsChanged();
    void ownerChanged();

private:
    void show(const QList<CardChip>& chips);

    QList<CardChip> m_chips;
    std::optional<QList<CardChip>> m_pending;
    QString m_owner;
    // The owner of the chips shown, once any were.
    std::optional<QString> m_shownOwner;
};

} // namespace qm
