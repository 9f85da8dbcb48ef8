#include "services/content/HTMLText.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype megabyte = 1 << 20;

// A megabyte of newsletter markup: tables, styled paragraphs, links, images
// and references.
QString newsletter()
{
    const QString row = u"<tr><td style=\"padding:8px;font-family:Arial\"><p>Spring has arrived: <b>seedlings</b>, "
                        u"tools &amp; planters.</p><img src=\"https://cdn.shop.example/p.jpg\" width=\"600\" alt=\"\">"
                        u"<a href=\"https://shop.example/spring?utm=news\">See more&nbsp;&raquo;</a></td></tr>\n"_s;
    QString html = u"<html><head><style>p{margin:0}</style></head><body><table>"_s;
    while (html.size() < megabyte)
        html += row;
    return html + u"</table></body></html>"_s;
}

// Shapes that make tree-building parsers quadratic, each a megabyte.
QString hostile(int shape)
{
    switch (shape) {
    case 0:
        return u"<b>"_s.repeated(megabyte / 6) + u"</i>"_s.repeated(megabyte / 8);
    case 1:
        return u"<div>x"_s.repeated(megabyte / 6);
    default:
        return u"<td>&amp;&#x27;&notin"_s.repeated(megabyte / 20);
    }
}

void run(benchmark::State& state, const QString& html)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::HTMLText::plainText(html));
    state.SetBytesProcessed(state.iterations() * html.size() * qsizetype(sizeof(QChar)));
}

void BM_newsletterMegabyte(benchmark::State& state)
{
    run(state, newsletter());
}
BENCHMARK(BM_newsletterMegabyte)->Unit(benchmark::kMillisecond);

// Nested unclosed tags closed by stray end tags, unclosed blocks, and cells
// full of references.
void BM_hostileMegabyte(benchmark::State& state)
{
    run(state, hostile(int(state.range(0))));
}
BENCHMARK(BM_hostileMegabyte)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Linear time: the newsletter at 1, 2, 4 and 8 MB.
void BM_newsletterGrowth(benchmark::State& state)
{
    run(state, newsletter().repeated(state.range(0)));
}
BENCHMARK(BM_newsletterGrowth)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
