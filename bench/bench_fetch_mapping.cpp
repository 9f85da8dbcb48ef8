/*
 * Times how long a page of made-up mail takes to go from raw JSON bytes to mapped messages, for
 * Microsoft Graph and for Gmail, next to a bare QJsonDocument parse of the same bytes. The pages
 * are built before the timed loops, so building them costs nothing in the results. Graph's input
 * is one document holding the whole page, Gmail's a list of separate documents, and one iteration
 * covers a full page either way. At the end main gives the reporter pairs of benchmark names, from
 * which the map and decode times are set against the parse times.
 */
#include "BenchRatios.h"

#include "services/mail/gmail/GmailMessageMapper.h"
#include "services/mail/graph/Office365MessageMapper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

constexpr int pageSize = 500;
const QUuid accountId = QUuid::fromString(u"6F1C2B7E-3D4A-4C5B-9E8F-0A1B2C3D4E5F"_s);

// A newsletter-sized HTML body (about 6 KB) with a dozen links.
QString htmlBody(int index)
{
    QString body = u"<html><body><table width=\"600\"><tr><td>"_s;
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
        // Index 3 and paragraph 0 give "update 3.0", so the text differs between messages and
        // between paragraphs.
        body += u"<p>Dear customer, here is update %1.%2 on your order and our latest offers. "
                "Read the full story on our site and tell us what you think.</p>"_s.arg(index)
                    .arg(paragraph);
        // One arg call fills both places marked %2: index 9 and paragraph 4 give
        // shop2.example/item/4 with the text "Item 4".
        body += u"<a href=\"https://shop%1.example/item/%2?utm_source=mail&amp;utm_medium=email\">Item %2</a>"_s
                    .arg(index % 7)
                    .arg(paragraph);
    }
    return body + u"</td></tr></table></body></html>"_s;
}

QJsonObject header(const QString& name, const QString& value)
{
    return {{u"name"_s, name}, {u"value"_s, value}};
}

// Shared by both providers, which use the same name and value pairs. Gmail's builder appends From,
// To and Subject, which Graph carries as fields of their own.
QJsonArray typicalHeaders(int index)
{
    return {header(u"Message-ID"_s, u"<m%1@shop.example>"_s.arg(index)),
            header(u"Return-Path"_s, u"<bounce@sendgrid.net>"_s),
            header(u"Authentication-Results"_s, u"mx.example; spf=pass; dkim=pass; dmarc=pass"_s),
            header(u"X-Mailer"_s, u"Mailer 1.0"_s)};
}

QByteArray graphPage()
{
    QJsonArray value;
    for (int i = 0; i < pageSize; ++i) {
        const QJsonObject sender{{u"emailAddress"_s, QJsonObject{{u"name"_s, u"Shop Team"_s},
                                                                 {u"address"_s, u"news@shop%1.example"_s.arg(i % 7)}}}};
        // The minute is padded to two digits to stay a valid ISO time: i = 65 gives 10:05:00. It
        // wraps every 60 messages, so times repeat and the page is not sorted by date.
        value.append(QJsonObject{
            {u"id"_s, u"AAMkAGYyOTI1Yzc5LTFlZjctNDlhYy1hMWQz%1AAA="_s.arg(i)},
            {u"subject"_s, u"Weekly picks %1"_s.arg(i)},
            {u"from"_s, sender},
            {u"toRecipients"_s, QJsonArray{sender}},
            {u"bodyPreview"_s, u"Dear customer, here is update"_s},
            {u"receivedDateTime"_s, u"2024-05-01T10:%1:00Z"_s.arg(i % 60, 2, 10, QChar(u'0'))},
            {u"isRead"_s, i % 2 == 0},
            {u"hasAttachments"_s, false},
            {u"body"_s, QJsonObject{{u"contentType"_s, u"html"_s}, {u"content"_s, htmlBody(i)}}},
            {u"categories"_s, QJsonArray{u"Quillmarsh-Shopping"_s, u"QM-Marketing"_s}},
            {u"conversationId"_s, u"conv-%1"_s.arg(i)},
            {u"internetMessageHeaders"_s, typicalHeaders(i)},
            {u"singleValueExtendedProperties"_s,
             QJsonArray{QJsonObject{{u"id"_s, u"Integer 0x1081"_s}, {u"value"_s, u"261"_s}}}},
        });
    }
    return QJsonDocument(QJsonObject{{u"value"_s, value}}).toJson(QJsonDocument::Compact);
}

// 500 messages in the full format, each as its own answer body.
QList<QByteArray> gmailMessages()
{
    QList<QByteArray> messages;
    for (int i = 0; i < pageSize; ++i) {
        const QByteArray html = htmlBody(i).toUtf8();
        const QByteArray plain = "Dear customer, here is update " + QByteArray::number(i);
        // Gmail sends body data in the URL-safe base64 alphabet without padding, so the two bytes
        // "De" become "RGU" rather than "RGU=". The result is plain ASCII, which makes fromLatin1
        // lossless.
        const auto data = [](const QByteArray& bytes) {
            return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        QJsonArray headers = typicalHeaders(i);
        // The comma inside the quotes belongs to the display name, while the one in To below
        // separates two recipients, so the input holds both cases.
        headers.append(header(u"From"_s, u"\"Shop, Team\" <news@shop%1.example>"_s.arg(i % 7)));
        headers.append(header(u"To"_s, u"Ada <ada@example.org>, team@example.org"_s));
        headers.append(header(u"Subject"_s, u"Weekly picks %1"_s.arg(i)));
        const QJsonObject payload{
            {u"mimeType"_s, u"multipart/alternative"_s},
            {u"headers"_s, headers},
            {u"parts"_s,
             QJsonArray{
                 QJsonObject{{u"mimeType"_s, u"text/plain"_s}, {u"body"_s, QJsonObject{{u"data"_s, data(plain)}}}},
                 QJsonObject{{u"mimeType"_s, u"text/html"_s}, {u"body"_s, QJsonObject{{u"data"_s, data(html)}}}}}},
        };
        // Gmail gives internalDate as a string of milliseconds since 1970. These start at
        // 2024-05-01 10:00 UTC, one millisecond apart. Label_7 has to match the key in
        // gmailMapPage's label map.
        const QJsonObject message{{u"id"_s, u"18f2a7c3d9e4%1"_s.arg(i)},
                                  {u"threadId"_s, u"18f2a7c3d9e4%1"_s.arg(i)},
                                  {u"labelIds"_s, QJsonArray{u"INBOX"_s, u"UNREAD"_s, u"Label_7"_s}},
                                  {u"snippet"_s, u"Dear customer"_s},
                                  {u"internalDate"_s, QString::number(1714557600000LL + i)},
                                  {u"payload"_s, payload}};
        messages.append(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }
    return messages;
}

void graphBareParse(benchmark::State& state)
{
    const QByteArray page = graphPage();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(page));
    // Total bytes over all iterations, from which the library reports a throughput.
    state.SetBytesProcessed(state.iterations() * page.size());
}

void graphMapPage(benchmark::State& state)
{
    const QByteArray page = graphPage();
    // Read once, outside the loop, so that the clock call is not timed and each iteration maps
    // with the same time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto _ : state)
        benchmark::DoNotOptimize(Office365MessageMapper::parsePage(page, accountId, u"me@example.org"_s, now));
    state.SetBytesProcessed(state.iterations() * page.size());
}

void gmailBareParse(benchmark::State& state)
{
    const QList<QByteArray> messages = gmailMessages();
    for (auto _ : state) {
        for (const QByteArray& message : messages)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(message));
    }
}

// The message records alone, without mapping them: the JSON reader's share.
void gmailDecodePage(benchmark::State& state)
{
    const QList<QByteArray> messages = gmailMessages();
    for (auto _ : state) {
        for (const QByteArray& message : messages)
            benchmark::DoNotOptimize(GmailMessage::decode(message));
    }
}

// Includes the decoding, so the mapper's own share is this time less that of gmailDecodePage.
void gmailMapPage(benchmark::State& state)
{
    const QList<QByteArray> messages = gmailMessages();
    const GmailMessageMapper::LabelMap labels{{u"Label_7"_s, u"Quillmarsh-Shopping"_s}};
    for (auto _ : state) {
        for (const QByteArray& message : messages)
            benchmark::DoNotOptimize(GmailMessageMapper::map(GmailMessage::decode(message), accountId, labels));
    }
}

} // namespace

// Each side of a ratio runs several times, its runs shuffled among the
// others' (see main), so that both sides meet the same load.
BENCHMARK(graphBareParse)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(graphMapPage)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(gmailBareParse)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(gmailDecodePage)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(7);
BENCHMARK(gmailMapPage)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(7);

int main(int argc, char** argv)
{
    std::vector<char*> arguments(argv, argv + argc);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name and ahead of the caller's arguments, so the same flag
    // given on the command line is read later and wins.
    arguments.insert(arguments.begin() + 1, interleaved);
    // Counted after the insertion; Initialize takes out the flags it recognises and lowers the
    // count.
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    // The second and third strings must equal the registered function names, so renaming a
    // benchmark means changing them here too.
    bench::RatioReporter reporter({{"Graph page map / parse", "graphMapPage", "graphBareParse", 0},
                                   {"Gmail page decode / parse", "gmailDecodePage", "gmailBareParse", 0},
                                   {"Gmail page map / parse", "gmailMapPage", "gmailBareParse", 2.5}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
