#include "helpers/FinishedBeforeAttached.h"

#include <QDeadlineTimer>
#include <QFutureInterfaceBase>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <mutex>

namespace {

// Qt's own functions, which the two below stand in front of for the
// executables that use this helper.
template <typename Function>
Function qtCore(const char* symbol)
{
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found)
        qFatal("FinishedBeforeAttached: Qt Core has no %s", symbol);
    return reinterpret_cast<Function>(found);
}

struct Order
{
    std::mutex mutex;
    std::condition_variable changed;
    // The thread that attaches, while an object lives; none otherwise.
    QThread* attaching = nullptr;
    bool attached = false;
};

Order& order()
{
    static Order shared;
    return shared;
}

} // namespace

namespace qm::test {

FinishedBeforeAttached::FinishedBeforeAttached()
{
    const std::lock_guard lock(order().mutex);
    order().attaching = QThread::currentThread();
    order().attached = false;
}

FinishedBeforeAttached::~FinishedBeforeAttached()
{
    const std::lock_guard lock(order().mutex);
    order().attaching = nullptr;
    order().changed.notify_all();
}

} // namespace qm::test

// Ends the work, then holds a thread other than the attaching one until the
// continuation is attached or the object ends: only then does Qt look for the
// continuations to run.
void QFutureInterfaceBase::reportFinished()
{
    using Real = void (*)(QFutureInterfaceBase*);
    static const auto real = qtCore<Real>("_ZN20QFutureInterfaceBase14reportFinishedEv");
    real(this);
    Order& held = order();
    std::unique_lock lock(held.mutex);
    if (!held.attaching || held.attaching == QThread::currentThread())
        return;
    held.changed.wait(lock, [&held] { return !held.attaching || held.attached; });
}

// On the attaching thread, attaches once the work has ended.
void QFutureInterfaceBase::setContinuation(std::function<void(const QFutureInterfaceBase&)> func,
                                           QFutureInterfaceBasePrivate* continuationFutureData)
{
    using Real = void (*)(QFutureInterfaceBase*, std::function<void(const QFutureInterfaceBase&)>,
                          QFutureInterfaceBasePrivate*);
    static const auto real =
        qtCore<Real>("_ZN20QFutureInterfaceBase15setContinuationESt8functionIFvRKS_EEP27QFutureInterfaceBasePrivate");
    bool holding = false;
    {
        const std::lock_guard lock(order().mutex);
        holding = order().attaching == QThread::currentThread();
    }
    // The work runs on a thread of its own: it ends without this one.
    const QDeadlineTimer bound(std::chrono::seconds(90));
    while (holding && !isFinished()) {
        if (bound.hasExpired())
            qFatal("FinishedBeforeAttached: the work a continuation follows did not end within 90 s");
        QThread::msleep(1);
    }
    real(this, std::move(func), continuationFutureData);
    if (!holding)
        return;
    const std::lock_guard lock(order().mutex);
    order().attached = true;
    order().changed.notify_all();
}
