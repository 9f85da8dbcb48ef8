#pragma once

#include "ui/emaillist/CardDetails.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace qm {

// What a message card asks of the list it stands in: whether it is selected
// or focused, what it draws besides the message's own fields, and where its
// clicks and per-message actions go. Every list of message cards provides it.
class EmailCardHost : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by a list of message cards")
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionChanged FINAL)
    Q_PROPERTY(int decorationRevision READ decorationRevision NOTIFY decorationChanged FINAL)

public:
    using QObject::QObject;
    ~EmailCardHost() override;

    // Grow whenever the selection, or what the cards draw, changes.
    [[nodiscard]] int selectionRevision() const { return m_selectionRevision; }
    [[nodiscard]] int decorationRevision() const { return m_decorationRevision; }

    Q_INVOKABLE virtual bool isSelected(const QString& id, const QString& accountId) const = 0;
    Q_INVOKABLE virtual bool isFocused(const QString& id, const QString& accountId) const = 0;
    // What the card of the message draws besides its own fields; the
    // defaults for a message the list does not hold.
    Q_INVOKABLE virtual qm::CardDetails cardDetails(const QString& id, const QString& accountId) const = 0;
    // The category menu's entries, as EmailActionBar::categoryEntries.
    Q_INVOKABLE virtual QVariantList categoryEntries() const = 0;

    // Clicks.
    Q_INVOKABLE virtual bool handleTap(const QString& id, const QString& accountId) = 0;
    Q_INVOKABLE virtual void resetTapTiming() = 0;
    Q_INVOKABLE virtual void toggleSelection(const QString& id, const QString& accountId) = 0;
    Q_INVOKABLE virtual void singleSelection(const QString& id, const QString& accountId) = 0;
    Q_INVOKABLE virtual void rangeSelection(const QString& id, const QString& accountId) = 0;

    // A card's actions on its message.
    Q_INVOKABLE virtual void archiveSingleEmail(const QString& id, const QString& accountId) = 0;
    Q_INVOKABLE virtual void toggleReadStatus(const QString& id, const QString& accountId) = 0;
    Q_INVOKABLE virtual void createTask(const QString& id, const QString& accountId) = 0;

Q_SIGNALS:
    void selectionChanged();
    void decorationChanged();
    // The message is to open (a double click, the details button, "Open").
    void selectRequested(const QString& id, const QString& accountId);
    void editLabelsRequested(const QString& id, const QString& accountId);
    // A card's category menu moves its message.
    void recategorizeRequested(const QString& id, const QString& accountId, const QString& category);

protected:
    void publishSelection()
    {
        ++m_selectionRevision;
        Q_EMIT selectionChanged();
    }
    void publishDecoration()
    {
        ++m_decorationRevision;
        Q_EMIT decorationChanged();
    }

private:
    int m_selectionRevision = 0;
    int m_decorationRevision = 0;
};

} // namespace qm
