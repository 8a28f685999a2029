#include "WindowLog.h"

#include "TForm1.h"

#include <QThread>

#include <future>
#include <memory>

namespace quelmark {

void WindowLog::addLogLine(const QString &line)
{
    auto added = std::make_shared<std::promise<void>>();
    std::future<void> done = added->get_future();
    {
        std::lock_guard lock(mutex);
        TForm1 *const f = window.data();
        if (!f)
            return;
        // Queuing here would deadlock: this thread would wait for a call only it can run.
        if (QThread::currentThread() == f->thread()) {
            f->addLogLine(line);
            return;
        }
        // The promise goes with the queued call alone: dropped unrun, it breaks.
        QMetaObject::invokeMethod(
            f,
            [f, line, added = std::move(added)] {
                f->addLogLine(line);
                added->set_value();
            },
            Qt::QueuedConnection);
    }
    // Waits without the mutex, since the window thread needs it in WindowGone. A broken promise
    // also ends the wait.
    done.wait();
}

void WindowLog::runFinished(const RunSummary &summary)
{
    std::lock_guard lock(mutex);
    if (TForm1 *const f = window.data())
        QMetaObject::invokeMethod(
            f, [f, summary] { f->runEnded(summary); }, Qt::QueuedConnection);
}

void WindowLog::WindowGone()
{
    std::lock_guard lock(mutex);
    window.clear();
}

}  // namespace quelmark
