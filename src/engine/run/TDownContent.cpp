#include "TDownContent.h"

#include "ArticleAddress.h"
#include "ArticleFromReply.h"
#include "ArticleImages.h"
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "ForwardingPage.h"
#include "MemoryBudget.h"
#include "PageFetcher.h"
#include "RunRecordsFile.h"
#include "SavedPage.h"
#include "SavedPageRead.h"
#include "ThreadPool.h"
#include "TurnedAwayPage.h"

#include <atomic>
#include <exception>
#include <optional>
#include <utility>

namespace quelmark {
namespace {

std::atomic<WorkerFault> workerFault{nullptr};

// Why a page without every marker of an article was not saved: the request's failure when it
// failed, else a page that holds no article (a maintenance page, say).
QString noArticleReason(const Status &fetched)
{
    return fetched ? QStringLiteral("页面中没有找到文章内容") : fetched.error();
}

}  // namespace

void SetWorkerFaultForTesting(WorkerFault fault) { workerFault.store(fault); }

bool TDownContent::Create(const ArticleInRun &article, std::shared_ptr<RunContext> run)
{
    auto worker = std::shared_ptr<TDownContent>(new TDownContent(article, std::move(run)));
    if (StartOnThreadPool([worker] { worker->BeiFen(); }, ThreadPriority::Normal))
        return true;
    worker->BeiFen();
    return false;
}

void TDownContent::BeiFen()
{
    guarded([this] { work(); });
}

void TDownContent::guarded(const std::function<void()> &part)
{
    // A page too large for the memory left, or any other throw, fails this article alone.
    try {
        part();
    } catch (const std::exception &e) {
        failAfterThrow(ThrownReason(e));
    } catch (...) {
        failAfterThrow(QStringLiteral("未知错误"));
    }
}

void TDownContent::failAfterThrow(const QString &reason)
{
    if (ticket.pending())  // else recorded already: what failed came after its log line
        failWithoutArticle(reason);
}

namespace {

// What a page of bodyBytes holds at its peak, beyond its body: the page made from it (its
// rewritten stretches; the rest are views into the body) and the text of one stretch being
// rewritten. Pages that need more (many images close together) grow their share as they go.
qint64 pagePeak(qint64 bodyBytes)
{
    return bodyBytes + bodyBytes / 8 + qMin<qint64>(bodyBytes * 6, 1 << 20) + (64 << 10);
}

// What a page of bodyBytes holds at its peak when it is decoded whole: its text and the copies
// made of it while it is cut and rewritten.
qint64 decodedPeak(qint64 bodyBytes) { return bodyBytes * 6 + (1 << 20); }

}  // namespace

void TDownContent::work()
{
    if (const WorkerFault fault = workerFault.load())
        fault(article.number);
    const std::shared_ptr<Held> held = fetch();
    if (!run->choices.images && QByteArrayView(held->body).isValidUtf8()) {
        saveSoon(held);
        return;
    }
    makeValidUtf8(*held);
    if (!run->choices.images)
        savePlain(*held);
    else
        saveWithPictures(*held);
}

std::shared_ptr<TDownContent::Held> TDownContent::fetch()
{
    // The page's share of the memory budget, taken before its body is kept and held until it is
    // saved. The fetch asks for room from the reply's Content-Length, before the first body byte
    // is kept, and never waits inside libcurl (a transfer held there would trip the stall
    // bound): when the budget has no room now, the transfer stops, the worker lets go of what it
    // holds and waits for the room outside any transfer, then fetches the page again. A worker
    // waits only while it holds nothing and every holder finishes without waiting, so the
    // waiting ends; a page larger than the whole budget goes when nothing else is held.
    auto held = std::make_shared<Held>();
    MemoryReservation &memory = held->memory;
    QByteArray &body = held->body;
    qint64 wanted = 0;
    // A page whose pictures are kept is decoded whole (see saveWithPictures): it asks for that
    // much before its body is kept, not past the budget once it holds the body, where pages
    // decoded at once could together take more than the process may have.
    const bool decodedWhole = run->choices.images;
    const BodyGate gate = [&](qint64 bytes) {
        wanted = decodedWhole ? qMax(pagePeak(bytes), decodedPeak(bytes)) : pagePeak(bytes);
        return memory.tryGrowTo(wanted);
    };
    // The page keeps what arrived of its body when the request failed (an article cut short
    // after its last marker is saved all the same); a refused fetch keeps none.
    QByteArray stoppedAt;  // where the service sent the request instead: its login page
    Result<PageReply> fetched = FetchPage(url, run->service.limits, {}, gate, &body, &stoppedAt);
    while (fetched.noRoomYet()) {
        memory.waitFor(wanted);
        fetched = FetchPage(url, run->service.limits, {}, gate, &body, &stoppedAt);
    }
    held->sentToLogin = !stoppedAt.isEmpty();
    if (fetched)
        body = std::move(fetched.value().body);
    else
        held->fetched = Failure{fetched.error()};
    // A page fetched without a length asks for room in steps; what it holds is its body.
    memory.forceGrowTo(pagePeak(body.size()));
    return held;
}

void TDownContent::saveSoon(const std::shared_ptr<Held> &held)
{
    // The usual page needs no more of the network: while other articles wait for a connection it
    // is cut and written on a disk thread, and this thread's connection takes the next article at
    // once. When none waits (the last rounds of a run) this thread has nothing else to do, and
    // the last pages are written by as many threads as fetched them instead of queueing for the
    // few disk threads. (With every disk thread busy and their queue full, it is done here too.)
    auto self = shared_from_this();
    if (!BodiesWaitForThread() || !StartOnDiskThread([self, held] { self->guarded([&] { self->savePlain(*held); }); }))
        savePlain(*held);
}

void TDownContent::makeValidUtf8(Held &held)
{
    // Broken UTF-8 reads as U+FFFD: such a page is decoded whole and encoded again first, its
    // bytes let go at once.
    if (!QByteArrayView(held.body).isValidUtf8()) {
        held.memory.forceGrowTo(decodedPeak(held.body.size()));
        held.body = ValidUtf8(std::exchange(held.body, QByteArray()));
    }
}

void TDownContent::saveWithPictures(Held &held)
{
    std::optional<MadePage> made = makePage(held);
    if (!made)
        return;
    // The content is decoded whole for its pictures. A picture that did not arrive keeps its web
    // address; the article counts as saved.
    held.memory.forceGrowTo(decodedPeak(held.body.size()));
    QList<ImageFailure> pictures;
    RewriteWholeContent(made->page, [&](QString &content) {
        pictures = LocalizeImages(content, url, run->layout.imageFolder(), BackupLayout::imageLinkPrefix(),
                                  run->pictures, run->service.limits, run->hosts);
    });
    for (const ImageFailure &picture : pictures)
        run->observer->addFailureLine(
            QStringLiteral("%1 图片下载失败：%2（%3）").arg(article.number).arg(picture.address, picture.reason));
    held.body = QByteArray();  // the page holds no view into it now
    save(*made, held);
}

std::optional<ArticleLinkRule> TDownContent::linkRuleFor() const
{
    // With the blog's links between articles kept local, the page links them through their
    // forwarding pages, and itself in-page.
    if (!run->choices.localLinks)
        return std::nullopt;
    return ArticleLinkRule{run->hosts, ServiceArticleId(url, run->hosts), ForwardingLinkPrefix()};
}

std::optional<TDownContent::MadePage> TDownContent::makePage(const Held &held)
{
    // Cut, rewritten and made from the body's bytes, mostly as views.
    const std::optional<ArticleLinkRule> linkRule = linkRuleFor();
    MadeArticle made = MakeArticle(
        held.body,
        {article.number, run->service.imagePlaceholder, linkRule ? &*linkRule : nullptr, article.privateList});
    if (!made.cut.complete) {
        // A page shown only to the blog's logged-in author fails the article, for the run to say.
        const bool turnedAway = TurnedAwayFrom(held.body, held.sentToLogin, false);
        if (turnedAway)
            run->articlesTurnedAway.fetch_add(1);
        failWithoutArticle(turnedAway ? ArticleTurnedAwayReason() : noArticleReason(held.fetched));
        return std::nullopt;
    }
    return MadePage{made.title, ReadSavedHeading(made.cut.head), std::move(made.page)};
}

void TDownContent::savePlain(Held &held)
{
    if (std::optional<MadePage> made = makePage(held))
        save(*made, held);
}

void TDownContent::failWithoutArticle(const QString &reason)
{
    // The line first, then the record: the run's closing lines come once every worker is counted.
    // A line that cannot be had (no memory left for it) does not keep the article unrecorded.
    try {
        run->observer->addFailureLine(QStringLiteral("%1 下载失败：%2（%3）").arg(article.number).arg(url, reason));
    } catch (...) {
    }
    record(nullptr);
}

void TDownContent::save(MadePage &made, Held &held)
{
    PageBytes &page = made.page;
    MemoryReservation &memory = held.memory;
    QByteArray &body = held.body;
    memory.forceGrowTo(body.size() + page.madeBytes() + (64 << 10));
    blogLink link = SavedArticleRecord(article.number, made.title, url, ArticleFileStem(made.title));
    link.privateList = article.privateList;
    link.heading = std::move(made.heading);
    // The record goes before the page has its name: a run killed in between leaves a record for a
    // page that is not there (passed over), never a page without a record. A record that cannot
    // be written fails the article: the next run fetches it again.
    const Result<QString> saved
        = SaveArticle(run->layout.articleFolder(), link.fileStem, page, [&](const QString &name) {
              link.fileStem = name;
              return WriteRunRecord(run->layout, link);
          });
    // The catalogue takes the page in from the bytes at hand: it need not read it back after the run.
    if (saved && run->choices.catalogue) {
        memory.forceGrowTo(memory.held() + CatalogueDraft::peakBytes(page.size()));
        run->catalogueDraft->pageSaved(run->layout, link, page.pieces);
    }
    page = {};
    body = QByteArray();
    memory.release();
    if (!saved) {
        run->observer->addFailureLine(QStringLiteral("%1 保存失败：%2（%3）").arg(link.title, url, saved.error()));
        record(nullptr);
        return;
    }
    run->observer->addLogLine(link.title);
    record(&link);
}

void TDownContent::record(const blogLink *saved)
{
    if (!saved && run->choices.catalogue)
        run->catalogueDraft->notSaved(article.number);
    const RunRecords::Progress progress = saved ? ticket.saved(*saved) : ticket.failed();
    run->observer->articleFinished(progress.done, progress.started, saved != nullptr);
}

}  // namespace quelmark
