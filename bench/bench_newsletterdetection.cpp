#include "BenchMain.h"

#include "models/Email.h"
#include "models/PreferredSender.h"
#include "services/content/NewsletterDetectionService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 20000;
constexpr int messagesPerSender = 10;
constexpr int bodyLength = 50 * 1024;

// 20,000 messages of about 50 KB from 2,000 senders; one sender in ten says
// "Unsubscribe" in its last message only, so nearly every body is searched
// to its end. The bodies share a few buffers, as copies of one text would,
// but each is searched in full.
QList<Email> sampleMail()
{
    const QString filler =
        u"Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit. "_s.repeated(bodyLength / 64);
    const QString plain = filler;
    const QString newsletter = filler + u"<a href=\"https://x.org/u\">Unsubscribe</a>"_s;
    QList<Email> emails;
    emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        const int sender = i / messagesPerSender;
        const bool last = i % messagesPerSender == messagesPerSender - 1;
        Email email;
        email.id = QString::number(i);
        email.from = {u"Sender %1"_s.arg(sender), u"Sender%1@Example.com"_s.arg(sender)};
        email.subject = u"Issue %1"_s.arg(i);
        email.body = sender % 10 == 0 && last ? newsletter : plain;
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - i * 60);
        emails.append(email);
    }
    return emails;
}

void BM_detectOnTheWorker(benchmark::State& state)
{
    const QList<Email> emails = sampleMail();
    for (auto _ : state)
        benchmark::DoNotOptimize(NewsletterDetectionService::detect(emails, {}));
}
BENCHMARK(BM_detectOnTheWorker)->Unit(benchmark::kMillisecond);

QCoro::Task<void> scan(QList<Email> emails, QEventLoop* loop)
{
    const QList<NewsletterSender> found =
        co_await NewsletterDetectionService::identifyNewsletterSenders(std::move(emails), {});
    benchmark::DoNotOptimize(found);
    loop->quit();
}

// The longest gap between ticks of a 1 ms timer on the calling thread while
// a scan runs: how long the main thread would stall.
void BM_longestMainThreadStall(benchmark::State& state)
{
    const QList<Email> emails = sampleMail();
    for (auto _ : state) {
        QEventLoop loop;
        QTimer ticker;
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        ticker.start(1);
        sinceTick.start();
        auto running = scan(emails, &loop);
        loop.exec();
        longest = std::max(longest, sinceTick.elapsed());
        state.counters[u"stall_ms"_s.toStdString()] = static_cast<double>(longest);
    }
}
BENCHMARK(BM_longestMainThreadStall)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
