#pragma once

#include "RunObserver.h"

#include <functional>
#include <mutex>

namespace quelmark::cli {

// The run's log on a terminal or in a file: log lines go to standard output, lines that say what
// went wrong to standard error, each once (so that "quelmark-cli … >/dev/null" still shows what
// went wrong); on a terminal, progress goes to standard error too and is cleared before each
// line. What a line holds came from the network, so it is shown escaped (TerminalSafe).
class TerminalLog : public RunObserver {
public:
    // ended is called on the run's thread once the run has ended.
    explicit TerminalLog(std::function<void()> ended = {});

    void addLogLine(const QString &line) override;
    void addFailureLine(const QString &line) override;
    void listPageRead(int page, int newArticles) override;
    void articleFinished(int done, int started, bool saved) override;
    void runFinished(const RunSummary &summary) override;

    // How the run ended, once it has; the progress cleared.
    RunSummary result();
    // The articles saved so far.
    int savedSoFar();
    // Writes line to standard error as the log's last: nothing is written after it.
    void lastWord(const QString &line);

private:
    void print(std::FILE *out, const QString &line);
    void showProgress();
    void clearProgress();

    std::mutex mutex;
    const std::function<void()> ended;
    const bool progress;
    bool shown = false;
    bool closed = false;
    int pages = 0, finished = 0, found = 0, saved = 0;
    RunSummary summary;
};

}  // namespace quelmark::cli
