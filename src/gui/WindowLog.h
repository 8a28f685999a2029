#pragma once

#include "RunObserver.h"

#include <QPointer>

#include <mutex>

namespace quelmark {

class TForm1;

// The run's log on the window: lines are added on the window thread, and a worker waits until
// its line is there. The run thread, not the window thread, waits for the workers, so the
// window thread is always free to add them.
//
// A window destroyed while a run goes on takes no more lines: it says so first thing
// (WindowGone), and lines are handed over under the same lock; one queued before is dropped
// with the window, and its worker let go.
class WindowLog : public RunObserver {
public:
    explicit WindowLog(TForm1 *form) : window(form) {}

    // Adds line to the window's log and returns once it is there (or the window is gone).
    void addLogLine(const QString &line) override;
    // Hands the run's end to the window, on the window thread: its last line, then the button
    // back, or the question for a login when the service turned the run away.
    void runFinished(const RunSummary &summary) override;
    // The window is being destroyed: nothing more is sent to it.
    void WindowGone();

private:
    std::mutex mutex;
    QPointer<TForm1> window;
};

}  // namespace quelmark
