// Starting an "All" search over 50,000 loaded messages: how long the main
// thread is kept from its event loop. A timed harness rather than a Google
// Benchmark, since what counts is the longest gap between turns of the event
// loop while a search runs, not the time of one call:
//
//   bench_searchstall [searches]
//
// Each search runs against the fake model of the tests, which answers at
// once; a 1 ms timer records the gaps between its ticks from the moment the
// search starts until its hits are shown. Prints, over all searches, the
// longest gap, the median of the per-search longest gaps, the time
// of the search call itself, and the time of the recount the "All" entry
// makes after the mail list changes.

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "services/search/EmailSearchService.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "ui/search/EmailSearchViewModel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 50000;

QList<qm::Email> sampleEmails(const QUuid& account)
{
    QList<qm::Email> emails;
    emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        qm::Email email;
        email.id = u"m%1"_s.arg(i);
        email.providerAccountId = account;
        email.subject = u"Subject of message %1 about the quarterly numbers"_s.arg(i);
        email.from = {u"Sender %1"_s.arg(i % 97), u"sender%1@example.com"_s.arg(i % 97)};
        email.body = u"<p>The body of message %1, with a paragraph of text that a search preview reads, and some "
                     u"more words after it so that it runs to a few lines.</p>"_s.arg(i);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        email.category = i % 3 ? u"Work"_s : u"Newsletters"_s;
        emails.append(email);
    }
    return emails;
}

struct Run
{
    double longestGap = 0;
    double call = 0;
};

// One search from its start until it ends, the gaps measured meanwhile.
Run measureSearch(qm::EmailSearchViewModel& search, const QString& query)
{
    Run run;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        run.longestGap = std::max(run.longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    ticks.start();
    sinceTick.start();
    search.setSearchQuery(query);
    QElapsedTimer call;
    call.start();
    search.performSearch();
    run.call = double(call.nsecsElapsed()) / 1e6;
    while (search.isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The turn that shows the hits counts too.
    run.longestGap = std::max(run.longestGap, double(sinceTick.nsecsElapsed()) / 1e6);
    return run;
}

double percentile(QList<double> values, int percent)
{
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, values.size() * percent / 100));
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const int searches = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    qm::test::TestAppContext rig;
    qm::AppState& state = rig.context().appState();
    const qm::EmailAccount account = qm::test::sampleAccount(u"A"_s);
    state.accounts()->setAccounts({account});
    qm::EmailSearchViewModel search({state, rig.context().emailSearchService(), rig.context().recategorisation()});

    QElapsedTimer recount;
    state.mail()->setEmails(sampleEmails(account.id));
    recount.start();
    while (search.allCount() != messageCount)
        QCoreApplication::processEvents();
    const double recountMs = double(recount.nsecsElapsed()) / 1e6;
    search.setScopeIndex(static_cast<int>(qm::EmailSearchViewModel::scopeValues.size()));
    if (search.searchScope() != messageCount) {
        std::fprintf(stderr, "the All scope is %d\n", search.searchScope());
        return 1;
    }

    QList<double> gaps;
    QList<double> calls;
    for (int i = 0; i < searches; ++i) {
        search.resetSearch();
        const Run run = measureSearch(search, u"message %1"_s.arg(i));
        if (search.content() == qm::EmailSearchViewModel::Content::Error) {
            std::fprintf(stderr, "the search failed: %s\n", qPrintable(search.errorMessage()));
            return 1;
        }
        gaps.append(run.longestGap);
        calls.append(run.call);
    }
    std::printf("searches %d over %d messages  longest stall %.2f ms  median of per-search longest %.2f ms  "
                "search call max %.2f ms  recount after a new mail list %.2f ms\n",
                searches, messageCount, percentile(gaps, 100), percentile(gaps, 50), percentile(calls, 100), recountMs);
    return 0;
}
