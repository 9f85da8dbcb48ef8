#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace qm {

// What the Newsletters tab's two sender lists share: a search text that
// narrows the shown rows, rows known by their record's `id` that follow the
// state with one reset when the members change and `dataChanged` where only a
// record changed, and a time relative to now that moves on with the shared
// minute tick. Main thread.
class SenderListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The base of the newsletter senders and the preferred senders")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)

public:
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const final;
    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

Q_SIGNALS:
    void searchTextChanged();

protected:
    // `timeRole` is the role whose text counts the time since something.
    SenderListModel(int timeRole, QObject* parent);

    // Recomputes the shown rows from the state and the search text.
    virtual void refresh() = 0;
    [[nodiscard]] virtual qsizetype shownCount() const = 0;

    // Shows `next` in place of `rows`.
    template <typename Row>
    void showRows(QList<Row>& rows, QList<Row> next);

private:
    // How a list goes from `rows` to `next`: when both hold the same ids in
    // the same order, the positions whose record changed; otherwise none, and
    // the list resets.
    template <typename Row>
    [[nodiscard]] static std::optional<std::vector<int>> inPlaceRowChanges(const QList<Row>& rows,
                                                                           const QList<Row>& next);
    void refreshTimes();

    int m_timeRole;
    QString m_searchText;
};

template <typename Row>
std::optional<std::vector<int>> SenderListModel::inPlaceRowChanges(const QList<Row>& rows, const QList<Row>& next)
{
    const bool sameRows = next.size() == rows.size()
                          && std::equal(next.cbegin(), next.cend(), rows.cbegin(),
                                        [](const Row& a, const Row& b) { return a.id == b.id; });
    if (!sameRows)
        return std::nullopt;
    std::vector<int> changed;
    for (qsizetype row = 0; row < next.size(); ++row) {
        if (!(next.at(row) == rows.at(row)))
            changed.push_back(static_cast<int>(row));
    }
    return changed;
}

template <typename Row>
void SenderListModel::showRows(QList<Row>& rows, QList<Row> next)
{
    const std::optional<std::vector<int>> changed = inPlaceRowChanges(rows, next);
    if (!changed) {
        beginResetModel();
        rows = std::move(next);
        endResetModel();
        return;
    }
    rows = std::move(next);
    for (const int row : *changed)
        Q_EMIT dataChanged(index(row), index(row));
}

} // namespace qm
