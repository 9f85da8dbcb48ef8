// Encoding and decoding of message records at the scale of a full mail cache
// (10,000 messages with realistic bodies), plus the copy, sort and compare
// work that lists do on the same records.

#include "models/Email.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr int messageCount = 10'000;

// The length is a minimum, since the text ends with a whole word and its separator. Asked for 50,
// the last word starts at 49 at the latest and, with "quarterly" and a full stop and newline, ends
// at 60, within the 16 spare characters reserved.
QString paragraphText(QRandomGenerator& random, int length)
{
    static const QStringList words{u"meeting"_s, u"invoice"_s,  u"quarterly"_s, u"schedule"_s, u"please"_s,
                                   u"review"_s,  u"attached"_s, u"thanks"_s,    u"tomorrow"_s, u"project"_s,
                                   u"update"_s,  u"Grüße"_s,    u"café"_s,      u"deadline"_s, u"the"_s};
    QString text;
    text.reserve(length + 16);
    while (text.size() < length) {
        text += words.at(random.bounded(words.size()));
        text += random.bounded(12) == 0 ? u".\n"_s : u" "_s;
    }
    return text;
}

QList<Email> makeEmails()
{
    // The fixed seed, account and start date give the same records on every run, so figures can be
    // compared between runs.
    QRandomGenerator random(20250101);
    const QUuid account = QUuid::fromString(u"0f8fad5b-d9cb-469f-a165-70867728950e"_s);
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    QList<Email> emails;
    emails.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        Email e;
        // The number is padded to eight digits, so message 42 gets 00000042 and all ids have the
        // same length.
        e.id = u"AAMkAGI2TG93AAA%1="_s.arg(i, 8, 10, QChar(u'0'));
        e.subject = paragraphText(random, 50);
        e.from = {u"Sender %1"_s.arg(i % 300), u"sender%1@example.com"_s.arg(i % 300)};
        e.to = {{u"Ann Example"_s, u"ann@example.com"_s}};
        if (i % 3 == 0)
            e.cc = {{std::nullopt, u"team@example.com"_s}};
        e.body = paragraphText(random, 2000);
        e.snippet = e.body.left(200);
        // Dates rise by 613 seconds a message with no ties. BM_CopySortCompareEmails relies on
        // this: newest first is then exactly this list reversed.
        e.receivedDate = start.addSecs(qint64(i) * 613);
        // Every fifth message has no category, so the absent value is encoded and decoded too.
        e.category = i % 5 == 0 ? std::optional<QString>() : std::optional(u"Work"_s);
        e.secondaryLabels = {SecondaryLabel::finance, SecondaryLabel::receipts};
        e.isRead = i % 2 == 0;
        e.labels = {u"Quillmarsh-Work"_s};
        e.providerAccountId = account;
        e.inInbox = true;
        // Four messages in a row share a conversation: 0 to 3 are in conv-0, 4 to 7 in conv-1.
        e.conversationId = u"conv-%1"_s.arg(i / 4);
        e.messageId = u"<%1@mail.example.com>"_s.arg(i);
        e.returnPath = u"bounce@example.com"_s;
        e.authenticationResults = u"spf=pass smtp.mailfrom=example.com; dkim=pass header.d=example.com"_s;
        e.extractedLinkDomains = {u"example.com"_s, u"tracking.example.net"_s};
        if (i % 10 == 0)
            e.phishingSignals = {{PhishingSignalType::urgencyLanguage, PhishingSeverity::medium, u"Urgent wording"_s}};
        // Uses the same test as the signals above, so a message has a risk exactly when it has a
        // signal.
        e.phishingRisk = i % 10 == 0 ? PhishingRisk::low : PhishingRisk::none;
        emails.append(e);
    }
    return emails;
}

const QList<Email>& emails()
{
    // Built on the first call and then shared. The benchmarks call this before their loops, so
    // making the records is not timed.
    static const QList<Email> all = makeEmails();
    return all;
}

QByteArray encodeAll(const QList<Email>& list)
{
    QJsonArray array;
    for (const Email& e : list)
        array.append(e.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<Email> decodeAll(const QByteArray& bytes)
{
    // Bytes that don't parse give a null document and so an empty list, not an error; the round
    // trip below catches that by its size check.
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    QList<Email> list;
    list.reserve(array.size());
    for (const QJsonValue& value : array)
        list.append(Email::fromJson(value.toObject()));
    return list;
}

void BM_EncodeEmails(benchmark::State& state)
{
    const QList<Email>& list = emails();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeAll(list));
    state.SetItemsProcessed(state.iterations() * list.size());
}

void BM_DecodeEmails(benchmark::State& state)
{
    // Encoded once outside the loop, so only decoding is timed.
    const QByteArray bytes = encodeAll(emails());
    state.counters["document_MB"] = double(bytes.size()) / 1e6;
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeAll(bytes));
    state.SetItemsProcessed(state.iterations() * messageCount);
}

void BM_EncodeDecodeEmails(benchmark::State& state)
{
    const QList<Email>& list = emails();
    for (auto _ : state) {
        const QList<Email> decoded = decodeAll(encodeAll(list));
        // The sizes are compared first because first() must not be called on an empty list. Only
        // the first record is compared in full, which keeps the check small beside the coding.
        if (decoded.size() != list.size() || decoded.first() != list.first())
            state.SkipWithError("round trip changed the records");
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

// What list screens do: copy every record, sort by date, compare.
void BM_CopySortCompareEmails(benchmark::State& state)
{
    const QList<Email>& list = emails();
    for (auto _ : state) {
        // Records are appended one by one because assigning the whole list would only share its
        // data and copy no record.
        QList<Email> copy;
        copy.reserve(list.size());
        for (const Email& e : list)
            copy.append(e);
        std::sort(copy.begin(), copy.end(),
                  [](const Email& a, const Email& b) { return a.receivedDate > b.receivedDate; });
        // The copy is newest first and the source oldest first, so it is read backwards to line
        // up. As the records match, the comparison runs through all of them instead of stopping
        // early.
        benchmark::DoNotOptimize(std::equal(copy.rbegin(), copy.rend(), list.begin()));
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

void BM_HashEmails(benchmark::State& state)
{
    const QList<Email>& list = emails();
    for (auto _ : state) {
        // Adding up the hashes makes the result depend on each one, so none can be optimised away;
        // overflow of the unsigned sum merely wraps.
        size_t sum = 0;
        for (const Email& e : list)
            sum += qHash(e);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * list.size());
}

} // namespace

BENCHMARK(BM_EncodeEmails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEmails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDecodeEmails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySortCompareEmails)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashEmails)->Unit(benchmark::kMillisecond);

// Supplies main() without an application object, which suffices because nothing here runs an event
// loop.
BENCHMARK_MAIN();
