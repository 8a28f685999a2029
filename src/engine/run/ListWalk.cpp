#include "ListWalk.h"

#include "ListReadAhead.h"
#include "ListScraper.h"
#include "RunObserver.h"

#include <algorithm>
#include <limits>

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
    const ServiceHosts &hosts = rules.hosts;
    const QString stopKey = ArticleKey(rules.lastURL, hosts);
    // Shared with the rules' set until an address in it is not its own key (a hundred thousand
    // keys are not hashed again for nothing).
    QSet<QString> held = rules.inBackup;
    for (const QString &address : rules.inBackup) {
        if (QString key = ArticleKey(address, hosts); key != address) {
            held.remove(address);
            held.insert(std::move(key));
        }
    }
    QSet<QString> met;  // the key of every address read on a list page of this walk
    // An article pinned to the head of every page is page 1's first address, and so the stop
    // address after every run: met first, it would end every later run before the articles
    // published after it. A stop address first on page 1 with an article after it that the
    // backup does not hold is taken as pinned: the walk passes it, and ends instead at the
    // first article the backup holds. (Without a pin, the articles after the stop are older
    // ones, all held: the walk ends at the stop as always.)
    bool pinnedStop = false;
    QString previousFirst;
    // The pages are examined one by one, in order, exactly as if each were fetched only when its
    // turn came; they are merely requested earlier. One page ahead; twice as many after every
    // page that was all new articles (a long absence), up to the bound. Without a stop address
    // (a first run, or config.ini deleted) the walk reads every page up to the count the pager
    // shows, unless the list ends short of it, so it asks for the whole bound ahead from page 1
    // on: the same pages, sooner (with list page 1 alone in at 3 L, only its own articles would
    // be known, and the connections would wait for the next pages in the second round).
    // Only a page that the walk will go on to is asked for: none past the end the pager shows,
    // none once the walk has ended.
    ListReadAhead pages(rules.stem, rules.limits);
    const bool toTheEnd = rules.lastURL.isEmpty();
    int ahead = toTheEnd ? maxPagesAhead : 1;  // doubled by every page of new articles alone
    qsizetype fullPage = 0;
    for (int page = 1;; ++page) {
        if (rules.pace)
            rules.pace();
        const QString address = ListPageAddress(rules.stem, page);
        walk.lastPage = address;
        const ListReadAhead::Page read = pages.take(page);
        const Status &fetched = read.fetched;
        const QStringList &list = read.list;
        if (read.turnedAway) {
            walk.end = WalkEnd::TurnedAway;
            return walk;
        }
        if (!fetched) {
            walk.end = WalkEnd::ListPageFailed;
            walk.listFetched = Failure{QStringLiteral("文章列表下载失败：%1（%2）").arg(address, fetched.error())};
            return walk;
        }
        ++walk.pagesRead;
        // The page's first address: entries without one name no article (see below).
        const auto first = std::find_if(list.begin(), list.end(), [](const QString &a) { return !a.isEmpty(); });
        if (list.isEmpty()) {
            walk.end = WalkEnd::EmptyPage;
            return walk;
        }
        const bool sameFirst = first != list.end() && *first == previousFirst;
        if (first != list.end())
            previousFirst = *first;
        if (page == 1)
            fullPage = list.size();

        // Whether the walk goes on past this page is known from its addresses alone, so the pages
        // after it are asked for before its workers start.
        // The articles this page gives workers, and whether it names any the walk has not met.
        bool stops = false;
        QSet<QString> unmet;
        qsizetype toStart = 0;
        if (page == 1 && first != list.end() && ArticleKey(*first, hosts) == stopKey) {
            const auto next = std::find_if(first + 1, list.end(), [](const QString &a) { return !a.isEmpty(); });
            pinnedStop
                = next != list.end() && !held.contains(ArticleKey(*next, hosts)) && ArticleKey(*next, hosts) != stopKey;
        }
        for (const QString &a : list) {
            if (a.isEmpty())
                continue;
            const QString key = ArticleKey(a, hosts);
            stops = stops || (pinnedStop ? key != stopKey && held.contains(key) : key == stopKey);
            if (!met.contains(key) && !unmet.contains(key)) {
                unmet.insert(key);
                toStart += held.contains(key) ? 0 : 1;
            }
        }
        const bool bringsNew = !unmet.isEmpty();
        // The service repeats its last page past the end. A page that merely begins as the one
        // before it is no such repeat when it brings articles the walk has not met: an article
        // pinned to the head of every page would otherwise end the walk at page 2, and the stop
        // address would keep the articles after it out of every later run too.
        if (sameFirst && !bringsNew) {
            walk.end = WalkEnd::RepeatedPage;
            return walk;
        }
        const int last = read.shownPages > 0 ? read.shownPages : std::numeric_limits<int>::max();
        const int bound = std::min(last, rules.maxListPages);
        if (!toTheEnd)
            ahead = toStart == fullPage ? std::min(ahead * 2, maxPagesAhead) : 1;
        if (!stops && bringsNew) {
            // Without a count there is no telling where the list ends: only the next page, which
            // the walk reads whatever it brings.
            const int reach = read.shownPages > 0 ? ahead : 1;
            for (int n = page + 1; n <= std::min(page + reach, bound); ++n)
                pages.request(n);
        }

        int newOnPage = 0;
        for (qsizetype entry = 0; entry < list.size(); ++entry) {
            const QString &article = list[entry];
            // An entry without an address (a title span with no href after it) names no article:
            // it is said once and passed over. It never matches the stop address, not even an
            // empty one, or a first run would end there and never reach the articles after it.
            if (article.isEmpty()) {
                log.addLogLine(QStringLiteral("文章列表中有一篇文章没有地址，已跳过：%1").arg(address));
                continue;
            }
            if (!walk.newest)
                walk.newest = article;
            const QString key = ArticleKey(article, hosts);
            if (pinnedStop ? key != stopKey && held.contains(key) : key == stopKey) {
                log.listPageRead(page, newOnPage);
                walk.end = WalkEnd::StopAddress;
                return walk;
            }
            walk.seen.append({article, page, int(entry + 1)});
            const bool firstMeeting = !met.contains(key);
            if (firstMeeting)
                met.insert(key);
            if (held.contains(key)) {
                walk.alreadyInBackup += firstMeeting ? 1 : 0;
                continue;
            }
            if (!firstMeeting)
                continue;
            ArticleInRun &started = walk.seen.last();
            started.number = ++walk.started;
            rules.startArticle(started);
            ++newOnPage;
        }
        log.listPageRead(page, newOnPage);
        // A page of addresses the walk has all met, or of entries without any, is no page of a
        // list that goes on: a list that goes round would be walked for good.
        if (!bringsNew) {
            log.addLogLine(
                QStringLiteral(
                    "文章列表第 %1 页没有新的文章地址（都已在前面的列表页中读到，或没有地址），列表到此为止：%2")
                    .arg(page)
                    .arg(address));
            walk.end = WalkEnd::NoNewAddress;
            return walk;
        }
        if (page >= last) {
            walk.end = WalkEnd::LastPage;
            return walk;
        }
        if (page >= rules.maxListPages) {
            walk.end = WalkEnd::PageCeiling;
            return walk;
        }
    }
}

}  // namespace quelmark
