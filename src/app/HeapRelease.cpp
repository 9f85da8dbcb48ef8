#include "app/HeapRelease.h"

#include "app/HeapTuning.h"
#include "core/WorkerPool.h"
#include "state/mail/MailState.h"

#include <QThreadPool>

#include <chrono>

namespace qm {

namespace {

// Long enough for the listeners of a new list to have done their work.
constexpr std::chrono::milliseconds settling{1000};

} // namespace

HeapRelease::HeapRelease(const MailState& mail)
{
    m_settled.setSingleShot(true);
    m_settled.setInterval(settling);
    QObject::connect(&m_settled, &QTimer::timeout, [] { workerPool().start([] { HeapTuning::releaseFreePages(); }); });
    QObject::connect(&mail, &MailState::emailsReset, &m_settled, qOverload<>(&QTimer::start));
    QObject::connect(&mail, &MailState::emailsRemoved, &m_settled, qOverload<>(&QTimer::start));
}

} // namespace qm
