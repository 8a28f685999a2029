#include "TDownContent.h"

#include "DetachedThread.h"
#include "PageFetcher.h"

namespace quelmark {

bool TDownContent::Create(const QString &url0, int sum0, std::shared_ptr<RunContext> run)
{
    auto worker = std::shared_ptr<TDownContent>(new TDownContent(url0, sum0, std::move(run)));
    if (StartDetachedThread([worker] { worker->BeiFen(); }, ThreadPriority::Normal, WorkerStackBytes()))
        return true;
    worker->BeiFen();
    return false;
}

void TDownContent::BeiFen()
{
    const qint32 id = sum + 1;
    const FetchResult fetched = FetchPage(url, run->service.limits);
    QString title;
    QString content;
    QString failure;
    {
        // The page's text lives only as long as the cutting takes.
        const QString page = DecodeUtf8(fetched.body);
        bool complete = false;
        content = GetContent(page, title, &complete);
        if (!complete)
            failure = fetched.ok ? QStringLiteral("页面中没有找到文章内容") : fetched.error;
    }

    if (!failure.isEmpty()) {
        run->observer->AddLogLine(QStringLiteral("%1 下载失败：%2（%3）").arg(id).arg(url, failure));
        record(nullptr);  // after the line: the run's closing lines come once every worker is counted
        return;
    }

    ReplaceContent(content, run->service.imagePlaceholder);
    title = NumberedTitle(id, title);
    const QString stem = ArticleFileStem(title);
    const SaveResult saved = SaveArticle(run->layout.articleFolder(), stem, content, title);
    if (saved.outcome == SaveResult::Failed) {
        run->observer->AddLogLine(QStringLiteral("%1 保存失败：%2（%3）").arg(title, url, saved.error));
        record(nullptr);
        return;
    }

    const blogLink link{id, title, LocalURL(stem), url};
    run->observer->AddLogLine(title);
    record(&link);
}

void TDownContent::record(const blogLink *saved)
{
    int done = 0;
    int started = 0;
    {
        std::lock_guard lock(run->records.CS);
        if (saved)
            run->records.blogLinks.append(*saved);
        else
            run->records.failedIds.append(sum + 1);
        done = ++run->records.doneCount;
        started = run->records.startedCount;
    }
    run->records.changed.notify_all();
    run->observer->ArticleFinished(done, started, saved != nullptr);
}

} // namespace quelmark
