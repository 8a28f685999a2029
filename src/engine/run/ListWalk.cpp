#include "ListWalk.h"

#include "ListReadAhead.h"
#include "ListScraper.h"
#include "RunObserver.h"
#include "ServiceHosts.h"

#include <algorithm>

namespace quelmark {
namespace {

// How many list pages may be in flight ahead of the one the walk examines. Every request costs
// a round trip on the network; this many overlap.
constexpr int maxPagesAhead = 8;

}  // namespace

WalkOutcome WalkList(const WalkRules &rules, RunObserver &log)
{
    WalkOutcome walk;
    // Articles are compared by ArticleKey: one the service names by https now may be held, or be
    // the stop address, under the http address it had before.
    const QByteArray &baseHost = rules.limits.baseHost;
    const QString stopKey = ArticleKey(rules.lastURL, baseHost);
    QSet<QString> held;
    for (const QString &address : rules.inBackup)
        held.insert(ArticleKey(address, baseHost));
    QSet<QString> passed;
    QString previousFirst;
    // The pages are examined one by one, in order, exactly as if each were fetched only when its
    // turn came; they are merely requested earlier. One page ahead at first; twice as many after
    // every page that was all new articles (a first run, or a long absence), up to the bound.
    // A page that ends the walk asks for nothing more.
    ListReadAhead pages(rules.stem, rules.limits);
    int ahead = 1;
    qsizetype fullPage = 0;
    for (int page = 1;; ++page) {
        // The pages after this one go to the pool; this one, when it was not asked for ahead (page
        // 1), is fetched here, on the connection the home page left open.
        if (rules.pace)
            rules.pace();
        for (int n = page + 1; n <= page + ahead; ++n)
            pages.request(n);
        const QString address = ListPageAddress(rules.stem, page);
        const ListReadAhead::Page read = pages.take(page);
        const FetchResult &fetched = read.fetched;
        const QStringList &list = read.list;
        if (!fetched.ok) {
            walk.end = WalkEnd::ListPageFailed;
            walk.failure = QStringLiteral("文章列表下载失败：%1（%2）").arg(address, fetched.error);
            return walk;
        }
        ++walk.pagesRead;
        // The page's first address: entries without one name no article (see below).
        const auto first = std::find_if(list.begin(), list.end(), [](const QString &a) { return !a.isEmpty(); });
        if (list.isEmpty()) {
            walk.end = WalkEnd::EmptyPage;
            return walk;
        }
        if (first != list.end() && *first == previousFirst) {
            walk.end = WalkEnd::RepeatedPage;
            return walk;
        }
        if (first != list.end())
            previousFirst = *first;
        if (page == 1)
            fullPage = list.size();
        int newOnPage = 0;
        for (const QString &article : list) {
            // An entry without an address (a title span with no href after it) names no article:
            // it is said once and passed over. It never matches the stop address, not even an
            // empty one, or a first run would end there and never reach the articles after it.
            if (article.isEmpty()) {
                log.AddLogLine(QStringLiteral("文章列表中有一篇文章没有地址，已跳过：%1").arg(address));
                continue;
            }
            if (walk.newest.isEmpty())
                walk.newest = article;  // the first address of list page 1 (or of the first that has one)
            const QString key = ArticleKey(article, baseHost);
            if (key == stopKey) {
                log.ListPageRead(page, newOnPage);
                walk.end = WalkEnd::StopAddress;
                return walk;
            }
            walk.seen.append(article);
            if (held.contains(key) || passed.contains(key))
                continue;
            passed.insert(key);
            walk.started.append(int(walk.seen.size() - 1));
            rules.startArticle(article, int(walk.started.size() - 1));
            ++newOnPage;
        }
        log.ListPageRead(page, newOnPage);
        ahead = newOnPage == fullPage ? std::min(ahead * 2, maxPagesAhead) : 1;
    }
}

}  // namespace quelmark
