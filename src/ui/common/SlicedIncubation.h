#pragma once

#include <QObject>
#include <QQmlIncubationController>
#include <QTimer>

namespace qm {

// Makes what a screen asks to be made asynchronously (a loader's page, the
// cards a list makes ahead of its scrolling) in short slices, one at a time
// between the events the main thread handles, so that making them never
// holds up a frame. A slice lasts a third of the screen's frame. A window
// would otherwise make them in slices of two thirds of a frame, which with
// the object that ends a slice held the main thread past a whole frame when
// the first screenful of cards was made. Owned by its engine.
class SlicedIncubation : public QObject, public QQmlIncubationController
{
    Q_OBJECT

public:
    explicit SlicedIncubation(QObject* parent);

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void incubateSlice();

    int m_slice;
    QTimer m_next;
};

} // namespace qm
