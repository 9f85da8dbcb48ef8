#include "services/content/LinkExtractionService.h"
#include "services/phishing/PhishingDetectionService.h"

#include <benchmark/benchmark.h>

using namespace qm;
using namespace Qt::StringLiterals;

namespace {

// A newsletter-sized HTML body (about 6 KB) with links, images and wording.
QString realisticBody(int index)
{
    QString body = u"<html><body><table width=\"600\"><tr><td>"_s;
    for (int paragraph = 0; paragraph < 12; ++paragraph) {
        body += u"<p>Dear customer, here is update %1.%2 on your order and our latest offers. "
                "Read the full story on our site and tell us what you think.</p>"_s.arg(index)
                    .arg(paragraph);
        body += u"<a href=\"https://shop%1.example/item/%2?utm_source=mail&amp;utm_medium=email\">Item %2</a>"_s
                    .arg(index % 7)
                    .arg(paragraph);
        body += u"<img src=\"https://cdn.shop%1.example/img/%2.png\" width=\"120\" alt=\"\">"_s.arg(index % 7).arg(
            paragraph);
    }
    if (index % 5 == 0)
        body += u"<p>Your account has been suspended. Verify your identity within 24 hours.</p>"
                "<a href=\"https://bit.ly/x%1\">Restore</a>"_s.arg(index);
    body += u"<img src=\"https://t.example/o.gif\" width=\"1\" height=\"1\"></td></tr></table></body></html>"_s;
    return body;
}

QList<Email> messages()
{
    QList<Email> list;
    for (int i = 0; i < 500; ++i) {
        Email email;
        email.id = QString::number(i);
        email.subject = i % 5 == 0 ? u"Immediate action required"_s : u"Weekly picks %1"_s.arg(i);
        email.from = {i % 3 == 0 ? u"PayPal Service"_s : u"Shop Team"_s, u"news@shop%1.example"_s.arg(i % 7)};
        email.replyTo = u"reply@shop%1.example"_s.arg(i % 7);
        email.returnPath = u"<bounce@sendgrid.net>"_s;
        email.authenticationResults = u"mx.example; spf=pass; dkim=pass; dmarc=pass"_s;
        email.body = realisticBody(i);
        email.extractedLinkDomains = LinkExtractionService::extractLinkDomains(email.body);
        list.append(email);
    }
    return list;
}

void analyse500Messages(benchmark::State& state)
{
    const QList<Email> batch = messages();
    for (auto _ : state) {
        for (const Email& email : batch)
            benchmark::DoNotOptimize(PhishingDetectionService::analyzeEmail(email));
    }
    state.SetItemsProcessed(state.iterations() * batch.size());
}

// One message whose sender and reply-to domains run to a megabyte each: no
// address is that long, so it costs what a real one does.
void analyseHostileSender(benchmark::State& state)
{
    Email email;
    email.id = u"hostile"_s;
    email.subject = u"Immediate action required"_s;
    email.from = {u"PayPal Service"_s, u"service@"_s + QString(1 << 20, u'p') + u".paypa1.com"_s};
    email.replyTo = u"Support <help@"_s + QString(1 << 20, u'r') + u".example>"_s;
    email.body = realisticBody(0);
    email.extractedLinkDomains = LinkExtractionService::extractLinkDomains(email.body);
    for (auto _ : state)
        benchmark::DoNotOptimize(PhishingDetectionService::analyzeEmail(email));
}

} // namespace

BENCHMARK(analyse500Messages)->Unit(benchmark::kMillisecond);
BENCHMARK(analyseHostileSender)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
