/*
 * Times two jobs, building a search prompt over stored mail and blocking remote images in HTML
 * bodies, in two ways each. The first pair runs the work straight in the timing loop on the
 * benchmark's own thread. The second hands the same work to a worker through onWorker and measures
 * how long the calling thread's event loop goes without a turn. Input is prepared before the loops
 * start, and the stored mail is loaded once and shared by both prompt benchmarks.
 */
#include "BenchMain.h"
#include "StoreBenchSupport.h"

#include "core/Background.h"
#include "services/content/HTMLImageDetectionService.h"
#include "services/search/EmailSearchService.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr int storedCount = 5000;
constexpr int htmlCount = 1000;

// The loaded mail of a store holding 5,000 messages of about 2 KB.
const QList<Email>& storedMail()
{
    // Filled on the first call only. The store is declared after the folder, so it closes before
    // the folder is deleted, and the list outlives both.
    static const QList<Email> emails = [] {
        QTemporaryDir folder;
        bench::SealedStore store(folder.path());
        store.db().saveBatch(bench::sampleEmails(storedCount, QUuid::createUuid()));
        return QCoro::waitFor(store.db().fetchAllEmails());
    }();
    return emails;
}

// About 50 KB of newsletter markup: tables, tracking pixels, CSS backgrounds,
// srcset candidates and local images, each body its own text.
QList<QString> htmlBodies()
{
    // One arg() call fills all three %1 markers with the same number.
    const QString block = uR"html(<tr><td style="background-image: url('https://cdn.shop.example/bg.png')">)html"
                          uR"html(<img src="https://cdn.shop.example/p/%1.jpg" width="600" alt="Product">)html"
                          uR"html(<img srcset="a.png 1x, https://cdn.shop.example/p/%1@2x.jpg 2x">)html"
                          uR"html(<img src="cid:logo"><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, )html"
                          uR"html(sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>)html"
                          uR"html(<img src=//t.shop.example/o.gif?u=%1 width=1 height=1></td></tr>)html"_s;
    QList<QString> bodies;
    for (int b = 0; b < htmlCount; ++b) {
        QString body = u"<html><body><table>"_s;
        // The size counts UTF-16 units, and the block that crosses 51,200 is kept whole. Body 2
        // numbers its blocks from 2000; a block runs to hundreds of characters, so a body is full
        // long before it would reach 3000.
        for (int i = 0; body.size() < 50 * 1024; ++i)
            body += block.arg(b * 1000 + i);
        bodies.append(body + u"</table></body></html>"_s);
    }
    return bodies;
}

QString allPrompt()
{
    return EmailSearchService::buildSearchPrompt(u"invoices from March"_s, storedMail(), {}, {}).text;
}

qsizetype blockAll(const QList<QString>& bodies)
{
    qsizetype size = 0;
    for (const QString& body : bodies)
        size += HTMLImageDetectionService::blockRemoteImages(body).size();
    return size;
}

void BM_searchPromptOnTheWorker(benchmark::State& state)
{
    // Loads the mail ahead of the loop, or the first iteration would also time filling and reading
    // the store.
    benchmark::DoNotOptimize(storedMail().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(allPrompt());
}
BENCHMARK(BM_searchPromptOnTheWorker)->Unit(benchmark::kMillisecond);

void BM_blockImagesOnTheWorker(benchmark::State& state)
{
    const QList<QString> bodies = htmlBodies();
    for (auto _ : state)
        benchmark::DoNotOptimize(blockAll(bodies));
}
BENCHMARK(BM_blockImagesOnTheWorker)->Unit(benchmark::kMillisecond);

// The work is taken by value so that the coroutine owns its copy while suspended. The loop is only
// borrowed and must live until quit() is called.
template <typename Function>
QCoro::Task<void> onWorker(Function work, QEventLoop* loop)
{
    auto result = co_await runInBackground(std::move(work));
    benchmark::DoNotOptimize(result);
    loop->quit();
}

// The longest gap between ticks of a 1 ms timer on the calling thread while
// the work runs on a worker: how long the main thread would stall.
template <typename Function>
void measureStall(benchmark::State& state, Function work)
{
    for (auto _ : state) {
        QEventLoop loop;
        QTimer ticker;
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        ticker.start(1);
        sinceTick.start();
        // The clock is already running, so time spent on this thread before the coroutine first
        // suspends counts towards the first gap.
        auto running = onWorker(work, &loop);
        loop.exec();
        // Counts the gap still open when the loop ends: with ticks at 1 and 2 ms and the end at 42
        // ms, the longest is 40.
        longest = std::max(longest, sinceTick.elapsed());
        state.counters["stall_ms"] = static_cast<double>(longest);
    }
}

void BM_searchPromptMainThreadStall(benchmark::State& state)
{
    benchmark::DoNotOptimize(storedMail().size());
    measureStall(state, [] { return allPrompt(); });
}
BENCHMARK(BM_searchPromptMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_blockImagesMainThreadStall(benchmark::State& state)
{
    const QList<QString> bodies = htmlBodies();
    // The capture and its copy for each iteration share the list's data, so the 50 KB bodies are
    // not duplicated.
    measureStall(state, [bodies] { return blockAll(bodies); });
}
BENCHMARK(BM_blockImagesMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Timers and event loops need an application object, so it comes before any benchmark runs.
    QCoreApplication app(argc, argv);
    // The blocking's timing line per body would swamp the figures.
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
