#include "BackupRun.h"

#include "AllocatorTuning.h"
#include "BackupSetup.h"
#include "IndexPage.h"
#include "IndexRow.h"
#include "KnownArticles.h"
#include "ListFetch.h"
#include "ListWalk.h"
#include "LockFiles.h"
#include "PrivateList.h"
#include "PrivateWalk.h"
#include "ReaderCopies.h"
#include "RunFolder.h"
#include "RunRecordsFile.h"
#include "StopAddress.h"
#include "TDownContent.h"
#include "TFunThread.h"
#include "ThreadPool.h"
#include "TurnedAwayPage.h"
#include "WholeListCheck.h"

#include <algorithm>
#include <exception>

namespace quelmark {
namespace {

// The list-page address stem from the blog's home page, or why there is none; turnedAway says
// whether the service showed the home page only to the blog's logged-in author, uid the blog's
// uid (see BlogUid).
Result<QString> findListStem(const RunSettings &run, bool &turnedAway, QString &uid)
{
    const QString home = run.service.baseAddress + run.layout.userName;
    const ServiceText page = FetchServiceText(home, run.service.limits);
    const QString first
        = page.text ? FirstListAddress(*page.text, run.service.baseAddress, run.layout.userName) : QString();
    turnedAway = TurnedAwayFrom(page, !first.isEmpty());
    uid = BlogUid(run.layout.userName, page.text ? *page.text : QString(), first);
    if (turnedAway)
        return Failure{TurnedAwayAtLine(home)};
    if (!page.text)
        return Failure{QStringLiteral("博客首页下载失败：%1（%2）").arg(home, page.text.error())};
    if (first.isEmpty())
        return Failure{QStringLiteral("博客首页中没有找到博文目录：%1").arg(home)};
    return ListPageStem(first);
}

// A run the service turned away, at the home page or a list page (address) or at articles
// (each said in its own line), writes nothing that a run with the login would take as done: no
// block, no stop address. The run records of what its workers saved stay, so that the next run
// lists those pages.
Status endTurnedAway(const RunContext &run, const QString &address, RunSummary &summary)
{
    summary.turnedAway = TurnedAwayWith(run.service.login);
    if (!address.isEmpty())
        run.observer->addFailureLine(TurnedAwayAtLine(address));
    return Failure{TurnedAwayReason(summary.turnedAway)};
}

// Articles that a run saved and could not list, because it was killed before its end, get a
// block of their own before this run's, so that each is listed (once) and never fetched again:
// they join inBackup, the articles the index lists.
Status listRecordsOfUnfinishedRun(const RunContext &run, IndexPage &index, const QString &stamp,
                                  QSet<QString> &inBackup, QList<blogLink> &listed)
{
    // Those of a killed run that made it into the index all the same (its rows were being
    // written) are listed already.
    Result<QList<blogLink>> recorded = UnfinishedRunRecords(run.layout);
    if (!recorded)
        return Failure{recorded.error()};  // cleared now, they would be lost
    QList<blogLink> unlisted = std::move(recorded.value());
    unlisted.removeIf([&](const blogLink &link) { return inBackup.contains(ArticleKey(link.webURL, run.hosts)); });
    for (const blogLink &link : unlisted)
        inBackup.insert(ArticleKey(link.webURL, run.hosts));
    if (!unlisted.isEmpty()) {
        const QString block = IndexHead(run.layout.userName, stamp) + IndexRows(unlisted) + IndexFoot();
        if (Status s = index.appendBlock(block); !s)
            return s;
        listed += unlisted;
        run.observer->addLogLine(
            QStringLiteral("上次备份没有完成：它保存的 %1 篇文章已补入目录。").arg(unlisted.size()));
    }
    return ClearRunRecords(run.layout);
}

// The index page, open for the run's block, a block an earlier run left torn closed before
// anything is read from the index or added to it.
Status openIndex(const RunSettings &run, IndexPage &index)
{
    if (Status opened = index.open(run.layout.indexPage()); !opened)
        return opened;
    return index.closeTornBlock();
}

// What the run knows before the walk: the list's address stem (or why there is none), the blog's
// uid and the articles the backup holds.
struct RunStart {
    Result<QString> stem = QString();
    bool turnedAway = false;  // at the home page
    QString uid;
    QSet<QString> inBackup;
};
RunStart startRun(const RunSettings &run)
{
    RunStart start;
    // The backup's articles are read from disk while the home page is on its way: in a backup
    // of a hundred thousand they take longer than the round trips.
    std::future<QSet<QString>> contents = KnownArticlesSoon(run.layout, run.hosts);
    start.stem = findListStem(run, start.turnedAway, start.uid);
    start.inBackup = contents.get();
    return start;
}

// The walks of the run: the public list, then the private one with the login.
struct RunWalks {
    WalkOutcome walk;
    PrivateWalk privateWalk;

    int pagesRead() const { return walk.pagesRead + privateWalk.walk.pagesRead; }
    int started() const { return walk.started + privateWalk.walk.started; }
    // Where the service turned the run away at a list page: empty when it did not.
    std::optional<QString> turnedAwayAt() const
    {
        if (walk.end == WalkEnd::TurnedAway)
            return walk.lastPage;
        if (privateWalk.walk.end == WalkEnd::TurnedAway)
            return privateWalk.walk.lastPage;
        return std::nullopt;
    }
};

// Walks the lists from the stem, starting a worker for every new article (inBackup: those the
// backup holds).
RunWalks walkLists(const std::shared_ptr<RunContext> &context, RunStart &start, bool wholeList)
{
    RunContext &run = *context;
    RunObserver &log = *run.observer;
    RunWalks walks;
    WalkRules rules;
    rules.stem = *start.stem;
    rules.lastURL = run.lastURL;
    rules.wholeList = wholeList;
    rules.inBackup = std::move(start.inBackup);
    rules.limits = run.service.limits;
    rules.hosts = run.hosts;
    rules.maxListPages = run.service.maxListPages;
    rules.startArticle = [&](const ArticleInRun &article) { TDownContent::Create(article, context); };
    // Twenty rounds of workers ahead of the connections, not the whole list: what waits stays
    // the same whatever the blog's size.
    rules.pace = [&] { run.records.waitUntilFewerWaiting(2'000); };
    walks.walk = WalkList(rules, log);
    if (!walks.walk.listFetched)
        log.addFailureLine(walks.walk.listFetched.error());
    if (walks.walk.end != WalkEnd::TurnedAway)
        walks.privateWalk
            = WalkPrivateList(!run.service.login.isEmpty(), start.uid, run.service.baseAddress, rules, walks.walk, log);
    return walks;
}

// The run's block goes to the index whole, now that it is complete: a run killed before this
// point leaves the index as it was, and its run records list what it saved. Its bytes are made
// and written a slice of rows at a time, so that the block is never whole in memory.
Status appendRunBlock(IndexPage &index, const QString &userName, const QString &stamp, const QList<blogLink> &links)
{
    qsizetype from = 0;
    bool headMade = false, footMade = false;
    const auto nextPiece = [&]() -> QByteArray {
        if (!std::exchange(headMade, true))
            return IndexHead(userName, stamp).toUtf8();
        if (from < links.size()) {
            const QList<blogLink> slice = links.mid(from, 1'000);
            from += slice.size();
            return IndexRows(slice).toUtf8();
        }
        if (!std::exchange(footMade, true))
            return IndexFoot().toUtf8();
        return {};
    };
    return index.appendBlock(nextPiece);
}

// The lines that say what the run passed over or could not save.
void tellWhatWasLeft(const RunSettings &run, RunObserver &log, const RunWalks &walks, qsizetype failed,
                     int imagesFailed)
{
    // A walk without a stop address (config.ini deleted, to back everything up again) passes
    // over the articles the backup holds: the user sees that the backup is whole, not an empty
    // block alone.
    if (run.lastURL.isEmpty() && walks.walk.alreadyInBackup > 0)
        log.addLogLine(QStringLiteral("有 %1 篇文章已在备份中，没有重新下载。").arg(walks.walk.alreadyInBackup));
    if (failed > 0)
        log.addFailureLine(QStringLiteral("有 %1 篇文章未能备份，下次备份时会重新下载。").arg(failed));
    if (imagesFailed > 0)
        log.addFailureLine(QStringLiteral("有 %1 张图片未能下载，页面中保留了它们的网络地址。").arg(imagesFailed));
    if (walks.walk.passedStop > 0)
        log.addLogLine(
            QStringLiteral("查看了整个文章列表：找到 %1 篇备份中没有的较早文章。").arg(walks.walk.passedStop));
}

// Stores how far the run got on the public list for the next run: a doubt about the list, the
// stop address (short of the oldest article that failed), the day the whole list was read.
Status storeWhereTheRunGot(const RunSettings &run, const RunStart &start, const RunWalks &walks,
                           const QList<ArticleInRun> &failed, bool wholeList, const QDate &today)
{
    if (Status s = RecordListDoubt(run.layout, walks.walk); !s)
        return s;
    // The stop address is a place on the public list: the private list's failures are fetched
    // again by the next run's reading of it.
    QList<ArticleInRun> failedOnTheList = failed;
    failedOnTheList.removeIf([](const ArticleInRun &article) { return article.privateList; });
    const std::optional<QString> stop
        = start.stem ? NextStopAddress(walks.walk, failedOnTheList, run.lastURL) : std::nullopt;
    if (stop) {
        if (Status stored = StoreStopAddress(run.layout, *stop); !stored)
            return stored;
    }
    return RecordWholeListRead(run.layout, walks.walk, start.stem && (wholeList || run.lastURL.isEmpty()), today);
}

// Why a run that could not see the whole list fails, when it does.
Status walkResult(const RunSettings &run, const RunStart &start, const RunWalks &walks)
{
    const WalkOutcome &walk = walks.walk;
    if (!start.stem)
        return Failure{start.stem.error()};
    if (walk.end == WalkEnd::ListPageFailed)
        return Failure{QStringLiteral("文章列表没有读完，下次备份时会再从上次备份的位置开始。")};
    if (walk.end == WalkEnd::PageCeiling)
        return Failure{
            QStringLiteral(
                "文章列表读了 %1 页仍没有结束，没有读完（最后一页：%2），下次备份时会再从上次备份的位置开始。")
                .arg(walk.pagesRead)
                .arg(walk.lastPage)};
    if (const std::optional<QString> doubt = ListDoubtReason(walk))
        return Failure{*doubt};
    if (const std::optional<QString> privateFailed
        = PrivateListFailure(!run.service.login.isEmpty(), walks.privateWalk))
        return Failure{*privateFailed};
    return {};
}

// The whole run, up to the stored stop address. The index block is completed whatever the walk
// met, so that every saved article is listed; a run that could not see the whole list fails
// after that, with the reason.
Status runBackup(const std::shared_ptr<RunContext> &context, RunSummary &summary, QList<blogLink> &listed)
{
    RunContext &run = *context;
    run.records.reset();
    IndexPage index;
    if (Status opened = openIndex(run, index); !opened)
        return opened;
    const QString stamp = BackupStamp(run.stamp.now(), run.stamp.locale);
    RunStart start = startRun(run);
    if (start.turnedAway)
        return endTurnedAway(run, run.service.baseAddress + run.layout.userName, summary);
    if (Status s = listRecordsOfUnfinishedRun(run, index, stamp, start.inBackup, listed); !s)
        return s;

    const QDate today = run.stamp.now().date();
    const bool wholeList = WholeListDue(run.layout, run.lastURL, today);
    const RunWalks walks = start.stem ? walkLists(context, start, wholeList) : RunWalks{};
    summary.listPagesRead = walks.pagesRead();

    // Every worker started records itself, whatever happens to it.
    RunRecords::Results results = run.records.waitForAll();
    QList<blogLink> &links = results.blogLinks;
    std::sort(links.begin(), links.end(), [](const blogLink &l, const blogLink &r) { return l.id < r.id; });
    summary.articlesStarted = walks.started();
    summary.articlesSaved = int(links.size());
    summary.articlesFailed = int(results.failed.size());
    summary.imagesFailed = run.pictures.failedCount();
    if (const std::optional<QString> at = walks.turnedAwayAt())
        return endTurnedAway(run, *at, summary);
    if (run.articlesTurnedAway.load() > 0)
        return endTurnedAway(run, QString(), summary);

    if (Status s = appendRunBlock(index, run.layout.userName, stamp, links); !s)
        return s;
    if (listed.isEmpty())
        listed = std::move(links);  // moved: a copy would grow with the run
    else
        listed += links;
    if (Status cleared = ClearRunRecords(run.layout); !cleared)
        return cleared;
    tellWhatWasLeft(run, *run.observer, walks, results.failed.size(), summary.imagesFailed);
    if (Status s = storeWhereTheRunGot(run, start, walks, results.failed, wholeList, today); !s)
        return s;
    return walkResult(run, start, walks);
}

// The catalogue, the links between saved pages and the e-book, after the run's block is written
// (or the run failed): each reads the backup as it is now on disk.
void refreshReaderCopies(const RunContext &run, const QList<blogLink> &listed, RunSummary &summary)
{
    ReaderCopiesInput input{
        run.layout, run.choices, run.hosts, run.service.baseAddress, !listed.isEmpty(), run.catalogueDraft.get()};
    const ReaderCopiesOutcome outcome = RefreshReaderCopies(input);
    for (const QString &line : outcome.notes)
        run.observer->addLogLine(line);
    for (const QString &line : outcome.problems)
        run.observer->addFailureLine(line);
    summary.readerCopiesFailed = int(outcome.problems.size());
}

// A first run that failed before it saved anything leaves no folder behind (with an empty index
// page in it, the user would take it for a backup), and so no reader's copies either.
bool leavesNothing(const RunContext &run, const RunSummary &summary)
{
    return run.firstRun && summary.articlesSaved == 0
        && !(summary.completed && summary.articlesFailed == 0 && summary.imagesFailed == 0);
}

}  // namespace

void BeiFen(const std::shared_ptr<RunContext> &run)
{
    RunSummary summary;
    try {
        QList<blogLink> listed;
        const Status ran = runBackup(run, summary, listed);
        summary.completed = ran.ok();
        summary.error = ran.error();
        // A run turned away that listed nothing leaves the reader's copies as they were.
        const bool turnedAwayBare = summary.turnedAway != TurnedAway::No && listed.isEmpty();
        if (!leavesNothing(*run, summary) && !turnedAwayBare) {
            // The workers' heaps keep what they freed (docs/performance.md), which the
            // refresh on this one thread would add to; a run that saved nothing has none.
            if (summary.articlesSaved > 0)
                ReturnFreeMemory();
            refreshReaderCopies(*run, listed, summary);
        }
    } catch (const std::exception &e) {
        // The engine reports its failures as results; what is thrown here is the system's
        // (memory), and the run still ends with a word: a failure, whatever it had done.
        summary.completed = false;
        summary.error = ThrownReason(e);
    } catch (...) {
        summary.completed = false;
        summary.error = QStringLiteral("未知错误");
    }
    // After a throw, workers may still save pages and write run records: the folder stays locked and
    // the end untold until each is done (after the run's own wait this returns at once).
    run->records.waitForAll();
    const bool leaveNothing = leavesNothing(*run, summary);
    if (leaveNothing)
        RemoveEmptyFirstRun(run->layout);
    if (run->lock)
        run->lock->unlock();
    if (leaveNothing)
        RemoveUserFolderIfEmpty(run->layout);
    run->observer->runFinished(summary);
}

Status StartBackup(const std::shared_ptr<RunContext> &run)
{
    return TFunThread::Create([run] { BeiFen(run); });
}

void RunBackupAndWait(const std::shared_ptr<RunContext> &run)
{
    if (!StartBackup(run))
        BeiFen(run);
    WaitUntilNoneRunning();  // the workers' last log lines may still be on their way
}

QString FinalLogLine(const RunSummary &summary)
{
    if (!summary.completed)
        return QStringLiteral("备份失败：") + summary.error;
    // The run went through the whole list, but an article, a picture or a reader copy it could
    // not save leaves the backup short of whole: the last line says so, not that all is done.
    QStringList missing;
    if (summary.articlesFailed > 0)
        missing.append(QStringLiteral("%1 篇文章未能备份").arg(summary.articlesFailed));
    if (summary.imagesFailed > 0)
        missing.append(QStringLiteral("%1 张图片未能下载").arg(summary.imagesFailed));
    if (summary.readerCopiesFailed > 0)
        missing.append(QStringLiteral("%1 份阅读副本没有写成").arg(summary.readerCopiesFailed));
    if (missing.isEmpty())
        return QStringLiteral("备份完成！");
    return QStringLiteral("备份完成，但有 ") + missing.join(QStringLiteral("，有 "))
        + QStringLiteral("（见上面的说明）。");
}

}  // namespace quelmark
