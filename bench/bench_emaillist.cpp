#include "BenchMain.h"

#include "models/Email.h"
#include "models/EmailList.h"
#include "ui/emaillist/EmailListModel.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <time.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 20000;

QList<Email> sampleEmails(int messageCount = messageCount)
{
    const QList<QUuid> accounts{QUuid::createUuid(), QUuid::createUuid()};
    QList<Email> emails;
    emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        Email email;
        email.id = u"AAMkAGI2TG93AAA-%1"_s.arg(i);
        email.providerAccountId = accounts[i % 2];
        email.subject = (i % 5 == 0 ? u"Re: Quarterly report %1"_s : u"Invoice Nº %1 from Café Zoë"_s).arg(i);
        email.from = {u"Sender %1"_s.arg(i % 97), u"sender%1@example.com"_s.arg(i % 97)};
        email.snippet = u"The first words of message %1, with some more text after them"_s.arg(i);
        email.receivedDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 - (i * 7919) % 1'000'000);
        emails.append(email);
    }
    return emails;
}

// One keystroke: the search text grows by a letter, the rows are searched
// and sorted again (by subject, the dearest order).
void BM_SearchKeystroke(benchmark::State& state)
{
    EmailListModel model;
    model.setEmails(sampleEmails());
    model.setSortOrder(EmailListModel::SortOrder::Subject);
    const QStringList texts{u"r"_s, u"re"_s, u"rep"_s, u"repo"_s, u"e"_s};
    int i = 0;
    for (auto _ : state) {
        model.setSearchText(texts[i++ % texts.size()]);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_SortChange(benchmark::State& state)
{
    EmailListModel model;
    model.setEmails(sampleEmails());
    const QList<EmailListModel::SortOrder> orders{EmailListModel::SortOrder::Subject, EmailListModel::SortOrder::Sender,
                                                  EmailListModel::SortOrder::DateAscending,
                                                  EmailListModel::SortOrder::DateDescending};
    int i = 0;
    for (auto _ : state) {
        model.setSortOrder(orders[i++ % orders.size()]);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_SortChange)->Unit(benchmark::kMillisecond);

// One message turns read: the same messages come back, only its row changes.
void BM_RowUpdate(benchmark::State& state)
{
    EmailListModel model;
    QList<Email> emails = sampleEmails();
    model.setEmails(emails);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    int i = 0;
    for (auto _ : state) {
        Email& email = emails[(i++ * 31) % messageCount];
        email.isRead = !email.isRead;
        model.setEmails(emails);
    }
    state.counters["resets"] = resets;
}
BENCHMARK(BM_RowUpdate)->Unit(benchmark::kMillisecond);

// One message leaves the list (archived, or moved to another category) and
// comes back (a sync adds it): a removal and an insert among the others.
void BM_OneMessageLeavesAndReturns(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const QList<Email> all = sampleEmails(count);
    QList<Email> without = all;
    without.removeAt(count / 3);
    EmailListModel model;
    model.setEmails(all);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    for (auto _ : state) {
        model.setEmails(without);
        model.setEmails(all);
    }
    state.counters["resets"] = resets;
}
BENCHMARK(BM_OneMessageLeavesAndReturns)->Arg(messageCount)->Arg(50000)->Unit(benchmark::kMillisecond);

// One message's date changes, so it moves to another place in the order.
void BM_OneMessageMoves(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    QList<Email> emails = sampleEmails(count);
    EmailListModel model;
    model.setEmails(emails);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    const QDateTime dates[] = {emails[count / 3].receivedDate, QDateTime::fromSecsSinceEpoch(1'800'000'000)};
    int i = 0;
    for (auto _ : state) {
        emails[count / 3].receivedDate = dates[++i % 2];
        model.setEmails(emails);
    }
    state.counters["resets"] = resets;
}
BENCHMARK(BM_OneMessageMoves)->Arg(messageCount)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state)
{
    const QList<Email> emails = sampleEmails();
    for (auto _ : state) {
        EmailListModel model;
        model.setEmails(emails);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// Cards scrolled by again: each card made asks for its preview, which reads
// where the mail service cut the preview from the message's body. Per card.
void BM_CardPreviewAgain(benchmark::State& state)
{
    constexpr int cards = 200;
    QList<Email> emails = sampleEmails();
    const QString paragraph = u"<p>A good deal more that a reader would find in a real message of a few "
                              u"paragraphs, past the words the mail service kept for its preview.</p>\n"_s;
    for (Email& email : emails)
        email.body = u"<p>"_s + email.snippet + u" and then some.</p>\n"_s + paragraph.repeated(12);
    EmailListModel model;
    model.setEmails(emails);
    const auto readPreviews = [&model] {
        for (int row = 0; row < cards; ++row)
            benchmark::DoNotOptimize(model.data(model.index(row), EmailListModel::SnippetRole));
    };
    readPreviews();
    for (auto _ : state)
        readPreviews();
    state.SetItemsProcessed(state.iterations() * cards);
}
BENCHMARK(BM_CardPreviewAgain)->Unit(benchmark::kMicrosecond);

double threadCpuMs()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
}

// Runs the event loop for `ms` milliseconds.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A long list handed over as a reload does, then again with one message
// changed: the main thread's CPU time for both until the list has settled
// (its search and sort texts worked out), event loop included.
void BM_LongListInBackground(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const EmailList first(sampleEmails(count));
    const EmailList second = [&first, count] {
        EmailList list = first;
        Email changed = list.at(count / 2);
        changed.subject = u"Changed"_s;
        list.replace(count / 2, std::make_shared<const Email>(changed));
        return list;
    }();
    double cpu = 0;
    for (auto _ : state) {
        EmailListModel model;
        const double before = threadCpuMs();
        for (const EmailList* list : {&first, &second}) {
            model.setEmailsInBackground(*list);
            while (!model.emails().isSameListAs(*list))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            // Long enough for the texts worked out between events to be done.
            spin(1500);
        }
        cpu += threadCpuMs() - before;
    }
    state.counters["mainCpuMs"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LongListInBackground)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return qm::bench::runChosenBenchmarks(argc, argv);
}
