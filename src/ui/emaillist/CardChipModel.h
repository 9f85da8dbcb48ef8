#pragma once

#include "ui/emaillist/CardChip.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The chips of one card as rows, for the card's Repeater. A new list keeps
// the rows it begins with unchanged and replaces only the rest, so that a
// chip added at the end (a conversation's count once the whole list is in)
// or a card reused for a message with the same labels makes no chip anew.
class CardChipModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QList<qm::CardChip> chips READ chips WRITE setChips NOTIFY chipsChanged FINAL)

public:
    enum Role { ChipRole = Qt::UserRole };

    explicit CardChipModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<CardChip>& chips() const { return m_chips; }
    void setChips(const QList<CardChip>& chips);

Q_SIGNALS:
    void chipsChanged();

private:
    QList<CardChip> m_chips;
};

} // namespace qm
