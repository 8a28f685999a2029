#pragma once

#include "ArticleInRun.h"
#include "PageFetcher.h"
#include "Result.h"
#include "ServiceHosts.h"
#include "ServiceSettings.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace quelmark {

class RunObserver;

// How the walk of the list pages ended.
enum class WalkEnd {
    EmptyPage,       // a list page without articles: past the last one
    RepeatedPage,    // a page that began as the one before it and brought nothing new (the service repeats its last)
    StopAddress,     // the article an earlier run had reached (past a pinned one: the first held)
    LastPage,        // the last page the pager counts, and shorter than the first: both say the list ends
    NoNewAddress,    // a list page that named no article the walk had not met on a page before
    ListPageFailed,  // a list page could not be fetched: the walk did not see everything
    PageCeiling,     // maxListPages read and the list still going on: the walk did not see everything
    TurnedAway,      // the service showed a list page only to the blog's logged-in author (lastPage)
};

// What the walk saw that says the list was not one list from its first page to its last: the
// service changed it while it was read, or served a page out of date. Articles may then have
// slid past the walk from a page it had not read onto one it had.
enum class ListDoubt {
    None,
    CountChanged,      // the pager counted pages differently from one page to another
    Repeats,           // a page that brought new articles named one a page before it had: the list moved
    EndedBeforeCount,  // the list ended (empty, or a page again) before the pages its pager counts
    HeadChanged,       // page 1, read again at the end, is not page 1 as first read (new articles aside)
    HeadNotReadAgain,  // page 1 could not be read again at the end
};

struct WalkOutcome {
    WalkEnd end = WalkEnd::EmptyPage;
    ListDoubt doubt = ListDoubt::None;
    QString doubtDetail;            // the figures or the reason of the doubt, for the log
    std::optional<QString> newest;  // the first address of list page 1 (or of the first that has one)
    // Every address the walk passed, in list order, the stop excluded (unless rules.wholeList
    // went on past it); those given a worker carry their number.
    QList<ArticleInRun> seen;
    int started = 0;          // articles given a worker
    int pagesRead = 0;        // list pages fetched whole
    int alreadyInBackup = 0;  // articles passed over because the backup holds them
    // Whether every list page the walk asked for arrived; else (end is ListPageFailed) the log
    // line of the one that did not.
    Status listFetched;
    QString lastPage;    // the address of the last list page read
    QStringList head;    // page 1's addresses as first read
    int passedStop = 0;  // articles given a worker after the stop address was met (rules.wholeList)
};

// What the walk needs to know and to call.
struct WalkRules {
    QString stem;  // list page n is stem + n + ".html", unless pageAddress says otherwise
    // The address of list page n, when the list is not numbered as the public one (stem + n + ".html").
    std::function<QString(int n)> pageAddress;
    QString lastURL;  // the stop address
    // Read the whole list: the stop address ends nothing, and every article the backup does not
    // hold is fetched, wherever the list shows it.
    bool wholeList = false;
    int firstNumber = 1;       // the number of the first article given a worker
    bool privateList = false;  // the list is the author's private one (ArticleInRun::privateList)
    QSet<QString> inBackup;    // articles the backup already holds: never fetched again
    FetchLimits limits;
    ServiceHosts hosts;  // the service's: its https addresses are compared as http (see ArticleKey)
    int maxListPages = ServiceSettings().maxListPages;
    // Starts the worker for a new article, numbered from 1; called in walk order.
    std::function<void(const ArticleInRun &article)> startArticle;
    // Called before each list page is examined (and the next asked for): may wait, so that the
    // walk keeps only so far ahead of the workers it started. None: never waits.
    std::function<void()> pace;
};

// Walks list pages 1, 2, 3 ... and starts one worker for every new article as soon as its address
// is read, without waiting for any of them. Ends at an empty page, at a page that begins as the
// one before it and brings nothing new, at the stop address (past one pinned to the head of
// page 1: at the first article the backup holds; never with rules.wholeList), at the last page
// the list's pager counts when that page is also shorter than page 1, at a page that brings no
// address the walk has not met (a list that goes round, entries without addresses), and at the
// latest after rules.maxListPages pages. The pager's count is a hint, not a bound: a pager that
// counts too few pages does not end the walk while its pages bring articles. An article the
// backup holds already, or one that this walk passed on an earlier page (the list shifts when an
// article is published during the walk), is passed over. Addresses compare by ArticleKey (on
// rules.hosts). No page is requested after the walk has ended; page 1 is read once more at the
// end of a walk that read more than one page, to see whether the list moved under it (see
// ListDoubt).
WalkOutcome WalkList(const WalkRules &rules, RunObserver &log);

}  // namespace quelmark
