/*
 * Wraps a callable in an object run by a detached, highest-priority thread.
 */
#include "TFunThread.h"

#include "DetachedThread.h"

#include <memory>

namespace quelmark {

bool TFunThread::Create(TFun AFun)
{
    auto runner = std::shared_ptr<TFunThread>(new TFunThread(std::move(AFun)));
    // The captured shared pointer keeps the object alive after Create returns.
    return StartDetachedThread([runner] { runner->Execute(); }, ThreadPriority::Highest,
                               WorkerStackBytes(), BodyWaits::ForLaterBodies);
}

} // namespace quelmark

