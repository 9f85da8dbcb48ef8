// The Newsletters tab's feed over loaded messages of two accounts, a quarter
// of them newsletters: 20,000 unless the argument says otherwise.
//
// SearchKeystroke: the search text grows or changes by a letter and the feed
// is searched and sorted again, in each of its three orders (the argument).
//
// ArchiveOne: one newsletter leaves the feed (hidden while its archive runs)
// and the feed is read from the state again, until it announces the changed
// list; "resets" counts model resets, which must stay 0: the row goes as one
// removal.
//
// ListChange/50000: one newsletter is hidden or shown again, and the event
// loop runs until the feed announces the changed list. Reported: the time
// from the change to the announcement, and in "longest_stall_ms" the longest
// stretch the main thread went without a turn of its event loop meanwhile
// (the largest of all iterations), in "stall_cpu_ms" its CPU time over it.

#include "BenchMain.h"
#include "MainThreadStalls.h"

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "ui/emaillist/EmailListModel.h"
#include "ui/newsletters/NewsletterFeedModel.h"

#include <QEventLoop>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int defaultMessageCount = 20000;

QList<Email> sampleMail(const QList<EmailAccount>& accounts, int messageCount)
{
    QList<Email> emails;
    emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        Email email;
        email.id = u"AAMkAGI2TG93AAA-%1"_s.arg(i);
        email.providerAccountId = accounts[i % 2].id;
        const bool newsletter = i % 4 == 0;
        email.category = newsletter ? u"Newsletters"_s : u"Work"_s;
        email.subject = (i % 5 == 0 ? u"Weekly digest Nº %1"_s : u"Café Zoë offers, issue %1"_s).arg(i);
        email.from = {u"Sender %1"_s.arg(i % 211), u"news%1@example.com"_s.arg(i % 211)};
        if (i % 7 == 0)
            email.from.name.reset();
        email.snippet = u"The first words of message %1, with some more text after them"_s.arg(i);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - (i * 7919) % 1'000'000);
        emails.append(email);
    }
    return emails;
}

struct FeedBench
{
    explicit FeedBench(int messageCount = defaultMessageCount)
    {
        const QList<EmailAccount> accounts = sampleAccounts({u"A"_s, u"B"_s});
        app.context().appState().accounts()->setAccounts(accounts);
        app.context().appState().mail()->setEmails(sampleMail(accounts, messageCount));
        feed = std::make_unique<NewsletterFeedModel>(app.context().appState(), nullptr, nullptr,
                                                     EmailListSelection::MonotonicClock());
        // A long mailbox's first feed may follow on a later turn.
        if (feed->newsletterCount() == 0)
            afterChange([] {}, false);
    }

    // Makes the change and runs the event loop until the feed announces the
    // list it reads after it; with `readNow` the feed reads at once, as
    // whoever made the change may have it do.
    void afterChange(const std::function<void()>& change, bool readNow)
    {
        bool announced = false;
        QEventLoop loop;
        const QMetaObject::Connection connection =
            QObject::connect(feed.get(), &NewsletterFeedModel::newslettersChanged, &loop, [&] {
                announced = true;
                loop.quit();
            });
        change();
        if (readNow)
            feed->refresh();
        if (!announced)
            loop.exec();
        QObject::disconnect(connection);
    }

    TestAppContext app;
    std::unique_ptr<NewsletterFeedModel> feed;
};

void SearchKeystroke(benchmark::State& state)
{
    FeedBench bench;
    bench.feed->setSortOrder(static_cast<NewsletterFeedModel::SortOrder>(state.range(0)));
    const QStringList texts{u"w"_s, u"we"_s, u"wee"_s, u"week"_s, u"caf"_s, u"café"_s, u"sender 1"_s, u""_s};
    int i = 0;
    for (auto _ : state) {
        bench.feed->setSearchText(texts[i++ % texts.size()]);
        benchmark::DoNotOptimize(bench.feed->rows()->rowCount());
    }
    state.counters["newsletters"] = bench.feed->newsletterCount();
}

void ArchiveOne(benchmark::State& state)
{
    FeedBench bench;
    bench.feed->setSortOrder(NewsletterFeedModel::SortOrder::Sender);
    MailState& mail = *bench.app.context().appState().mail();
    const EmailKey archived = bench.feed->newsletters().at(1234).key();
    int resets = 0;
    int removals = 0;
    QObject::connect(bench.feed->rows(), &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    QObject::connect(bench.feed->rows(), &QAbstractItemModel::rowsRemoved, [&removals] { ++removals; });
    for (auto _ : state) {
        bench.afterChange([&] { mail.setTemporarilyExcludedEmailIds({archived}); }, true);
        state.PauseTiming();
        bench.afterChange([&] { mail.setTemporarilyExcludedEmailIds({}); }, true);
        state.ResumeTiming();
    }
    state.counters["resets"] = resets;
    state.counters["removals"] = removals;
}

void ListChange(benchmark::State& state)
{
    FeedBench bench(int(state.range(0)));
    MailState& mail = *bench.app.context().appState().mail();
    const EmailKey hidden = bench.feed->newsletters().at(1234).key();
    bench::MainThreadStalls stalls;
    bool hide = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        stalls.start();
        bench.afterChange(
            [&] { mail.setTemporarilyExcludedEmailIds(hide ? QSet<EmailKey>{hidden} : QSet<EmailKey>{}); }, false);
        stalls.stop();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        hide = !hide;
    }
    state.counters["newsletters"] = bench.feed->newsletterCount();
    state.counters["longest_stall_ms"] = stalls.longestMs();
    state.counters["stall_cpu_ms"] = stalls.longestCpuMs();
}

} // namespace

BENCHMARK(ListChange)->Arg(50000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SearchKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ArchiveOne)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    TempAppFolder folders;
    QGuiApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
