// The scrapers' cost against page size: a list page of 1,000 and 10,000 title spans, an article
// of 0.5 and 5 MB. Linear means the time per byte stays the same as the page grows.
#include "ArticleFromReply.h"
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "ListScraper.h"

#include <benchmark/benchmark.h>

using namespace quelmark;

namespace {

// Each number is padded to six digits, so span 7 gives blog_4a5b6c01000007: addresses stay
// distinct and every span has the same length, which makes the page grow strictly with the count.
QString listPage(int spans)
{
    QString page = QStringLiteral("<html><body><div class=\"articleList\">\n");
    for (int i = 0; i < spans; ++i)
        page += QStringLiteral("<div class=\"articleCell\"><span class=\"atc_title\"><a title=\"\" target=\"_blank\" "
                               "href=\"http://blog.sina.com.cn/s/blog_4a5b6c01%1.html\">第%1篇</a></span></div>\n")
                    .arg(i, 6, 10, QLatin1Char('0'));
    return page + QStringLiteral("</div></body></html>\n");
}

QString articlePage(qsizetype bytes)
{
    QString body;
    const QString line = QStringLiteral("<p>春天来了 <img src=\"x.jpg\" /> the quick brown fox.</p>\n");
    // Size is counted as QString holds it, two bytes per UTF-16 unit; whole lines are added, so
    // the body ends at or just past the limit.
    while (body.size() * 2 < bytes)
        body += line;
    return QStringLiteral("<html><head><title>题目_博客_新浪博客</title></head><body>"
                          "<div id=\"articlebody\" class=\"artical\"><h2>题目</h2><div class=\"turnBoxzz\">x</div>"
                          "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">")
        + body + QStringLiteral("</div><div class=\"shareUp\">s</div></body></html>");
}

void articleAddresses(benchmark::State &state)
{
    const QString page = listPage(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ArticleAddresses(page));
    // size() counts UTF-16 units, hence the doubling to get bytes.
    state.SetBytesProcessed(state.iterations() * page.size() * 2);
    state.SetComplexityN(state.range(0));
}
// Fits both timings to a straight line; a large RMS in the report means the cost isn't linear.
BENCHMARK(articleAddresses)->Arg(1'000)->Arg(10'000)->Complexity(benchmark::oN);

void getContent(benchmark::State &state)
{
    const QByteArray page = articlePage(state.range(0)).toUtf8();
    const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeArticle(page, {1, placeholder}).page.joined());
    state.SetBytesProcessed(state.iterations() * page.size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(getContent)->Arg(500'000)->Arg(5'000'000)->Complexity(benchmark::oN);

}  // namespace

// Supplies main, which runs what the BENCHMARK lines registered during static initialisation.
BENCHMARK_MAIN();
