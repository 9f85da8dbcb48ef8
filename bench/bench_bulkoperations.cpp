#include "core/UuidText.h"
#include "services/mail/BulkActionResult.h"
#include "state/bulk/BulkOperationBookkeeping.h"

#include <benchmark/benchmark.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr int runSize = 10000;
constexpr int loadedCount = 20000;

QString messageId(int i)
{
    return u"AAMkAGI2TG93AAA-%1"_s.arg(i);
}

// A run of 10,000 messages over two accounts.
BulkOperation sampleRun(const QList<QUuid>& accounts)
{
    BulkOperation operation;
    operation.id = QUuid::createUuid();
    operation.totalCount = runSize;
    for (int i = 0; i < runSize; ++i)
        operation.pendingEmailIds.append(messageId(i * 2));
    for (const QUuid& account : accounts)
        operation.accountIds.append(json::uuidText(account));
    return operation;
}

// The answer to the run's batch, in the provider's order (accounts apart):
// 9,000 done, 500 refused and 500 never answered for.
BulkActionResult sampleResult(const BulkOperation& operation)
{
    BulkActionResult result;
    for (int i = 0; i < runSize - 500; ++i) {
        const QString& id = operation.pendingEmailIds.at((i * 7919) % runSize);
        (i % 19 == 0 ? result.failedEmailIds : result.successfulEmailIds).append(id);
    }
    return result;
}

void BM_BookTenThousandIdResult(benchmark::State& state)
{
    const BulkOperation operation = sampleRun({QUuid::createUuid()});
    const BulkActionResult result = sampleResult(operation);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        const BulkOperation booked = BulkOperationBookkeeping::bookResult(operation, result, now);
        benchmark::DoNotOptimize(booked.failedEmailIds.size());
    }
}
BENCHMARK(BM_BookTenThousandIdResult)->Unit(benchmark::kMillisecond);

// A resume of the 10,000-message run among 20,000 loaded messages of three
// accounts, the run's two and one other.
void BM_SelectTenThousandIdResume(benchmark::State& state)
{
    const QList<QUuid> accounts{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
    const BulkOperation operation = sampleRun(accounts.mid(0, 2));
    QList<Email> loaded;
    loaded.reserve(loadedCount);
    for (int i = 0; i < loadedCount; ++i) {
        Email email;
        email.id = messageId(i);
        email.providerAccountId = accounts.at(i % 2 == 0 ? (i / 2) % 2 : 2);
        email.subject = u"Subject %1"_s.arg(i);
        loaded.append(email);
    }
    for (auto _ : state) {
        const BulkOperationBookkeeping::Selection selection =
            BulkOperationBookkeeping::selectPending(operation, loaded, operation.accountIds);
        if (selection.missingCount != 0)
            state.SkipWithError("the sample run should be fully loaded");
        benchmark::DoNotOptimize(selection.emails.size());
    }
}
BENCHMARK(BM_SelectTenThousandIdResume)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
