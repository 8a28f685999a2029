#pragma once

#include "ArticleHeading.h"
#include "ArticleInRun.h"
#include "ArticleLinks.h"
#include "ArticlePage.h"
#include "MemoryBudget.h"
#include "PageFetcher.h"
#include "RunContext.h"

#include <QString>

#include <functional>
#include <optional>

#include <memory>

namespace quelmark {

// The worker for one article: fetches the article page, cuts out its heading block and body,
// turns lazy images into plain ones, points its links to the blog's articles at the backup when
// the blog keeps them local, fetches its pictures when the blog's pictures are backed
// up (each one that arrives is linked from the page by its local copy, each one that does not
// gets a log line), numbers the title, saves the article page, records the
// article and counts itself in the run's records, and has its title added to the log.
class TDownContent : public std::enable_shared_from_this<TDownContent> {
public:
    // Starts a worker for article, as the walk read it, on a thread of its own. When the system
    // refuses another thread, the work is done right here instead, so no article is skipped and
    // the run never waits for a worker that does not exist. Returns whether the worker got a
    // thread of its own.
    static bool Create(const ArticleInRun &article, std::shared_ptr<RunContext> run);

    // The worker's whole work. Whatever happens in it, the worker ends recorded as saved or
    // failed, with a log line that says which.
    void BeiFen();

private:
    TDownContent(const ArticleInRun &article, std::shared_ptr<RunContext> run)
        : article(article)
        , url(this->article.address)
        , run(std::move(run))
        , ticket(this->run->records.startArticle(article))
    {
    }
    TDownContent(const TDownContent &) = delete;
    TDownContent &operator=(const TDownContent &) = delete;

    // The fetched page and its share of the memory budget, held until the page is saved.
    struct Held {
        QByteArray body;
        Status fetched;            // how the request went: a page cut short keeps what arrived
        bool sentToLogin = false;  // the service sent the request to its login page
        MemoryReservation memory;
    };

    // Runs part; whatever it throws fails the article.
    void guarded(const std::function<void()> &part);
    // Fetches the page, then saves it: the usual page soon, a page with its pictures here.
    void work();
    // The article page's reply, held with its share of the memory budget.
    std::shared_ptr<Held> fetch();
    // Saves the usual page on a disk thread when other articles wait for a connection, else here.
    void saveSoon(const std::shared_ptr<Held> &held);
    // Makes the body held valid UTF-8, should it not be.
    static void makeValidUtf8(Held &held);
    // Makes the page, fetches its pictures and saves it.
    void saveWithPictures(Held &held);
    // How the page's links to the blog's articles are rewritten; none when they stay.
    std::optional<ArticleLinkRule> linkRuleFor() const;
    // The article's page made from the body held, with its numbered title; none (the failure
    // logged and recorded) when the body holds no article.
    struct MadePage {
        QString title;
        ArticleHeading heading;  // what its heading block says
        PageBytes page;          // views into the body
    };
    std::optional<MadePage> makePage(const Held &held);
    // Makes the usual page and saves it.
    void savePlain(Held &held);
    // Saves the page made, records the article (its one record, made here) and logs its title.
    void save(MadePage &made, Held &held);
    // Logs that the article was not saved (for reason: the request's failure, a page without
    // one, or what its work threw), and records it failed.
    void failWithoutArticle(const QString &reason);
    // Records the worker finished, with its article when it was saved.
    void record(const blogLink *saved);
    // Logs and records the article failed when its work threw, for reason, unless the worker had
    // recorded itself before the throw.
    void failAfterThrow(const QString &reason);

    const ArticleInRun article;       // as the walk read it; its number is the row's id
    const QString &url;               // the article's address
    std::shared_ptr<RunContext> run;  // its records hold the run lock
    // The worker's place in the run's count; a worker that ends without recording itself is
    // recorded failed when the ticket goes, with the worker.
    RunRecords::Ticket ticket;
};

// Test seam: called with each worker's number as its work begins, so that a test can make the
// work throw. Null (the default) for none.
using WorkerFault = void (*)(qint32 id);
void SetWorkerFaultForTesting(WorkerFault fault);

}  // namespace quelmark
