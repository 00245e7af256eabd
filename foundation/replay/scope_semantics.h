#pragma once

namespace replay {

// Anything a replay::scope can guard: critical sections, named kernel mutexes,
// queues and counted objects.
class scope_semantics {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    ~scope_semantics() = default;
};

} // namespace replay
