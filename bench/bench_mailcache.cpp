// Reading the category cache at rest, at its capacity of sealed messages: the
// file read and split into its entries, as a launch does before the first
// screenful, against the same file read and parsed whole on one thread.

#include "StoreBenchSupport.h"

#include "services/store/MailCacheFiles.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace qm;

namespace {

// The first call fills the cache and both benchmarks then read that same file. The function's
// statics are built top to bottom, so the folder exists before the store, and the store's
// encryption service before the files that keep using it; they are destroyed in reverse.
const MailCacheFiles& writtenCache()
{
    static QTemporaryDir folder;
    static bench::SealedStore store(folder.path());
    static const MailCacheFiles files(folder.path(), store.db().encryptionService());
    // Initialising a static is what limits the write to one run per process. Entries are stored by
    // key, so the sample needs as many distinct keys as the capacity, or the entry counts checked
    // below fall short.
    static const bool written = [] {
        QHash<EmailKey, Email> cache;
        for (const Email& email : bench::sampleEmails(int(MailCacheFiles::capacity), QUuid::createUuid()))
            cache.insert(email.key(), email);
        return files.write(EmailsByKey(cache));
    }();
    Q_UNUSED(written);
    return files;
}

void BM_ReadSealedCache(benchmark::State& state)
{
    const MailCacheFiles& files = writtenCache();
    for (auto _ : state) {
        const std::optional<MailCacheFiles::SealedEntries> entries = files.readSealed();
        if (!entries || entries->size() != MailCacheFiles::capacity)
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(entries->data());
    }
}
// Wall-clock time, because CPU time of the calling thread alone would miss work done on other
// threads.
BENCHMARK(BM_ReadSealedCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

void BM_ParseWholeCacheDocument(benchmark::State& state)
{
    // Asking for the path before the loop keeps the one-off write out of the timing.
    const QString path = writtenCache().cachePath();
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("no cache file");
        const QJsonArray array = QJsonDocument::fromJson(file.readAll()).object().value(u"emails").toArray();
        const MailCacheFiles::SealedEntries entries(array.cbegin(), array.cend());
        if (entries.size() != MailCacheFiles::capacity)
            state.SkipWithError("wrong entry count");
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_ParseWholeCacheDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    // The two names must stay those of the functions registered above, numerator first, to match
    // the label.
    return bench::runBenchmarks(
        argc, argv,
        {{"cache split and parsed / whole-document parse", "BM_ReadSealedCache", "BM_ParseWholeCacheDocument"}});
}
