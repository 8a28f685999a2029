#include "TerminalLog.h"

#include "TerminalText.h"

#include <cstdio>
#include <unistd.h>

namespace quelmark::cli {

TerminalLog::TerminalLog(std::function<void()> ended) : ended(std::move(ended)), progress(::isatty(STDERR_FILENO) == 1)
{
}

void TerminalLog::addLogLine(const QString &line)
{
    std::lock_guard lock(mutex);
    print(stdout, line);
}

void TerminalLog::addFailureLine(const QString &line)
{
    std::lock_guard lock(mutex);
    print(stderr, line);
}

void TerminalLog::listPageRead(int page, int)
{
    std::lock_guard lock(mutex);
    pages = page;
    showProgress();
}

void TerminalLog::articleFinished(int done, int started, bool savedOne)
{
    std::lock_guard lock(mutex);
    finished = done;
    found = started;
    saved += int(savedOne);
    showProgress();
}

void TerminalLog::runFinished(const RunSummary &s)
{
    {
        std::lock_guard lock(mutex);
        summary = s;
    }
    if (ended)
        ended();
}

RunSummary TerminalLog::result()
{
    std::lock_guard lock(mutex);
    clearProgress();
    return summary;
}

int TerminalLog::savedSoFar()
{
    std::lock_guard lock(mutex);
    return saved;
}

void TerminalLog::lastWord(const QString &line)
{
    std::lock_guard lock(mutex);
    print(stderr, line);
    closed = true;
}

void TerminalLog::print(std::FILE *out, const QString &line)
{
    if (closed)
        return;
    clearProgress();
    PrintLine(out, line);
    showProgress();
}

void TerminalLog::showProgress()
{
    if (!progress || closed)
        return;
    std::fprintf(stderr, "\r已读列表 %d 页，已完成 %d/%d 篇", pages, finished, found);
    std::fflush(stderr);
    shown = true;
}

void TerminalLog::clearProgress()
{
    if (shown)
        std::fprintf(stderr, "\r\033[K");
    shown = false;
}

}  // namespace quelmark::cli
