// What holds the mail in memory, structure by structure, for a store of
// 50,000 messages (or as many as asked). A timed harness rather than a Google
// Benchmark: it measures memory, not time.
//
//   bench_mailmemory [messages]
//
// Prints the heap each structure holds (the bytes of its blocks, in total and
// per message): the messages as the store read
// hands them over, field by field, the shared list made of them, the mail
// state after a load from the store; then the resident memory after a second
// load, as the heap keeps it and once its free pages are handed back.

#include "StoreBenchSupport.h"

#include "core/WorkerPool.h"

#include "models/EmailAccount.h"
#include "models/EmailList.h"
#include "models/EmailPositions.h"
#include "state/mail/MailState.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>

#include <cstdio>
#include <functional>
#include <malloc.h>

using namespace qm;

namespace {

const QUuid account = QUuid::fromString(QStringLiteral("aaaaaaaa-1111-4111-8111-111111111111"));

double residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    }
    return 0;
}

// The bytes of every arena's blocks in use, as the allocator counts them.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

class Report
{
public:
    explicit Report(int messages)
        : m_messages(messages)
    {
    }

    void line(const char* what, double bytes) const
    {
        std::printf("  %-58s %8.1f MB %7.0f B/message\n", what, bytes / 1048576.0, bytes / m_messages);
        std::fflush(stdout);
    }

    // The memory `step` adds (or, when `freeing`, frees).
    void measure(const char* what, const std::function<void()>& step, bool freeing = false) const
    {
        const double before = heapInUse();
        step();
        const double change = heapInUse() - before;
        line(what, freeing ? -change : change);
    }

private:
    int m_messages;
};

// The messages emptied field by field: what each field held.
void fieldByField(QList<Email>& emails, const Report& report)
{
    const auto strip = [&emails, &report](const char* what, const std::function<void(Email&)>& clear) {
        report.measure(
            what, [&] { std::for_each(emails.begin(), emails.end(), clear); }, true);
    };
    strip("  bodies", [](Email& email) { email.body = QString(); });
    strip("  snippets", [](Email& email) { email.snippet = QString(); });
    strip("  subjects and ids", [](Email& email) {
        email.subject = QString();
        email.id = QString();
    });
    strip("  senders and recipients", [](Email& email) {
        email.from = {};
        email.to = {};
        email.cc = {};
    });
    strip("  category, labels, link domains", [](Email& email) {
        email.category.reset();
        email.secondaryLabels = {};
        email.customLabelIds = {};
        email.labels = {};
        email.extractedLinkDomains = {};
    });
    strip("  headers, conversation, summary, phishing", [](Email& email) {
        Email bare;
        bare.receivedDate = email.receivedDate;
        email = bare;
    });
    report.measure(
        "  the records themselves (list of Email)", [&emails] { emails = QList<Email>(); }, true);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::runQuietlyIn(home);
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 50000;
    const Report report(count);

    QTemporaryDir folder;
    bench::SealedStore store(folder.path());
    store.db().saveBatch(bench::sampleEmails(count, account));
    malloc_trim(0);
    std::printf("%d messages; resident before loading %.0f MB\n", count, residentBytes() / 1048576.0);

    {
        QList<Email> fetched;
        report.measure("messages as read from the store (QList<Email>)",
                       [&] { fetched = QCoro::waitFor(store.db().fetchAllEmails()); });
        fieldByField(fetched, report);
    }
    QList<Email> fetched = QCoro::waitFor(store.db().fetchAllEmails());
    EmailList list;
    report.measure("the shared list made of them, less the list read (EmailList)",
                   [&] { list = EmailList(std::move(fetched)); });
    EmailPositions positions;
    report.measure("its positions by key (EmailPositions)", [&] { positions = EmailPositions(list); });
    positions = EmailPositions();
    list = EmailList();

    SettingsStore settings(SettingsStore::pathIn(folder.path()));
    EmailAccount connected;
    connected.id = account;
    connected.email = QStringLiteral("me@example.com");
    MailStateOptions options;
    options.cacheSaveDelay = std::chrono::milliseconds(0);
    MailState mail(store.db(), store.db().encryptionService(), settings, folder.path(), std::move(options));
    mail.setActiveAccounts({connected});
    report.measure("mail state after the first load", [&] { QCoro::waitFor(mail.loadEmailsFromDatabase(true)); });

    // A second load as a sync makes it, and what the heap keeps of it.
    QCoro::waitFor(mail.loadEmailsFromDatabase(true));
    QCoreApplication::processEvents();
    const double resident = residentBytes();
    QElapsedTimer trimming;
    trimming.start();
    malloc_trim(0);
    const qint64 trimMs = trimming.elapsed();
    std::printf("after a second load: heap in use %.0f MB; resident %.0f MB, %.0f MB once the free pages are "
                "handed back (%lld ms)\n",
                heapInUse() / 1048576.0, resident / 1048576.0, residentBytes() / 1048576.0, trimMs);
    report.measure(
        "  of which the category cache (EmailsByKey)",
        [&] {
        mail.setCategorizedEmails({});
        // The cache let go is freed on a worker.
        workerPool().waitForDone();
        },
        true);
    return 0;
}
