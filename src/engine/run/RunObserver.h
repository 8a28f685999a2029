#pragma once

#include <QString>

namespace quelmark {

// Whether the service turned a run away: it shows the blog only to its logged-in author.
enum class TurnedAway {
    No,
    NoLogin,       // the run had no login
    LoginRefused,  // the run's login no longer opens the blog (expired, or another's)
};

// How a run ended, for the front end's last word.
struct RunSummary {
    bool completed = false;   // the index block is complete and the stop address stored
    QString error;            // why the run stopped short, when it did
    int articlesStarted = 0;  // new articles found
    int articlesSaved = 0;    // of those, saved (or already there)
    int articlesFailed = 0;   // of those, not saved: fetched again by the next run
    int listPagesRead = 0;
    int imagesFailed = 0;                    // pictures of saved articles that stay on the web
    int readerCopiesFailed = 0;              // the catalogue, links or e-book that could not be brought up to date
    TurnedAway turnedAway = TurnedAway::No;  // the run failed because the service turned it away
};

// What a run tells its front end. The window adds lines to its log on its own thread; the
// command line prints them; the tests collect them. Called from the run and worker threads.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // Adds one line to the log and returns once it has been added.
    virtual void addLogLine(const QString &line) = 0;

    // A line that says what went wrong: the run's, an article's, a picture's, a reader copy's.
    // The window shows it among the others; the command line writes it to standard error.
    virtual void addFailureLine(const QString &line) { addLogLine(line); }

    // Progress: a list page has been read (n from 1) with this many new articles on it.
    virtual void listPageRead(int /*page*/, int /*newArticles*/) {}

    // Progress: a worker has finished, saved or not.
    virtual void articleFinished(int /*done*/, int /*started*/, bool /*saved*/) {}

    // The run has ended: the last event of a run. Every worker's log line and progress came
    // before it.
    virtual void runFinished(const RunSummary &summary) = 0;
};

}  // namespace quelmark
