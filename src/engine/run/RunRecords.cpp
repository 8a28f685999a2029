/*
 * Each worker is counted twice under one lock: as done when its article is recorded, as settled
 * when its ticket goes. A ticket from startArticle leads to record through saved or failed, and
 * its end leads to settled, which wakes the waiting run. Results are handed over only on the
 * settled count, so a worker can still report after recording.
 */
#include "RunRecords.h"

#include <utility>

namespace quelmark {

RunRecords::Ticket::Ticket(Ticket &&other) noexcept
    : records(std::exchange(other.records, nullptr))
    , owner(std::exchange(other.owner, nullptr))
    , article(std::move(other.article))
{
}

RunRecords::Ticket &RunRecords::Ticket::operator=(Ticket &&other) noexcept
{
    if (this != &other) {
        // The article held until now is settled before its pointers are overwritten, or waitForAll
        // would wait for it for good.
        settle();
        records = std::exchange(other.records, nullptr);
        owner = std::exchange(other.owner, nullptr);
        article = std::move(other.article);
    }
    return *this;
}

RunRecords::Ticket::~Ticket() { settle(); }

void RunRecords::Ticket::settle() noexcept
{
    // Recorded before settled: once the last ticket settles, waitForAll may take the results away.
    if (records)
        failed();
    if (RunRecords *r = std::exchange(owner, nullptr))
        r->settled();
}

RunRecords::Progress RunRecords::Ticket::saved(const blogLink &link)
{
    // Cleared first, so a second call counts nothing and returns zeros.
    RunRecords *r = std::exchange(records, nullptr);
    return r ? r->record(&link, article) : Progress{};
}

RunRecords::Progress RunRecords::Ticket::failed()
{
    RunRecords *r = std::exchange(records, nullptr);
    return r ? r->record(nullptr, article) : Progress{};
}

void RunRecords::reset()
{
    std::lock_guard lock(runLock);
    results = {};
    doneCount = 0;
    settledCount = 0;
    startedCount = 0;
}

RunRecords::Ticket RunRecords::startArticle(const ArticleInRun &article)
{
    std::lock_guard lock(runLock);
    ++startedCount;
    return Ticket(this, article);
}

RunRecords::Progress RunRecords::record(const blogLink *saved, const ArticleInRun &article)
{
    Progress progress;
    {
        std::lock_guard lock(runLock);
        // Counted first: should there be no memory left for the record, the run still ends.
        progress.done = ++doneCount;
        progress.started = startedCount;
        try {
            if (saved)
                results.blogLinks.append(*saved);
            else
                results.failed.append(article);
        } catch (...) {
            // Nothing may be thrown from here, since settle is noexcept.
            if (saved) {
                try {
                    results.failed.append(article);
                } catch (...) {
                }
            }
        }
    }
    return progress;
}

void RunRecords::settled()
{
    {
        std::lock_guard lock(runLock);
        ++settledCount;
    }
    changed.notify_all();
}

void RunRecords::waitUntilFewerWaiting(int count)
{
    std::unique_lock lock(runLock);
    // With 10 started and 7 settled, a count of 4 returns at once and 3 waits for one more; 0
    // would never return.
    changed.wait(lock, [&] { return startedCount - settledCount < count; });
}

RunRecords::Results RunRecords::waitForAll()
{
    std::unique_lock lock(runLock);
    changed.wait(lock, [&] { return settledCount == startedCount; });
    // The counts stay until reset, so finishedCount still answers afterwards.
    return std::exchange(results, {});
}

int RunRecords::finishedCount() const
{
    std::lock_guard lock(runLock);
    return doneCount;
}

}  // namespace quelmark
