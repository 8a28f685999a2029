#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace quelmark {

// Why an engine call could not do what it was asked, in words for the log.
struct Failure {
    QString reason;
    // Nothing is wrong but the moment: another holds the lock on what was asked for, and the
    // same call may succeed later.
    bool locked = false;
};

// What every fallible engine call returns: its value, or the reason it failed. The engine does
// not throw: a caller looks at the result, and a thread body never has an exception to catch.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : held(std::move(value)) {}
    Result(Failure failure) : reason(std::move(failure.reason)), lockedNow(failure.locked) {}

    bool ok() const { return held.has_value(); }
    bool locked() const { return lockedNow; }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *held; }
    T &value() { return *held; }
    const T &operator*() const { return *held; }
    const T *operator->() const { return &*held; }
    // Empty when ok.
    const QString &error() const { return reason; }

private:
    std::optional<T> held;
    QString reason;
    bool lockedNow = false;
};

// A call that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed(true), lockedNow(failure.locked), reason(std::move(failure.reason)) {}

    bool ok() const { return !failed; }
    bool locked() const { return lockedNow; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return reason; }

private:
    bool failed = false;
    bool lockedNow = false;
    QString reason;
};

using Status = Result<void>;

// A failure the system reported as errno e: what could not be done, in the log's words, then the
// system's own words in brackets, as in "无法写入文件（No space left on device）".
Failure SystemFailure(const QString &what, int e);

// Why work stopped when the system threw e at it (no memory left, say): the log's words, e's
// own in brackets. Only the system throws: the engine's own calls return their failures.
QString ThrownReason(const std::exception &e);

}  // namespace quelmark
