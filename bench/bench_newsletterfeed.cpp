// The Newsletters tab's feed over 20,000 loaded messages, 5,000 of them
// newsletters of two accounts.
//
// SearchKeystroke: the search text grows or changes by a letter and the feed
// is searched and sorted again, in each of its three orders (the argument).
//
// ArchiveOne: one newsletter leaves the feed (hidden while its archive runs)
// and the feed is read from the state again; "resets" counts model resets,
// which must stay 0: the row goes as one removal.

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "ui/emaillist/EmailListModel.h"
#include "ui/newsletters/NewsletterFeedModel.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 20000;

QList<Email> sampleMail(const QList<EmailAccount>& accounts)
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
    FeedBench()
    {
        const QList<EmailAccount> accounts = sampleAccounts({u"A"_s, u"B"_s});
        app.context().appState().accounts()->setAccounts(accounts);
        app.context().appState().mail()->setEmails(sampleMail(accounts));
        feed = std::make_unique<NewsletterFeedModel>(app.context().appState(), nullptr, nullptr,
                                                     EmailListSelection::MonotonicClock());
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
        mail.setTemporarilyExcludedEmailIds({archived});
        bench.feed->refresh();
        state.PauseTiming();
        mail.setTemporarilyExcludedEmailIds({});
        bench.feed->refresh();
        state.ResumeTiming();
    }
    state.counters["resets"] = resets;
    state.counters["removals"] = removals;
}

} // namespace

BENCHMARK(SearchKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(ArchiveOne)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    TempAppFolder folders;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
