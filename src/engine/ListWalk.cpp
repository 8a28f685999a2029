/*
 * Walks the article list page by page, starting each article that is neither in the backup nor met
 * earlier in the walk, until a page fails, is empty or repeats the last one, or the stop address
 * turns up.
 */
#include "ListWalk.h"

#include "ListScraper.h"
#include "RunObserver.h"

namespace quelmark {

WalkOutcome WalkList(const WalkRules &rules, RunObserver &log)
{
    WalkOutcome walk;
    QSet<QString> passed;
    QString previousFirst;
    for (int page = 1;; ++page) {
        const QString address = ListPageAddress(rules.stem, page);
        FetchResult fetched;
        const QStringList list = GetURLS(address, rules.limits, &fetched);
        if (!fetched.ok) {
            walk.end = WalkEnd::ListPageFailed;
            walk.failure = QStringLiteral("文章列表下载失败：%1（%2）").arg(address, fetched.error);
            return walk;
        }
        ++walk.pagesRead;
        if (list.isEmpty()) {
            walk.end = WalkEnd::EmptyPage;
            return walk;
        }
        if (list.first() == previousFirst) {
            walk.end = WalkEnd::RepeatedPage;
            return walk;
        }
        previousFirst = list.first();
        if (page == 1)
            walk.newest = list.first();
        int newOnPage = 0;
        for (const QString &article : list) {
            if (article == rules.lastURL) {
                // The page is reported here as well, since this return skips the report after the
                // loop.
                log.ListPageRead(page, newOnPage);
                walk.end = WalkEnd::StopAddress;
                return walk;
            }
            // Skipped articles are recorded too, so seen keeps the full list order, repeats
            // included.
            walk.seen.append(article);
            if (rules.inBackup.contains(article) || passed.contains(article))
                continue;
            passed.insert(article);
            // started maps a start number to a position in seen: for a, b, c with b in the backup
            // it holds 0 and 2, and c is started as number 1.
            walk.started.append(int(walk.seen.size() - 1));
            rules.startArticle(article, int(walk.started.size() - 1));
            ++newOnPage;
        }
        log.ListPageRead(page, newOnPage);
    }
}

} // namespace quelmark
