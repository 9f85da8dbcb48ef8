#pragma once

#include "models/EmailCategory.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace qm {

class Preferences;

// The "Move to Category" picker: the user's categories in their stored
// order, each with its colour, the one the message is in marked. It only
// chooses: the chosen category's name goes to whoever opened it, which does
// the moving. The list is read when the picker opens and stays as it was
// while it is open.
class CategoryPickerModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, ColorRole, IsCurrentRole };
    Q_ENUM(Role)

    explicit CategoryPickerModel(QObject* parent = nullptr);
    explicit CategoryPickerModel(Preferences& preferences, QObject* parent = nullptr);

    // Reads the categories afresh, marking those named `currentCategory`
    // (none when empty: a selection of several messages has no one category).
    Q_INVOKABLE void reload(const QString& currentCategory = {});
    // Hands the name of the category at `row` on through `selected`.
    Q_INVOKABLE void choose(int row);

    [[nodiscard]] int count() const { return int(m_categories.size()); }
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    void selected(const QString& category);

private:
    QPointer<Preferences> m_preferences;
    QList<EmailCategory> m_categories;
    QString m_current;
};

} // namespace qm
