// The emails tab's own costs.
//
// PaneAfterOneChange: 20,000 messages over three accounts, one message moved
// to another category, then the pane filter rebuilt with its list for the
// chosen category, the category counts and the label counts, as the tab and
// the sidebar do once per change.
//
// ManualRun: a whole Sync over one Gmail account on the fake server with a
// fake Ollama answering at once: fetch, categorise, write back, store, the
// message callbacks and the final merge and reload. Everything but the model
// runs on the main thread, so the time per message is the main thread's.

#include "BenchMain.h"

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/EmailCategory.h"
#include "state/AppState.h"
#include "state/accounts/AccountsState.h"
#include "state/mail/EmailPaneFilter.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/sync/ManualSyncRun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace qm::test;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 20000;
constexpr int runMessages = 200;

const QStringList names{u"Work"_s,        u"Personal"_s,    u"Financial"_s,     u"Education"_s,
                        u"Development"_s, u"Newsletters"_s, u"Notifications"_s, u"Spam"_s,
                        u"Urgent"_s,      u"Tasks"_s,       u"Other"_s};

EmailPaneFilter::Inputs sampleInputs()
{
    EmailPaneFilter::Inputs in;
    in.selectors.accounts = sampleAccounts({u"A"_s, u"B"_s, u"C"_s});
    in.selectors.categories = sampleCategories(names);
    in.selectors.emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        Email email;
        email.id = u"AAMkAGI2TG93AAA-%1"_s.arg(i);
        email.providerAccountId = in.selectors.accounts[i % 3].id;
        email.subject = u"Subject %1"_s.arg(i);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        if (i % 13)
            email.category = names[i % names.size()];
        if (i % 5 == 0)
            email.secondaryLabels = {SecondaryLabel::finance, SecondaryLabel::receipts};
        if (i % 7 == 0)
            email.secondaryLabels.append(SecondaryLabel::travel);
        in.selectors.emails.append(email);
    }
    in.selectedLabel = EmailSelectedLabel::predefined(SecondaryLabel::finance);
    return in;
}

void PaneAfterOneChange(benchmark::State& state)
{
    EmailPaneFilter::Inputs in = sampleInputs();
    const EmailCategory work = in.selectors.categories.constFirst();
    int position = 0;
    for (auto _ : state) {
        const qsizetype at = (position++ * 7919) % messageCount;
        Email moved = in.selectors.emails.at(at);
        moved.category = moved.category == work.name ? u"Personal"_s : work.name;
        in.selectors.emails.replace(at, std::make_shared<const Email>(std::move(moved)));
        const EmailPaneFilter filter(in);
        qsizetype labelled = 0;
        for (const SecondaryLabel label : filter.usedPredefinedLabels())
            labelled += filter.count(label);
        benchmark::DoNotOptimize(filter.paneEmails(work).size());
        benchmark::DoNotOptimize(filter.categoryCounts().size());
        benchmark::DoNotOptimize(labelled);
    }
}

void ManualRun(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        TestAppContext rig;
        AppState& appState = rig.context().appState();
        EmailAccount account = sampleAccount(u"A"_s);
        account.provider = EmailProvider::gmail;
        account.isAuthenticated = true;
        account.accessToken = u"access-a"_s;
        account.refreshToken = u"refresh-a"_s;
        account.tokenExpiry = TestAppContext::start.addSecs(3600);
        appState.accounts()->setAccounts({account});
        for (int i = 0; i < runMessages; ++i)
            rig.gmail.addMessage(FakeGmailServer::message(u"g%1"_s.arg(i), 1'741'500'000'000 + i * 60'000));
        rig.ollama.setModels({{appState.preferences()->ollamaModel(), 1}});
        rig.ollama.setGenerateReply(u"Work"_s);
        ManualSyncRun& run = rig.context().manualSyncRun();
        QEventLoop loop;
        QObject::connect(&run, &ManualSyncRun::finished, &loop, &QEventLoop::quit);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        run.start();
        loop.exec();
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        state.counters["messages"] = double(appState.mail()->emails().size());
        state.counters["ms_per_message"] = elapsed / std::max<qsizetype>(1, appState.mail()->emails().size());
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(PaneAfterOneChange)->Unit(benchmark::kMillisecond);
BENCHMARK(ManualRun)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    TempAppFolder folders;
    QGuiApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
