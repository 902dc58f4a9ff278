#pragma once
// A process-wide object that is never destroyed. Worker threads may still run
// while the process exits and static destructors run; the toolkit joins them
// from an exit hook, and whatever they can reach until then (the run loops,
// the notification center, the worker registry, the log's process name) must
// outlive every static destructor. The memory stays reachable from static
// storage, so leak checkers do not count it.

#include <utility>

template <class T> class Immortal {
public:
    template <class... A> explicit Immortal(A&&... arguments) : value_(std::forward<A>(arguments)...) {}
    Immortal(const Immortal&) = delete;
    Immortal& operator=(const Immortal&) = delete;
    ~Immortal() {}

    T& operator*() { return value_; }

private:
    union {
        T value_;
    };
};
