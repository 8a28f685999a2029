#include "ListWalk.h"

#include "ListDoubts.h"
#include "ListReadAhead.h"
#include "ListScraper.h"
#include "RunObserver.h"

#include <algorithm>
#include <vector>

namespace quelmark {
namespace {

// How many list pages may be in flight ahead of the one the walk examines. Every request costs
// a round trip on the network; this many overlap.
constexpr int maxPagesAhead = 8;

// The first entry of [from, to) that has an address: entries without one name no article.
QStringList::const_iterator firstAddress(QStringList::const_iterator from, QStringList::const_iterator to)
{
    return std::find_if(from, to, [](const QString &a) { return !a.isEmpty(); });
}

// What a list page's addresses say before any of its articles is given a worker: whether the
// walk goes on past it is known from them alone, so the pages after it are asked for first.
struct PageSurvey {
    bool sameFirst = false;   // it begins as the page before it
    bool stops = false;       // it holds the article the walk ends at
    bool bringsNew = false;   // it names an article the walk has not met on an earlier page
    qsizetype toStart = 0;    // the articles it gives workers
    qsizetype metBefore = 0;  // the articles it names that an earlier page named (a pinned head aside)
};

// One walk of the list: its pages examined one by one, in order, exactly as if each were
// fetched only when its turn came; they are merely requested earlier (see askAhead).
class Walk {
public:
    Walk(const WalkRules &rules, RunObserver &log)
        : rules(rules)
        , log(log)
        , stopKey(ArticleKey(rules.lastURL, rules.hosts))
        , held(heldKeys(rules))
        , pageAddress(pageAddressOf(rules))
        , pages(pageAddress, rules.limits)
        , toTheEnd(rules.lastURL.isEmpty() || rules.wholeList)
        , ahead(toTheEnd ? maxPagesAhead : 1)
    {
    }

    WalkOutcome run()
    {
        for (int page = 1;; ++page) {
            if (const std::optional<WalkEnd> end = readPage(page)) {
                outcome.end = *end;
                break;
            }
        }
        checkHead();
        return std::move(outcome);
    }

private:
    static std::function<QString(int)> pageAddressOf(const WalkRules &rules)
    {
        if (rules.pageAddress)
            return rules.pageAddress;
        return [stem = rules.stem](int n) { return ListPageAddress(stem, n); };
    }

    // Articles are compared by ArticleKey: one the service names by https now may be held, or be
    // the stop address, under the http address it had before. Shared with the rules' set until
    // an address in it is not its own key (a hundred thousand keys are not hashed again for
    // nothing).
    static QSet<QString> heldKeys(const WalkRules &rules)
    {
        QSet<QString> keys = rules.inBackup;
        for (const QString &address : rules.inBackup) {
            if (QString key = ArticleKey(address, rules.hosts); key != address) {
                keys.remove(address);
                keys.insert(std::move(key));
            }
        }
        return keys;
    }

    // Examines page n; the end of the walk when the walk ends on it.
    std::optional<WalkEnd> readPage(int page)
    {
        if (rules.pace)
            rules.pace();
        const QString address = pageAddress(page);
        outcome.lastPage = address;
        const ListReadAhead::Page read = pages.take(page);
        if (const std::optional<WalkEnd> end = endBeforeSurvey(page, address, read))
            return end;
        const QStringList &list = read.list;
        const PageSurvey survey = surveyPage(page, list);
        if (const std::optional<WalkEnd> end = endAtRepeat(page, survey))
            return end;
        // The pager's count alone ends nothing (it may count too few): the page it counts last
        // must also be shorter than a full page.
        const bool lastCounted = read.shownPages > 0 && page >= read.shownPages && list.size() < fullPage;
        noteNewArticles(page, list, survey);
        askAhead(page, read.shownPages, survey, lastCounted);
        if (startArticles(page, list, address))
            return WalkEnd::StopAddress;
        return endAfterPage(page, address, survey, lastCounted);
    }

    // The end of the walk at page before its addresses are looked at: turned away, not fetched,
    // or empty.
    std::optional<WalkEnd> endBeforeSurvey(int page, const QString &address, const ListReadAhead::Page &read)
    {
        if (read.turnedAway)
            return WalkEnd::TurnedAway;
        if (!read.fetched) {
            outcome.listFetched
                = Failure{QStringLiteral("文章列表下载失败：%1（%2）").arg(address, read.fetched.error())};
            return WalkEnd::ListPageFailed;
        }
        ++outcome.pagesRead;
        noteCount(read.shownPages);
        if (read.list.isEmpty()) {
            // A blog without articles shows one empty page, and its pager may count it.
            if (page > 1)
                noteEndBeforeCount(page);
            return WalkEnd::EmptyPage;
        }
        return std::nullopt;
    }

    // The service repeats its last page past the end. A page that merely begins as the one
    // before it is no such repeat when it brings articles the walk has not met: an article
    // pinned to the head of every page would otherwise end the walk at page 2, and the stop
    // address would keep the articles after it out of every later run too.
    std::optional<WalkEnd> endAtRepeat(int page, const PageSurvey &survey)
    {
        if (survey.sameFirst && !survey.bringsNew) {
            noteEndBeforeCount(page);
            return WalkEnd::RepeatedPage;
        }
        // A page that goes on the list and names articles of the pages before it: the list moved
        // down while it was read (articles published at its head). Read in order, that only
        // repeats articles; but pages are read ahead, and one served before the move and the
        // one above it after it leave the articles between them on neither.
        if (survey.bringsNew && survey.metBefore > 0)
            doubt(ListDoubt::Repeats,
                  QStringLiteral("第 %1 页重复了前面列表页中的 %2 篇文章").arg(page).arg(survey.metBefore));
        return std::nullopt;
    }

    // A page that brings new articles is one the end's check reads again (see checkHead).
    void noteNewArticles(int page, const QStringList &list, const PageSurvey &survey)
    {
        if (!survey.bringsNew)
            return;
        ++pagesWithNew;
        lastNewPage = page;
        if (page > 1) {
            firstReads.resize(page);
            for (const QString &a : list) {
                if (!a.isEmpty())
                    firstReads[page - 1].append(a);
            }
        }
    }

    // The end of the walk once page's articles have their workers.
    std::optional<WalkEnd> endAfterPage(int page, const QString &address, const PageSurvey &survey, bool lastCounted)
    {
        // A page of addresses the walk has all met, or of entries without any, is no page of a
        // list that goes on: a list that goes round would be walked for good.
        if (!survey.bringsNew) {
            log.addLogLine(
                QStringLiteral(
                    "文章列表第 %1 页没有新的文章地址（都已在前面的列表页中读到，或没有地址），列表到此为止：%2")
                    .arg(page)
                    .arg(address));
            return WalkEnd::NoNewAddress;
        }
        if (lastCounted)
            return WalkEnd::LastPage;
        if (page >= ceiling())
            return WalkEnd::PageCeiling;
        return std::nullopt;
    }

    // Whether the article of key is where the walk ends. An article pinned to the head of every
    // page is page 1's first address, and so the stop address after every run: met first, it
    // would end every later run before the articles published after it. A stop address first on
    // page 1 with an article after it that the backup does not hold is taken as pinned: the walk
    // passes it, and ends instead at the first article the backup holds. (Without a pin, the
    // articles after the stop are older ones, all held: the walk ends at the stop as always.)
    bool atStop(const QString &key) const { return pinnedStop ? key != stopKey && held.contains(key) : key == stopKey; }

    PageSurvey surveyPage(int page, const QStringList &list)
    {
        PageSurvey survey;
        const auto first = firstAddress(list.begin(), list.end());
        survey.sameFirst = first != list.end() && *first == previousFirst;
        if (first != list.end())
            previousFirst = *first;
        if (page == 1) {
            fullPage = list.size();
            for (const QString &a : list) {
                if (!a.isEmpty())
                    outcome.head.append(a);
            }
        }
        if (page == 1 && first != list.end() && ArticleKey(*first, rules.hosts) == stopKey) {
            const auto next = firstAddress(first + 1, list.end());
            pinnedStop = next != list.end() && !held.contains(ArticleKey(*next, rules.hosts))
                && ArticleKey(*next, rules.hosts) != stopKey;
        }
        QSet<QString> unmet;
        for (auto a = list.begin(); a != list.end(); ++a) {
            if (a->isEmpty())
                continue;
            const QString key = ArticleKey(*a, rules.hosts);
            survey.stops = survey.stops || (!rules.wholeList && atStop(key));
            survey.metBefore += met.contains(key) && !(survey.sameFirst && a == first) ? 1 : 0;
            if (!met.contains(key) && !unmet.contains(key)) {
                unmet.insert(key);
                survey.toStart += held.contains(key) ? 0 : 1;
            }
        }
        survey.bringsNew = !unmet.isEmpty();
        return survey;
    }

    // Asks for the pages after page before its workers start. One page ahead; twice as many
    // after every page that was all new articles (a long absence), up to the bound. Without a
    // stop address to end at (a first run, config.ini deleted, the whole list read), the walk
    // reads every page up to the count the pager shows, unless the list ends short of it, so it
    // asks for the whole bound ahead from page 1 on: the same pages, sooner (with list page 1
    // alone in at 3 L, only its own articles would be known, and the connections would wait for
    // the next pages in the second round). Past the count (a pager that counts too few), or
    // without one, only the next page, which the walk reads whatever it brings. None once the
    // walk ends at this page.
    void askAhead(int page, int shownPages, const PageSurvey &survey, bool lastCounted)
    {
        if (!toTheEnd)
            ahead = survey.toStart == fullPage ? std::min(ahead * 2, maxPagesAhead) : 1;
        if (survey.stops || !survey.bringsNew || lastCounted || page >= ceiling())
            return;
        const int until = std::min(shownPages > page ? std::min(page + ahead, shownPages) : page + 1, ceiling());
        for (int n = page + 1; n <= until; ++n)
            pages.request(n);
    }

    // Gives every new article of the page a worker, in list order; whether the walk ends at the
    // stop address on it.
    bool startArticles(int page, const QStringList &list, const QString &address)
    {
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
            if (!outcome.newest)
                outcome.newest = article;
            const QString key = ArticleKey(article, rules.hosts);
            if (atStop(key)) {
                if (!rules.wholeList) {
                    log.listPageRead(page, newOnPage);
                    return true;
                }
                stopMet = true;
            }
            outcome.seen.append({article, page, int(entry + 1), 0, rules.privateList});
            const bool firstMeeting = !met.contains(key);
            if (firstMeeting)
                met.insert(key);
            if (held.contains(key)) {
                outcome.alreadyInBackup += firstMeeting ? 1 : 0;
                continue;
            }
            if (!firstMeeting)
                continue;
            ArticleInRun &started = outcome.seen.last();
            started.number = rules.firstNumber + outcome.started++;
            rules.startArticle(started);
            ++newOnPage;
            outcome.passedStop += stopMet ? 1 : 0;
        }
        log.listPageRead(page, newOnPage);
        return false;
    }

    // The last page the walk may read. A list whose pager counts exactly the bound, its last page
    // full, ends only where the page after it shows nothing new: that one page more is read.
    int ceiling() const { return rules.maxListPages + (shownCount == rules.maxListPages ? 1 : 0); }

    // The pager's count of a page: one that differs from the page before it says the list
    // changed while it was read.
    void noteCount(int shownPages)
    {
        if (shownPages <= 0)
            return;
        if (shownCount > 0 && shownPages != shownCount)
            doubt(ListDoubt::CountChanged,
                  QStringLiteral("列表页显示的页数从 %1 变成了 %2").arg(shownCount).arg(shownPages));
        shownCount = shownPages;
        highestCount = std::max(highestCount, shownPages);
    }

    // The list ended at page (an empty page, or one again) before the pages its pager counts.
    void noteEndBeforeCount(int page)
    {
        if (page - 1 < highestCount)
            doubt(ListDoubt::EndedBeforeCount,
                  QStringLiteral("列表在第 %1 页就结束了，而列表页显示共 %2 页").arg(page - 1).arg(highestCount));
    }

    void doubt(ListDoubt kind, const QString &detail)
    {
        if (outcome.doubt != ListDoubt::None)
            return;  // the first says enough
        outcome.doubt = kind;
        outcome.doubtDetail = detail;
    }

    // The pages read once more after a walk that went past page 1 (to a page that brought new
    // articles), to see whether the list moved under the walk: an article deleted from a page
    // already read shifts every later page up by one, and the article that slid onto the page
    // before the walk's is never met. Page 1 alone shows a deletion from page 1 only: one from
    // page 2 while the walk is at page 4 leaves page 1 as it was. So every page before the last
    // that brought new articles is read again (the last: nothing after it can slide onto it
    // unseen). Any deletion that made the walk miss an article came before these reads, and
    // shows on the page it was made on.
    void checkHead()
    {
        if (pagesWithNew < 2 || outcome.end == WalkEnd::ListPageFailed || outcome.end == WalkEnd::PageCeiling
            || outcome.end == WalkEnd::TurnedAway || outcome.doubt != ListDoubt::None)
            return;
        ListReadAhead again(pageAddress, rules.limits);
        const int until = std::min<int>(lastNewPage - 1, int(firstReads.size()));
        for (int page = 1; page <= until && outcome.doubt == ListDoubt::None; ++page) {
            const QStringList &first = page == 1 ? outcome.head : firstReads[page - 1];
            if (first.isEmpty())
                continue;
            for (int n = page + 1; n <= std::min(page + maxPagesAhead, until); ++n)
                again.request(n);
            const ListReadAhead::Page read = again.take(page);
            if (read.turnedAway)
                doubt(ListDoubt::HeadNotReadAgain, QStringLiteral("读完列表后，第 %1 页只给作者本人看了").arg(page));
            else if (!read.fetched)
                doubt(ListDoubt::HeadNotReadAgain,
                      QStringLiteral("读完列表后第 %1 页没能再次下载：%2").arg(page).arg(read.fetched.error()));
            else if (!HeadStillAgrees(first, read.list, rules.hosts))
                doubt(ListDoubt::HeadChanged, QStringLiteral("读完列表后，第 %1 页已不是开始时的样子").arg(page));
        }
    }

    const WalkRules &rules;
    RunObserver &log;
    const QString stopKey;
    const QSet<QString> held;
    const std::function<QString(int)> pageAddress;
    ListReadAhead pages;
    const bool toTheEnd;
    int ahead;  // doubled by every page of new articles alone
    WalkOutcome outcome;
    QSet<QString> met;  // the key of every address read on a list page of this walk
    bool pinnedStop = false;
    bool stopMet = false;  // the stop address has been met (rules.wholeList goes on past it)
    QString previousFirst;
    qsizetype fullPage = 0;  // the entries of page 1
    int pagesWithNew = 0;    // pages that named an article no page before them had
    int lastNewPage = 0;     // the last of them
    // The addresses of page n as first read, at n - 1 (page 1's are outcome.head).
    std::vector<QStringList> firstReads;
    int shownCount = 0;    // the latest page count a pager showed
    int highestCount = 0;  // the highest
};

}  // namespace

WalkOutcome WalkList(const WalkRules &rules, RunObserver &log) { return Walk(rules, log).run(); }

}  // namespace quelmark
