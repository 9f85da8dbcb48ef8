#pragma once

#include "models/EmailCategory.h"
#include "models/EmailList.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace qm {

class AppState;
class EmailPaneFilter;

// The Emails pane's filter of one state, with the pane's messages for the
// category chosen then.
struct PreparedPaneFilter
{
    std::shared_ptr<const EmailPaneFilter> filter;
    std::optional<EmailCategory> category;
    EmailList paneEmails;
};

// Makes the Emails pane's filter of a long list on a worker, once for the
// sidebar and the list pane together: both ask after the same change and
// both receive the one filter. A reload's filter is made on the reload's
// worker, once per published list. Nothing made is kept here after it is
// handed on, so that the views that let go of it leave the list unshared.
// Main thread only.
class PaneFilterMaker : public QObject
{
    Q_OBJECT

public:
    explicit PaneFilterMaker(AppState& state, QObject* parent = nullptr);
    ~PaneFilterMaker() override;

    // Whether a view can refresh at once: the list is short, or `prepared`
    // is the filter of the state as it is now. Otherwise the filter is made
    // on a worker and `made` brings it; asked again for the same state before
    // it is ready, the one filter is made; asked for a newer state, the older
    // one is dropped.
    [[nodiscard]] bool readyOrMake(const PreparedPaneFilter* prepared);
    // Hands every filter made to a view while it lives: a reload's into
    // `prepared`, one asked for into `prepared` and then to `refresh`.
    void deliverTo(QObject* view, std::shared_ptr<const PreparedPaneFilter>& prepared, std::function<void()> refresh);

Q_SIGNALS:
    // The filter asked for, made on a worker.
    void made(const std::shared_ptr<const PreparedPaneFilter>& prepared);
    // The filter of a reloaded list, just before that list is published.
    void reloaded(const std::shared_ptr<const PreparedPaneFilter>& prepared);

private:
    struct Making;

    void handOn();

    QPointer<AppState> m_state;
    std::shared_ptr<Making> m_making;
    QFutureWatcher<void> m_filtering;
};

} // namespace qm
