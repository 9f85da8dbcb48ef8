/*
 * Produces the pane's filter by two routes. On the first, a view asks readyOrMake; if that answers
 * false, a pool thread fills a Making, and the watcher's finished signal brings it through handOn
 * to `made`. The second hangs on mail reloads: the inputs are captured first, the filter is
 * computed from the new list, and the last step emits `reloaded`. `m_making` holds the request
 * still awaited and is what a repeated question is compared with.
 */
#include "state/mail/PaneFilterMaker.h"

#include "core/WorkerPool.h"
#include "state/AppState.h"
#include "state/SelectionState.h"
#include "state/mail/EmailPaneFilter.h"
#include "state/mail/MailState.h"

#include <QMetaMethod>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace qm {

namespace {

std::shared_ptr<const PreparedPaneFilter> prepare(EmailPaneFilter::Inputs inputs,
                                                  const std::optional<EmailCategory>& category)
{
    auto filter = std::make_shared<const EmailPaneFilter>(std::move(inputs));
    EmailList pane = filter->paneEmails(category);
    return std::make_shared<const PreparedPaneFilter>(std::move(filter), category, std::move(pane));
}

} // namespace

// A filter being made: what it is made of, and once `m_filtering` has
// finished, the filter.
struct PaneFilterMaker::Making
{
    // While the worker runs, the main thread reads only `inputs` and `category`; `prepared`
    // belongs to the worker until the watcher reports the end.
    EmailPaneFilter::Inputs inputs;
    std::optional<EmailCategory> category;
    std::shared_ptr<const PreparedPaneFilter> prepared;
};

PaneFilterMaker::PaneFilterMaker(AppState& state, QObject* parent)
    : QObject(parent)
    , m_state(&state)
{
    connect(&m_filtering, &QFutureWatcherBase::finished, this, &PaneFilterMaker::handOn);
    state.mail()->addReloadCompanion(this, [this]() -> ReloadWork {
        // Before the views exist, as at start-up, the reload has nothing to make.
        if (!isSignalConnected(QMetaMethod::fromSignal(&PaneFilterMaker::reloaded)))
            return [](const EmailList&) -> ReloadFinish { return [] {}; };
        return [self = QPointer<PaneFilterMaker>(this), inputs = EmailPaneFilter::inputsOf(*m_state),
                category = m_state->selection()->selectedCategory()](const EmailList& emails) mutable -> ReloadFinish {
            // The captured inputs still carry the list from before the reload.
            inputs.selectors.emails = emails;
            // The init capture runs prepare when this lambda is created, so the finish step has
            // only the signal left to emit.
            return [self, prepared = prepare(std::move(inputs), category)] {
                if (self)
                    Q_EMIT self->reloaded(prepared);
            };
        };
    });
}

PaneFilterMaker::~PaneFilterMaker() = default;

bool PaneFilterMaker::readyOrMake(const PreparedPaneFilter* prepared)
{
    if (!m_state)
        return true;
    EmailPaneFilter::Inputs inputs = EmailPaneFilter::inputsOf(*m_state);
    if (!EmailPaneFilter::isLarge(inputs) || (prepared && prepared->filter->isFor(inputs)))
        return true;
    const std::optional<EmailCategory>& category = m_state->selection()->selectedCategory();
    if (m_making && m_making->category == category && EmailPaneFilter::areSame(m_making->inputs, inputs))
        return false;
    auto making = std::make_shared<Making>(Making{std::move(inputs), category, nullptr});
    // The watcher lets go of an older future here, so a superseded run no longer reaches handOn;
    // its lambda keeps its own Making alive until it ends.
    m_filtering.setFuture(
        QtConcurrent::run(&workerPool(), [making] { making->prepared = prepare(making->inputs, making->category); }));
    m_making = std::move(making);
    return false;
}

// `prepared` is held by reference and must live as long as `view`, whose destruction ends both
// connections.
void PaneFilterMaker::deliverTo(QObject* view, std::shared_ptr<const PreparedPaneFilter>& prepared,
                                std::function<void()> refresh)
{
    connect(this, &PaneFilterMaker::reloaded, view,
            [&prepared](const std::shared_ptr<const PreparedPaneFilter>& reloaded) { prepared = reloaded; });
    connect(this, &PaneFilterMaker::made, view,
            [&prepared, refresh = std::move(refresh)](const std::shared_ptr<const PreparedPaneFilter>& made) {
        prepared = made;
        refresh();
    });
}

void PaneFilterMaker::handOn()
{
    // Emptied before the signal: a refresh may call readyOrMake for a newer state, and clearing
    // afterwards would throw that new request away.
    const std::shared_ptr<Making> making = std::exchange(m_making, nullptr);
    if (making)
        Q_EMIT made(making->prepared);
}

} // namespace qm
