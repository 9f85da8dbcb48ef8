#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;
class QWindow;

namespace qm {

// Whether a modal window is over the window of the item it is attached to,
// for the keys of a screen, which stay silent meanwhile: `ModalCover.covered`.
// A sheet or dialog in the item's own window already silences the window's
// shortcuts (every sheet is modal); a window modal to it does not where the
// window manager gives the keyboard back to the window behind, as Qt Quick
// 6.4 fires that window's shortcuts although the window takes no other input.
class ModalCover : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached to an item: ModalCover.covered")
    QML_ATTACHED(ModalCover)
    Q_PROPERTY(bool covered READ covered NOTIFY coveredChanged FINAL)

public:
    explicit ModalCover(QObject* attachee);
    ~ModalCover() override;

    [[nodiscard]] static ModalCover* qmlAttachedProperties(QObject* object) { return new ModalCover(object); }

    [[nodiscard]] bool covered() const { return m_covered; }

    // Whether a shown window other than `window` is modal to it: to the whole
    // application, or to a window it stands over.
    [[nodiscard]] static bool isBlocked(const QWindow& window);

Q_SIGNALS:
    void coveredChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QQuickItem> m_item;
    bool m_covered = false;
};

} // namespace qm
