#pragma once

#include "RunContext.h"

#include <memory>

namespace quelmark {

// The run coordinator: walks the blog's list pages, starts one worker per new article, waits for
// them all, appends the run's block to the index page and stores the next stop address, then
// tells the observer how it ended. Runs on the calling thread (the runner) and never throws.
//
// The stop address moves only as far as the run really got: it stays where it was when a list
// page could not be fetched, and stops short of the oldest article that could not be saved, so
// that the next run fetches that article again.
void BeiFen(const std::shared_ptr<RunContext> &run);

// Prepares a run for a trimmed, non-empty user name under root: the user's folders are made
// where missing, the user's lock is taken and the stop address is read. Fails when the name
// cannot be used in a path, and fails locked when another run of the same user is under way there.
Result<std::shared_ptr<RunContext>> PrepareRun(const QString &root, const QString &userName,
                                               const ServiceSettings &service, std::shared_ptr<RunObserver> observer,
                                               StampClock stamp = {});

// Starts BeiFen on a runner thread. Fails with the reason when the system refuses the thread
// (nothing has run then).
Status StartBackup(const std::shared_ptr<RunContext> &run);

// BeiFen on a runner thread, as StartBackup starts it (or here, when the system refuses the
// thread), returning once the run and every body it started have ended. The runner is one of
// the pool's threads, so the run's own connection (the home page, the first list page) counts
// among the hundred the pool's threads keep.
void RunBackupAndWait(const std::shared_ptr<RunContext> &run);

// The line that closes a run in the log: "备份完成！", that a reader copy was not made, or why
// the run failed.
QString FinalLogLine(const RunSummary &summary);

}  // namespace quelmark
