#pragma once

#include "ArticleInRun.h"
#include "blogLink.h"

#include <QList>

#include <condition_variable>
#include <mutex>

namespace quelmark {

// The records of one run: which articles its workers saved and which they could not, and how
// many of the workers it started have finished. Shared by the run and all its workers; every
// change and every look goes through these methods, under the one run lock.
class RunRecords {
public:
    // Where a run stands after a worker has recorded itself.
    struct Progress {
        int done = 0;
        int started = 0;
    };

    // What the run's workers recorded.
    struct Results {
        QList<blogLink> blogLinks;   // saved articles, in the order their workers finished
        QList<ArticleInRun> failed;  // articles that were not saved, in the order their workers finished
    };

    // A started article's promise to be recorded exactly once. The worker records it saved or
    // failed; a ticket that goes away unrecorded (the work threw, or never ran) records the
    // article failed, so that nobody waits for it. The run waits for the ticket itself to go:
    // whatever the worker says after recording (its progress) comes before the run's end.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket &&other) noexcept;
        Ticket &operator=(Ticket &&other) noexcept;
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        ~Ticket();

        Progress saved(const blogLink &link);
        Progress failed();
        // Not yet recorded.
        bool pending() const { return records != nullptr; }

    private:
        friend class RunRecords;
        Ticket(RunRecords *records, const ArticleInRun &article) : records(records), owner(records), article(article) {}
        // Records the article failed if it is not yet, and lets the run know this worker is done.
        void settle() noexcept;
        RunRecords *records = nullptr;  // null once recorded
        RunRecords *owner = nullptr;    // null once settled
        ArticleInRun article;
    };

    RunRecords() = default;
    RunRecords(const RunRecords &) = delete;
    RunRecords &operator=(const RunRecords &) = delete;

    // Empties the records for a new run.
    void reset();

    // Counts one more worker started, for article; the run then waits for it until its ticket is
    // recorded or gone. The records must outlive the ticket.
    [[nodiscard]] Ticket startArticle(const ArticleInRun &article);

    // Waits until every worker started has recorded itself and let go of its ticket, then hands
    // over what they recorded, leaving the records empty. Never fails: every ticket settles.
    Results waitForAll();

    int finishedCount() const;

    // Waits until fewer than count of the workers started have yet to settle (their tickets gone).
    void waitUntilFewerWaiting(int count);

private:
    Progress record(const blogLink *saved, const ArticleInRun &article);
    void settled();

    mutable std::mutex runLock;       // the run lock
    std::condition_variable changed;  // signalled whenever settledCount grows
    Results results;
    int doneCount = 0;     // workers that have finished, saved or not
    int settledCount = 0;  // of those, workers whose ticket has gone
    int startedCount = 0;  // workers the run has started
};

}  // namespace quelmark
