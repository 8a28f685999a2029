#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace quelmark {

// What kind of failure it is: whether anything is wrong, or only the moment, and what then to
// wait for. A caller waits again only on the kind it knows will pass.
enum class FailureKind {
    Failed,     // it could not be done: the reason says why
    Locked,     // another holds the lock on what was asked for (another backup of the blog): later
    NoRoomYet,  // the memory budget has no room for it now: the same call gets room as others let go
};

// Why an engine call could not do what it was asked, in words for the log, and its kind.
struct Failure {
    QString reason;
    FailureKind kind = FailureKind::Failed;
};

// What every fallible engine call returns: its value, or the reason it failed. The engine does
// not throw: a caller looks at the result, and a thread body never has an exception to catch.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : held(std::move(value)) {}
    Result(Failure failure) : reason(std::move(failure.reason)), failedAs(failure.kind) {}

    bool ok() const { return held.has_value(); }
    // The kind of failure (Failed when ok).
    FailureKind kind() const { return failedAs; }
    bool locked() const { return failedAs == FailureKind::Locked; }
    bool noRoomYet() const { return failedAs == FailureKind::NoRoomYet; }
    // The failure, to hand on with its kind.
    Failure failure() const { return {reason, failedAs}; }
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
    FailureKind failedAs = FailureKind::Failed;
};

// A call that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed(true), failedAs(failure.kind), reason(std::move(failure.reason)) {}

    bool ok() const { return !failed; }
    FailureKind kind() const { return failedAs; }
    bool locked() const { return failedAs == FailureKind::Locked; }
    bool noRoomYet() const { return failedAs == FailureKind::NoRoomYet; }
    Failure failure() const { return {reason, failedAs}; }
    explicit operator bool() const { return ok(); }
    const QString &error() const { return reason; }

private:
    bool failed = false;
    FailureKind failedAs = FailureKind::Failed;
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
