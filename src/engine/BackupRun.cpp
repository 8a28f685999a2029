/*
 * Runs one backup of a blog, from taking the folder's lock to reporting the result. PrepareRun
 * builds and locks a RunContext, StartBackup hands it to a thread, and BeiFen runs the work there
 * and turns its outcome into a RunSummary for the observer. In between, runBackup walks the
 * article list and starts a worker for each address it passes, waits for them all, then completes
 * the index page and settles the address where the next walk ends. The workers share the context
 * and report through its records.
 */
#include "BackupRun.h"

#include "IndexPage.h"
#include "ListScraper.h"
#include "ProfileFile.h"
#include "TDownContent.h"
#include "TFunThread.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <exception>

namespace quelmark {
namespace {

// A run that cannot go on: the message becomes the run's last log line.
struct RunFailure {
    QString message;
};

// The address the next run should stop at, so that it fetches every article of this walk that
// was not saved, and nothing older: the first address after the oldest failure that does not
// also stand before it (a list may repeat an address).
QString stopBeforeFailures(const QStringList &walk, const QList<qint32> &failedIds, const QString &lastURL)
{
    // Ids are indexes into walk and the list runs newest first, so the largest id is the oldest
    // failure. failedIds must not be empty, since the result of max_element is dereferenced; the
    // caller checks this.
    const qint32 oldest = *std::max_element(failedIds.begin(), failedIds.end());
    const QSet<QString> upToOldest(walk.begin(), walk.begin() + oldest);
    for (qsizetype i = oldest; i < walk.size(); ++i) {
        if (!upToOldest.contains(walk[i]))
            return walk[i];
    }
    return lastURL;
}

void append(IndexPage &index, const QString &text, const QString &path)
{
    QString error;
    if (!index.append(text, error))
        throw RunFailure{QStringLiteral("无法写入索引页 %1：%2").arg(path, error)};
}

void runBackup(const std::shared_ptr<RunContext> &context, RunSummary &summary)
{
    RunContext &run = *context;
    // Must come before the first worker starts, because the wait further down relies on the
    // records of this run alone.
    run.records.Reset();
    RunObserver &log = *run.observer;
    const QString indexPath = run.layout.indexPage();

    IndexPage index;
    QString error;
    if (!index.open(indexPath, error))
        throw RunFailure{QStringLiteral("无法打开索引页 %1：%2").arg(indexPath, error)};

    const QString &base = run.service.baseAddress;
    const QString &userName = run.layout.userName;
    FetchResult home;
    const QString first = GetFirstMulu(base, userName, run.service.limits, &home);
    // A failed home page is logged but does not end the run: the walk below still tries the
    // address built from whatever stem results.
    if (!home.ok)
        log.AddLogLine(QStringLiteral("博客首页下载失败：%1（%2）").arg(base + userName, home.error));
    else if (first.isEmpty())
        log.AddLogLine(QStringLiteral("博客首页中没有找到博文目录：%1").arg(base + userName));
    const QString stem = ListPageStem(first);

    append(index, IndexHead(userName, BackupStamp(run.now(), run.locale)), indexPath);

    // The walk. Workers start as soon as their address is read; the next list page is fetched
    // without waiting for them.
    QStringList walk;  // every address given a worker, in walk order: walk[sum]
    QString previousFirst;
    QString newest;
    bool everyPageFetched = true;
    bool reachedStop = false;
    for (int page = 1; !reachedStop; ++page) {
        const QString address = ListPageAddress(stem, page);
        FetchResult fetched;
        const QStringList list = GetURLS(address, run.service.limits, &fetched);
        if (!fetched.ok) {
            everyPageFetched = false;
            log.AddLogLine(QStringLiteral("文章列表下载失败：%1（%2）").arg(address, fetched.error));
            break;
        }
        ++summary.listPagesRead;
        // Past its end a list may give an empty page or the previous one again. If page 4 repeats
        // page 3, listPagesRead ends at 4 but the observer hears of pages 1 to 3 only.
        if (list.isEmpty() || list.first() == previousFirst)
            break;
        previousFirst = list.first();
        // Taken before the stop check, so it is set even when the first address is already lastURL
        // and no worker starts.
        if (page == 1)
            newest = list.first();
        int newOnPage = 0;
        for (const QString &articleAddress : list) {
            // The match is on the exact string. If the stored address is no longer in the list,
            // the walk runs on to the end of the list.
            if (articleAddress == run.lastURL) {
                reachedStop = true;
                break;
            }
            walk.append(articleAddress);
            // The id is the address's index in walk, so the append has to come first: the third
            // address gets id 2. The worker receives the shared context too.
            TDownContent::Create(articleAddress, int(walk.size() - 1), context);
            ++newOnPage;
        }
        log.ListPageRead(page, newOnPage);
    }

    // Every worker started records itself, whatever happens to it.
    RunRecords::Results results;
    // Neither the links nor the failed ids are complete before this returns, so everything below
    // depends on it.
    run.records.WaitForAll(results);
    QList<blogLink> &links = results.blogLinks;
    const QList<qint32> &failedIds = results.failedIds;
    // Workers finish in any order; links arriving as 2, 0, 1 become rows 0, 1, 2.
    std::sort(links.begin(), links.end(), [](const blogLink &l, const blogLink &r) { return l.id < r.id; });
    summary.articlesStarted = int(walk.size());
    summary.articlesSaved = int(links.size());
    summary.articlesFailed = int(failedIds.size());

    append(index, IndexRows(links), indexPath);
    append(index, IndexFoot(), indexPath);

    QString stop;
    if (!everyPageFetched) {
        log.AddLogLine(QStringLiteral("文章列表没有读完，下次备份时会再从上次备份的位置开始。"));
        stop = run.lastURL;
    } else if (!failedIds.isEmpty()) {
        stop = stopBeforeFailures(walk, failedIds, run.lastURL);
    } else {
        // After a full walk without failures the next run stops at this run's first address: if
        // the walk was c, b, a, then c is stored. With an empty list the old address is kept.
        stop = newest.isEmpty() ? run.lastURL : newest;
    }
    if (!failedIds.isEmpty())
        log.AddLogLine(QStringLiteral("有 %1 篇文章未能备份，下次备份时会重新下载。").arg(failedIds.size()));
    // Nothing to store when the run got nowhere: the stored address stays as it was.
    if (everyPageFetched && !(stop == run.lastURL && newest.isEmpty())) {
        try {
            StoreStopAddress(run.layout, stop);
        } catch (const ProfileWriteError &e) {
            // The index page is already finished here, but completed stays false, so the run is
            // reported as failed.
            throw RunFailure{QString::fromUtf8(e.what())};
        }
    }
    summary.completed = true;
}

} // namespace

// The body of the run thread. Exceptions from runBackup end here as text in the summary, whose
// counts keep what was filled in before the throw, and the observer then gets RunFinished.
void BeiFen(const std::shared_ptr<RunContext> &run)
{
    RunSummary summary;
    try {
        runBackup(run, summary);
    } catch (const RunFailure &failure) {
        summary.error = failure.message;
    } catch (const std::exception &e) {
        summary.error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        summary.error = QStringLiteral("未知错误");
    }
    // Unlocked before the observer is told, so that a new backup prepared in response to
    // RunFinished does not meet this run's lock.
    if (run->lock)
        run->lock->unlock();
    run->observer->RunFinished(summary);
}

// Returns a context that holds the user folder's lock, or null with error set. busy may be null
// and is written only when the lock cannot be taken; it tells a running backup from a lock file
// that could not be made.
std::shared_ptr<RunContext> PrepareRun(const QString &root, const QString &userName,
                                       const ServiceSettings &service,
                                       std::shared_ptr<RunObserver> observer, QString &error,
                                       bool *busy)
{
    LayoutOrError layout = LayoutFor(root, userName);
    if (!layout.layout) {
        error = layout.error;
        return nullptr;
    }
    auto run = std::make_shared<RunContext>();
    run->layout = *layout.layout;
    run->service = service;
    run->observer = std::move(observer);
    // The lock file lives in the user folder, so the folders are prepared first.
    PrepareFolders(run->layout);
    run->lock = std::make_unique<QLockFile>(run->layout.userFolder() + QStringLiteral("/.quelmark.lock"));
    run->lock->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (!run->lock->tryLock(0)) {
        if (busy)
            *busy = run->lock->error() == QLockFile::LockFailedError;
        error = run->lock->error() == QLockFile::LockFailedError
            ? QStringLiteral("“%1”的另一个备份正在进行，请等它完成。").arg(userName)
            : QStringLiteral("无法在 %1 中建立锁文件。").arg(run->layout.userFolder());
        return nullptr;
    }
    // Read only once the lock is held, so that another run cannot store a new address after this
    // one has read it.
    run->lastURL = ReadStopAddress(run->layout);
    return run;
}

bool StartBackup(const std::shared_ptr<RunContext> &run)
{
    // The lambda holds its own reference, which keeps the context and its lock alive after the
    // caller lets go.
    return TFunThread::Create([run] { BeiFen(run); });
}

QString DefaultBackupRoot(const QString &programFolder)
{
    const QFileInfo folder(programFolder);
    const QString path = folder.canonicalFilePath();
    // The canonical path has links resolved, so a link into /usr/ counts as a system folder, even
    // for a user who may write there. The closing slash keeps a folder such as /usrdata from
    // matching.
    const bool systemFolder = path.startsWith(QLatin1String("/usr/")) || path.startsWith(QLatin1String("/opt/"));
    if (folder.isWritable() && !systemFolder)
        return programFolder;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quelmark");
    QDir().mkpath(data);
    return data;
}

QString FinalLogLine(const RunSummary &summary)
{
    if (summary.completed)
        return QStringLiteral("备份完成！");
    return QStringLiteral("备份失败：") + summary.error;
}

} // namespace quelmark
