#pragma once

#include "Result.h"

#include <functional>

namespace quelmark {

// The background runner: runs one method once on a thread of its own, at the highest normal
// priority, and frees itself when the method returns. Nobody keeps, joins or stops it.
class TFunThread {
public:
    using TFun = std::function<void()>;

    // Starts the runner. Fails with the reason when the system refuses a thread; fun has then
    // not run.
    static Status Create(TFun AFun);

private:
    explicit TFunThread(TFun AFun) : fun(std::move(AFun)) {}
    void Execute() { fun(); }

    TFun fun;
};

}  // namespace quelmark
