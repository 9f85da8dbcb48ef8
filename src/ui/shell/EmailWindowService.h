#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The open message windows, one per message id: opening an id that has a
// window raises that window instead of making a second. The main window makes
// a window for each row and removes it when the row goes.
class EmailWindowService : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList openEmailIds READ openEmailIds NOTIFY openEmailIdsChanged)

public:
    enum Role { EmailIdRole = Qt::UserRole };

    explicit EmailWindowService(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QStringList& openEmailIds() const { return m_openEmailIds; }

    // Opens a window for the message, or raises the one it has.
    Q_INVOKABLE void open(const QString& emailId);
    // The window of the message was closed.
    Q_INVOKABLE void closed(const QString& emailId);

Q_SIGNALS:
    void openEmailIdsChanged();
    // The window of this message is to come to the front.
    void raiseRequested(const QString& emailId);

private:
    QStringList m_openEmailIds;
};

} // namespace qm
