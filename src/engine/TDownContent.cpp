#include "TDownContent.h"

#include "ArticleImages.h"
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "ThreadPool.h"
#include "PageFetcher.h"

#include <atomic>
#include <exception>

namespace quelmark {
namespace {

std::atomic<WorkerFault> workerFault{nullptr};

} // namespace

void SetWorkerFaultForTesting(WorkerFault fault) { workerFault.store(fault); }

bool TDownContent::Create(const QString &url0, int sum0, std::shared_ptr<RunContext> run)
{
    auto worker = std::shared_ptr<TDownContent>(new TDownContent(url0, sum0, std::move(run)));
    if (StartOnThreadPool([worker] { worker->BeiFen(); }, ThreadPriority::Normal))
        return true;
    worker->BeiFen();
    return false;
}

void TDownContent::BeiFen()
{
    // A page too large for the memory left, or any other throw, fails this article alone.
    try {
        work();
    } catch (const std::exception &e) {
        fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail(QStringLiteral("未知错误"));
    }
}

void TDownContent::fail(const QString &reason)
{
    if (!ticket.pending())
        return;  // recorded already: it was its log line that failed
    record(nullptr);
    try {
        run->observer->AddLogLine(QStringLiteral("%1 下载失败：%2（%3）").arg(sum + 1).arg(url, reason));
    } catch (...) {
    }
}

void TDownContent::work()
{
    const qint32 id = sum + 1;
    if (const WorkerFault fault = workerFault.load())
        fault(id);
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
    if (run->images) {
        // A picture that did not arrive keeps its web address; the article counts as saved.
        const QList<ImageFailure> pictures = LocalizeImages(content, url, run->layout.imageFolder(),
                                                            BackupLayout::imageLinkPrefix(), run->pictures,
                                                            run->service.limits);
        for (const ImageFailure &picture : pictures)
            run->observer->AddLogLine(QStringLiteral("%1 图片下载失败：%2（%3）").arg(id).arg(picture.address, picture.reason));
    }
    title = NumberedTitle(id, title);
    const QString stem = ArticleFileStem(title);
    const Result<SavedPage> saved = SaveArticle(run->layout.articleFolder(), stem, content, title);
    if (!saved) {
        run->observer->AddLogLine(QStringLiteral("%1 保存失败：%2（%3）").arg(title, url, saved.error()));
        record(nullptr);
        return;
    }

    const blogLink link{id, title, LocalURL(saved->fileStem), url};
    run->observer->AddLogLine(title);
    record(&link);
}

void TDownContent::record(const blogLink *saved)
{
    const RunRecords::Progress progress = saved ? ticket.Saved(*saved) : ticket.Failed();
    run->observer->ArticleFinished(progress.done, progress.started, saved != nullptr);
}

} // namespace quelmark
