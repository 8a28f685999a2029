#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace quelmark {

// Work shared out beside the caller's own, on the pool's work threads (StartOnWorkThread): the
// one way the engine runs work on threads besides the run and its workers. A body starts only on
// a thread free for it now; when there is none (the system refuses a thread, or as many work as
// may), start says so and the caller does that share of the work on its own thread, so that
// the work is done whatever threads the system gives. The caller waits for the bodies it
// started before what they use goes.
class WorkGroup {
public:
    WorkGroup();
    ~WorkGroup();  // waits, as wait() does
    WorkGroup(const WorkGroup &) = delete;
    WorkGroup &operator=(const WorkGroup &) = delete;

    // Starts body on a work thread; false when none is free (body has not run and never will).
    bool start(std::function<void()> body);
    // Returns once every body started has ended; one that had not begun by now never runs. The
    // group may start bodies again afterwards.
    void wait();

private:
    struct State;
    std::shared_ptr<State> state;
};

// Calls work(i) once for each i in 0 … count-1, on the calling thread and on up to threads-1 work
// threads beside it (as many as are free), and returns once every call has ended. A throw from a
// call is thrown here, once the others have ended (the calls not yet begun are left out).
void ParallelFor(qsizetype count, int threads, const std::function<void(qsizetype)> &work);

}  // namespace quelmark
