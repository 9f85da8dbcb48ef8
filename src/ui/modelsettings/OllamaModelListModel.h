#pragma once

#include "services/llm/OllamaService.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

// The entries of the model picker: each installed model as "<name> — <size>",
// after the chosen model marked " (not found)" when the server does not list
// it, so that the choice stays listed and chosen. Keyed by name: the same
// names in the same order change in place, any other list resets.
class OllamaModelListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the model settings")

public:
    struct Entry
    {
        QString name;
        QString displayLabel;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    enum Role { NameRole = Qt::UserRole, DisplayLabelRole };

    explicit OllamaModelListModel(QObject* parent = nullptr);

    // The picker's entries for the installed models and the chosen one.
    [[nodiscard]] static QList<Entry> entries(const QList<OllamaService::InstalledModel>& installed,
                                              const QString& chosen);
    // "4.7 GB", or "999 MB" below a decimal gigabyte.
    [[nodiscard]] static QString sizeText(qint64 bytes);

    void setEntries(const QList<Entry>& entries);
    [[nodiscard]] const QList<Entry>& list() const { return m_entries; }
    // The row of `name`; -1 when it is not listed.
    [[nodiscard]] int rowOf(const QString& name) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

private:
    QList<Entry> m_entries;
};

} // namespace qm
