/*
 * Hands a callable to the thread pool inside a runner that the started lambda alone keeps alive.
 */
#include "TFunThread.h"

#include "ThreadPool.h"

#include <memory>

namespace quelmark {

Status TFunThread::Create(TFun AFun)
{
    auto runner = std::shared_ptr<TFunThread>(new TFunThread(std::move(AFun)));
    return StartOnThreadPool([runner] { runner->Execute(); }, ThreadPriority::Highest, BodyWaits::ForBodiesItStarts);
}

}  // namespace quelmark
